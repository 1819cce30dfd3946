#include "platform/fonts/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <tuple>

#include "platform/io.hpp"
#include "platform/system_library.hpp"

namespace zk {

namespace {

// Finding font files needs fontconfig alone: opened by itself, it spares a
// window the thirty libraries of the text stack (Pango, cairo, GLib) that
// only laying out and drawing documents needs.
#define ZK_FONT_QUERY_FUNCTIONS(X)                                                                              \
    X(FcFontList) X(FcFontSetDestroy) X(FcInit) X(FcObjectSetBuild) X(FcObjectSetDestroy) X(FcPatternAddString) \
    X(FcPatternCreate) X(FcPatternDestroy) X(FcPatternGetBool) X(FcPatternGetInteger) X(FcPatternGetString)

struct FontQuery {
    ZK_FONT_QUERY_FUNCTIONS(ZK_LIBRARY_MEMBER)
};

ZK_DEFINE_SYSTEM_LIBRARY(FontQuery, open_font_query, ZK_FONTCONFIG_SONAME, ZK_FONT_QUERY_FUNCTIONS)

const FontQuery& font_query() { return required_library(open_font_query(), "the font configuration library"); }

// What the lookups use is never destroyed: a window's fonts are looked up on
// a thread of their own, which a program ending at once leaves running while
// the process tears its objects down.
using Families = const std::vector<std::string>;

// Metric stand-ins for the interface fonts, in order of preference.
Families& kUiFamilies = *new Families{"Noto Sans", "DejaVu Sans", "Liberation Sans"};

Families& kCjkJapaneseFirst =
    *new Families{"Noto Sans CJK JP", "IPAGothic", "Noto Sans CJK SC", "WenQuanYi Zen Hei", "Droid Sans Fallback"};
Families& kCjkChineseFirst =
    *new Families{"Noto Sans CJK SC", "WenQuanYi Zen Hei", "Noto Sans CJK JP", "IPAGothic", "Droid Sans Fallback"};

struct PatternDeleter {
    void operator()(FcPattern* p) const { font_query().FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { font_query().FcFontSetDestroy(s); }
};
struct ObjectSetDeleter {
    void operator()(FcObjectSet* s) const { font_query().FcObjectSetDestroy(s); }
};

std::mutex& cache_mutex() {
    static std::mutex m;
    return m;
}

std::vector<std::pair<std::filesystem::path, FontBytes>>& cache_entries() {
    static auto& entries = *new std::vector<std::pair<std::filesystem::path, FontBytes>>;
    return entries;
}

FontBytes find_cached(const std::filesystem::path& path) {
    for (const auto& [p, bytes] : cache_entries())
        if (p == path) return bytes;
    return nullptr;
}

}  // namespace

std::optional<FontFile> find_font_face(const std::string& family, int weight) {
    if (!font_query().FcInit()) return std::nullopt;
    std::unique_ptr<FcPattern, PatternDeleter> pattern(font_query().FcPatternCreate());
    if (!pattern) return std::nullopt;
    font_query().FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(
        font_query().FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_VARIABLE, nullptr));
    std::unique_ptr<FcFontSet, FontSetDeleter> set(font_query().FcFontList(nullptr, pattern.get(), objects.get()));
    if (!set) return std::nullopt;

    // Upright, normal width, the weight itself; static faces before
    // variable ones, then the lowest index, then the path, so the choice
    // does not depend on fontconfig's listing order.
    struct Candidate {
        int variable;
        int index;
        std::string file;
    };
    std::optional<Candidate> best;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* file = nullptr;
        int index = 0, w = 0, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
        FcBool variable = FcFalse;
        if (font_query().FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
        font_query().FcPatternGetInteger(font, FC_INDEX, 0, &index);
        if (font_query().FcPatternGetInteger(font, FC_WEIGHT, 0, &w) != FcResultMatch) continue;
        font_query().FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        font_query().FcPatternGetInteger(font, FC_WIDTH, 0, &width);
        font_query().FcPatternGetBool(font, FC_VARIABLE, 0, &variable);
        if (variable || w != weight || slant != FC_SLANT_ROMAN || width != FC_WIDTH_NORMAL) continue;
        Candidate c{index >> 16 != 0 ? 1 : 0, index, reinterpret_cast<const char*>(file)};
        if (!best || std::tie(c.variable, c.index, c.file) < std::tie(best->variable, best->index, best->file))
            best = std::move(c);
    }
    if (!best) return std::nullopt;
    return FontFile{best->file, static_cast<unsigned>(best->index)};
}

std::optional<UiFontPair> ui_font_pair_from(const std::vector<std::string>& families) {
    for (const auto& family : families) {
        auto regular = find_font_face(family, FC_WEIGHT_REGULAR);
        if (!regular) regular = find_font_face(family, FC_WEIGHT_BOOK);
        if (!regular) continue;
        return UiFontPair{*regular, find_font_face(family, FC_WEIGHT_BOLD)};
    }
    return std::nullopt;
}

std::vector<FontFile> existing_faces(const std::vector<std::string>& families) {
    std::vector<FontFile> out;
    for (const auto& family : families) {
        auto face = find_font_face(family, FC_WEIGHT_REGULAR);
        if (!face) face = find_font_face(family, FC_WEIGHT_BOOK);
        if (face && std::find(out.begin(), out.end(), *face) == out.end()) out.push_back(*face);
    }
    return out;
}

std::optional<UiFontPair> ui_font_files() { return ui_font_pair_from(kUiFamilies); }

const std::vector<FontFile>& cjk_fallback_fonts(bool chinese_first) {
    static const auto& japanese = *new const std::vector<FontFile>(existing_faces(kCjkJapaneseFirst));
    static const auto& chinese = *new const std::vector<FontFile>(existing_faces(kCjkChineseFirst));
    return chinese_first ? chinese : japanese;
}

std::optional<FontFile> cjk_bold_face(const FontFile& regular) {
    for (const auto& family : kCjkJapaneseFirst) {
        auto face = find_font_face(family, FC_WEIGHT_REGULAR);
        if (!face) face = find_font_face(family, FC_WEIGHT_BOOK);
        if (face && *face == regular) return find_font_face(family, FC_WEIGHT_BOLD);
    }
    return std::nullopt;
}

std::optional<std::pair<FontFile, FontBytes>> load_cjk_fallback_font(bool chinese_first) {
    for (const auto& entry : cjk_fallback_fonts(chinese_first))
        if (auto bytes = load_font_file_cached(entry.path)) return std::pair{entry, std::move(bytes)};
    return std::nullopt;
}

FontBytes load_font_file_cached(const std::filesystem::path& path) {
    {
        std::lock_guard lock(cache_mutex());
        if (auto hit = find_cached(path)) return hit;
    }
    // Read outside the lock: other threads may load other files meanwhile.
    auto read = read_file_bytes(path);
    if (!read) return nullptr;
    auto bytes = std::make_shared<const std::string>(std::move(*read));
    std::lock_guard lock(cache_mutex());
    if (auto hit = find_cached(path)) return hit;
    cache_entries().emplace_back(path, bytes);
    return bytes;
}

std::vector<FaceBytes> text_mark_fonts() {
    std::vector<FaceBytes> out;
    if (auto pair = ui_font_files()) {
        FontBytes bytes;
        unsigned index = 0;
        if (pair->bold) {
            bytes = load_font_file_cached(pair->bold->path);
            index = pair->bold->face_index;
        }
        if (!bytes) {
            bytes = load_font_file_cached(pair->regular.path);
            index = pair->regular.face_index;
        }
        if (bytes) out.push_back({std::move(bytes), index});
    }
    for (bool chinese_first : {false, true})
        if (auto found = load_cjk_fallback_font(chinese_first))
            out.push_back({std::move(found->second), found->first.face_index});
    return out;
}

}  // namespace zk
