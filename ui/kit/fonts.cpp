#include "ui/kit/fonts.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>

#include "platform/log.hpp"
#include "platform/text.hpp"
#include "ui/kit/font_tables.hpp"
#include "ui/kit/kit_state.hpp"
#include "ui/kit/window.hpp"
#include "ui/texts/icons.hpp"
#include "ui/texts/texts.hpp"

namespace zk {
namespace {

constexpr std::string_view BUILTIN = "default";

std::shared_future<std::optional<UiFontBytes>>& ui_font_future() {
    static std::shared_future<std::optional<UiFontBytes>> future;
    return future;
}
std::once_flag g_ui_read_once;

std::optional<UiFontBytes> read_ui_font_pair() {
    auto files = ui_font_files();
    if (!files) return std::nullopt;
    FontBytes regular = load_font_file_cached(files->regular.path);
    if (!regular) return std::nullopt;
    FontBytes bold = files->bold ? load_font_file_cached(files->bold->path) : nullptr;
    return UiFontBytes{regular, bold ? bold : regular};
}

std::atomic<std::uint8_t> g_load_state{0};
std::atomic<bool> g_cjk_wanted{false};

struct CjkEntry {
    FontFile file;
    FontBytes bytes;
    CjkKind kind = CjkKind::Other;
};

struct Registry {
    std::mutex mutex;
    std::optional<FontDefinitions> base;
    std::vector<CjkEntry> list;
    bool cjk_language = false;
};

Registry& registry() {
    static Registry r;
    return r;
}

void set_definitions(ImGuiContext* gui, FontDefinitions defs) {
    KitState* kit = kit_state(gui);
    if (!kit) return;
    kit->fonts.builtin_only = defs.find("ui") == nullptr;
    kit->fonts.definitions = std::move(defs);
    kit->fonts.has_definitions = true;
    kit->fonts.dirty = true;
}

// Characters every atlas holds: ASCII and Latin-1, the dash, quotes and
// ellipsis. The rest is baked when a text that holds it is noted (the
// interface language's texts are noted whole), the replacement character of
// a text that was not valid UTF-8 too: each font's glyph index runs up to its
// highest character, and one at U+FFFD costs 384 KiB per font and size.
constexpr ImWchar BASE_RANGES[] = {0x0020, 0x00FF, 0x2013, 0x2014, 0x2018, 0x201D,
                                   0x2022, 0x2022, 0x2026, 0x2026, 0x203A, 0x203A};
// A space and a question mark too, so that an icon font that is missing
// still leaves a font that draws something.
constexpr ImWchar ICON_RANGES[] = {0x0020, 0x0020, 0x003F, 0x003F, 0xE000, 0xF8FF};

constexpr FontId COMMON_FONTS[] = {{FontFamily::Bold, 14}, {FontFamily::Bold, 13}, {FontFamily::Proportional, 13},
                                   {FontFamily::Monospace, 12.5f}, {FontFamily::Icons, 19}};

bool in_ranges(std::span<const ImWchar> ranges, char32_t c) {
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
        if (c >= ranges[i] && c <= ranges[i + 1]) return true;
    return false;
}

bool in_base(char32_t c, FontFamily family) {
    return family == FontFamily::Icons ? in_ranges(ICON_RANGES, c) : in_ranges(BASE_RANGES, c);
}

float normalised_size(float size) { return std::max(1.0f, std::round(size * 4.0f) / 4.0f); }

const FontData* find_data(const WindowFonts& fonts, std::string_view name) {
    if (const FontData* d = fonts.definitions.find(name)) return d;
    for (const auto& f : fonts.fallbacks)
        if (f.data.name == name) return &f.data;
    return nullptr;
}

// The family's names with the fallback fonts at the end.
std::vector<std::string> family_names(const WindowFonts& fonts, FontFamily family) {
    std::vector<std::string> names = fonts.definitions.family(family);
    for (const auto& f : fonts.fallbacks) {
        const bool common = family != FontFamily::Icons;
        if (common || f.extra_family == family) names.push_back(f.data.name);
    }
    if (names.empty() && family != FontFamily::Proportional) return family_names(fonts, FontFamily::Proportional);
    return names;
}

bool draws(const FontData& data, char32_t c) {
    return data.bytes && face_has_glyph(std::string_view(*data.bytes), data.face_index, c);
}

bool some_font_draws(const WindowFonts& fonts, char32_t c) {
    for (const auto& d : fonts.definitions.data)
        if (draws(d, c)) return true;
    for (const auto& f : fonts.fallbacks)
        if (draws(f.data, c)) return true;
    return false;
}

bool family_draws(const WindowFonts& fonts, FontFamily family, char32_t c) {
    for (const std::string& name : family_names(fonts, family))
        if (const FontData* d = find_data(fonts, name); d && draws(*d, c)) return true;
    return false;
}

// The first of the common faces that draws a sign the interface font
// lacks (an arrow, the minus or a comparison sign in the editors' texts).
std::optional<FallbackFont> symbol_glyph_fallback(char32_t c) {
    static const std::vector<FontFile> faces = existing_faces({"DejaVu Sans", "Liberation Sans", "FreeSans"});
    for (const FontFile& candidate : faces) {
        FontBytes bytes = load_font_file_cached(candidate.path);
        if (!bytes || !face_has_glyph(std::string_view(*bytes), candidate.face_index, c)) continue;
        FallbackFont font;
        font.data = FontData{fmt::format("sym:{}#{}", candidate.path.string(), candidate.face_index), bytes,
                             candidate.face_index, 0, std::nullopt};
        return font;
    }
    return std::nullopt;
}

// Asks the fallbacks for every wanted character that no font draws: the CJK
// fonts for CJK text, a common face for the signs of the other texts.
void resolve_fallbacks(WindowFonts& fonts) {
    for (std::size_t f = 0; f < FONT_FAMILY_COUNT; ++f)
        for (char32_t c : fonts.wanted[f]) {
            const auto family = static_cast<FontFamily>(f);
            if (!is_cjk_fallback_char(c)) {
                // Another family's face (the monospace one) may draw it; this family must.
                if (family == FontFamily::Icons || family_draws(fonts, family, c)) continue;
                if (auto font = symbol_glyph_fallback(c)) fonts.fallbacks.push_back(std::move(*font));
                continue;
            }
            if (some_font_draws(fonts, c)) continue;
            std::string text;
            append_utf8(text, c);
            if (auto font = cjk_glyph_fallback(text, family)) fonts.fallbacks.push_back(std::move(*font));
        }
}

// The atlas copies font data it does not own for every font added, once per
// size and family: 19 MB a time for a CJK collection. It is handed a
// one-byte stand-in instead, then pointed at the shared bytes, which outlive
// the atlas's use of them (the window's definitions keep them).
ImFont* add_shared_font(ImFontAtlas& atlas, ImFontConfig cfg, const std::string& bytes) {
    static char stand_in = 0;
    cfg.FontData = &stand_in;
    cfg.FontDataSize = 1;
    cfg.FontDataOwnedByAtlas = false;
    ImFont* font = atlas.AddFont(&cfg);
    ImFontConfig& stored = atlas.ConfigData.back();
    if (stored.FontDataOwnedByAtlas) IM_FREE(stored.FontData);
    stored.FontData = const_cast<char*>(bytes.data());
    stored.FontDataSize = static_cast<int>(bytes.size());
    stored.FontDataOwnedByAtlas = false;
    return font;
}

bool adds_glyphs(const std::vector<const FontData*>& sources, std::size_t i, const std::vector<ImWchar>& ranges) {
    if (!sources[i]->bytes) return false;  // the built-in font stands in only alone
    for (std::size_t r = 0; r + 1 < ranges.size() && ranges[r]; r += 2)
        for (char32_t c = ranges[r]; c <= ranges[r + 1]; ++c) {
            if (!draws(*sources[i], c)) continue;
            bool earlier = false;
            for (std::size_t j = 0; j < i && !earlier; ++j) earlier = draws(*sources[j], c);
            if (!earlier) return true;
        }
    return false;
}

// Below 13 pixels a regular face's stems are thinner than a pixel, so its
// text never reaches its colour: grey text on a dark card came out a third
// dimmer than its grey. Small sizes are rasterised that much darker.
float small_text_multiplier(float pixels) { return 1.0F + std::clamp(13.0F - pixels, 0.0F, 5.0F) * 0.12F; }

void add_sources(ImFontAtlas& atlas, const WindowFonts& fonts, FontId id, float scale, ImFont*& font) {
    const auto names = family_names(fonts, id.family);
    const auto& family_ranges = fonts.ranges[static_cast<std::size_t>(id.family)];
    const ImWchar* ranges = family_ranges.data();
    std::vector<const FontData*> sources;
    for (const auto& name : names)
        if (const FontData* data = find_data(fonts, name)) sources.push_back(data);
    bool first = true;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const FontData* data = sources[i];
        // A later font of the family is merged only when it draws something
        // the earlier ones lack: each merged font costs a face and a pass.
        if (!first && !adds_glyphs(sources, i, family_ranges)) continue;
        ImFontConfig cfg;
        cfg.MergeMode = !first;
        cfg.SizePixels = id.size * scale;
        cfg.RasterizerMultiply = small_text_multiplier(cfg.SizePixels);
        cfg.GlyphRanges = ranges;
        cfg.PixelSnapH = true;
        cfg.FontNo = static_cast<int>(data->face_index);
        if (data->weight && *data->weight >= 600) cfg.FontBuilderFlags |= ImGuiFreeTypeBuilderFlags_Bold;
        ImFont* added = nullptr;
        if (!data->bytes) {
            added = atlas.AddFontDefault(&cfg);
        } else {
            cfg.GlyphOffset.y = std::round(data->y_offset_factor * id.size * scale);
            added = add_shared_font(atlas, cfg, *data->bytes);
        }
        if (first) font = added;
        first = false;
    }
    if (first) {
        ImFontConfig cfg;
        cfg.SizePixels = id.size * scale;
        font = atlas.AddFontDefault(&cfg);
    }
}

}  // namespace

const FontData* FontDefinitions::find(std::string_view name) const {
    for (const auto& d : data)
        if (d.name == name) return &d;
    return nullptr;
}

std::string_view cjk_font_name(CjkKind kind) {
    return kind == CjkKind::Chinese ? "cjk-zh" : kind == CjkKind::Japanese ? "cjk-ja" : "";
}

FontLoadState font_load_state() { return static_cast<FontLoadState>(g_load_state.load()); }

std::optional<UiFontBytes> ui_font_pair() {
    start_ui_font_read();
    return ui_font_future().get();
}

void start_ui_font_read() {
    std::call_once(g_ui_read_once, [] {
        std::promise<std::optional<UiFontBytes>> promise;
        ui_font_future() = promise.get_future().share();
        try {
            std::thread([p = std::move(promise)]() mutable { p.set_value(read_ui_font_pair()); }).detach();
        } catch (const std::system_error&) {
            // No thread: the first user reads the files itself.
            std::promise<std::optional<UiFontBytes>> now;
            now.set_value(read_ui_font_pair());
            ui_font_future() = now.get_future().share();
        }
    });
}

FontDefinitions base_font_definitions(std::span<const std::uint8_t> icon_font, const std::optional<UiFontBytes>& ui) {
    FontDefinitions defs;
    defs.data.push_back(FontData{std::string(BUILTIN), nullptr, 0, 0, std::nullopt});
    defs.family(FontFamily::Proportional) = {std::string(BUILTIN)};
    defs.family(FontFamily::Monospace) = {std::string(BUILTIN)};
    for (const char* mono : {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono"}) {
        auto face = find_font_face(mono, 80);
        if (!face) continue;
        if (FontBytes bytes = load_font_file_cached(face->path)) {
            defs.data.push_back(FontData{"mono", bytes, face->face_index, 0, std::nullopt});
            defs.family(FontFamily::Monospace).insert(defs.family(FontFamily::Monospace).begin(), "mono");
            break;
        }
    }
    if (!icon_font.empty()) {
        auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(icon_font.data()),
                                                         icon_font.size());
        defs.data.push_back(FontData{"icons", bytes, 0, 0, std::nullopt});
        defs.family(FontFamily::Icons) = {"icons"};
    }
    if (const auto& pair = ui) {
        const float regular_offset = font_centring_offset(*pair->regular);
        const float bold_offset = font_centring_offset(*pair->bold);
        defs.data.push_back(FontData{"ui", pair->regular, 0, regular_offset, std::nullopt});
        FontData bold{"ui-bold", pair->bold, 0, bold_offset, std::nullopt};
        if (*pair->bold == *pair->regular && face_has_weight_axis(*pair->bold, 0)) bold.weight = 700.0f;
        defs.data.push_back(std::move(bold));
        auto& prop = defs.family(FontFamily::Proportional);
        prop.insert(prop.begin(), "ui");
        defs.family(FontFamily::Bold) = {"ui-bold", "ui"};
    } else {
        defs.family(FontFamily::Bold) = defs.family(FontFamily::Proportional);
    }
    return defs;
}

void build_font_definitions(ImGuiContext* gui) {
    FontDefinitions defs = base_font_definitions(icon_font_data(), ui_font_pair());
    if (!defs.find("ui")) {
        static std::once_flag said;
        std::call_once(said, [] {
            append_log_line("fonts: no interface font file could be read; the windows use the built-in font");
        });
    }
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        r.base = defs;
        r.list.clear();
    }
    set_definitions(gui, std::move(defs));
}

CjkKind cjk_kind_of(Language language) {
    return language == Language::Japanese            ? CjkKind::Japanese
           : language == Language::SimplifiedChinese ? CjkKind::Chinese
                                                     : CjkKind::Other;
}

void install_fonts(ImGuiContext* gui, Language ui_language) {
    // The texts of a language outside CJK hold a few dozen letters beyond
    // Latin-1: all of them are baked at once. CJK texts are baked as drawn.
    if (KitState* kit = kit_state(gui); kit && kit->fonts.noted_language != ui_language) {
        kit->fonts.noted_language = ui_language;
        if (cjk_kind_of(ui_language) == CjkKind::Other)
            for (TextKey key = 0; key < TEXT_KEY_COUNT; ++key)
                note_text(gui, ui_text(ui_language, key), FontFamily::Proportional);
    }
    install_fonts(gui, cjk_kind_of(ui_language));
}

void install_fonts(ImGuiContext* gui, CjkKind language) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    const bool cjk_language = language != CjkKind::Other;
    const bool changed = cjk_language != r.cjk_language;
    r.cjk_language = cjk_language;
    const bool ready = font_load_state() == FontLoadState::Ready;

    bool rebuild = false;
    if (cjk_language) {
        auto it = std::find_if(r.list.begin(), r.list.end(), [&](const CjkEntry& e) { return e.kind == language; });
        if (it == r.list.begin() && it != r.list.end()) {
            // already first
        } else if (it != r.list.end()) {
            std::rotate(r.list.begin(), it, it + 1);
            rebuild = true;
        } else if (auto found = load_cjk_fallback_font(language == CjkKind::Chinese)) {
            r.list.insert(r.list.begin(), CjkEntry{found->first, found->second, language});
            rebuild = true;
        }
    } else if (ready && r.list.empty()) {
        if (auto found = load_cjk_fallback_font(false)) {
            r.list.insert(r.list.begin(), CjkEntry{found->first, found->second, CjkKind::Japanese});
            rebuild = true;
        }
    } else {
        rebuild = changed && !r.list.empty();
    }

    if (rebuild && r.base) {
        FontDefinitions defs = *r.base;
        for (std::size_t i = 0; i < r.list.size(); ++i) {
            const CjkEntry& e = r.list[i];
            const std::string name(cjk_font_name(e.kind));
            defs.data.push_back(FontData{name, e.bytes, e.file.face_index, 0, std::nullopt});
            auto& prop = defs.family(FontFamily::Proportional);
            if (i == 0 && cjk_language) prop.insert(prop.begin(), name);
            else prop.push_back(name);
            defs.family(FontFamily::Monospace).push_back(name);
            auto& bold = defs.family(FontFamily::Bold);
            if (i == 0 && cjk_language) {
                // Bold text of the language in the script's own bold face;
                // without one, the regular face made bold.
                const std::string bold_name = name + "-bold";
                const auto face = cjk_bold_face(e.file);
                FontBytes bytes = face ? load_font_file_cached(face->path) : nullptr;
                if (bytes) defs.data.push_back(FontData{bold_name, bytes, face->face_index, 0, std::nullopt});
                else defs.data.push_back(FontData{bold_name, e.bytes, e.file.face_index, 0, 700.0f});
                bold.insert(bold.begin(), bold_name);
            } else {
                bold.push_back(name);
            }
        }
        lock.unlock();
        g_cjk_wanted = false;
        set_definitions(gui, std::move(defs));
        return;
    }
    lock.unlock();
    if (ready && g_cjk_wanted.exchange(false)) {
        if (KitState* kit = kit_state(gui)) kit->fonts.dirty = true;
        request_repaint();
    }
}

void load_fonts_in_background(ImGuiContext* /*gui*/) {
    (void)load_cjk_fallback_font(false);
    g_load_state = static_cast<std::uint8_t>(FontLoadState::Ready);
    request_repaint();
}

void start_cjk_preload(ImGuiContext* gui) {
    std::uint8_t expected = static_cast<std::uint8_t>(FontLoadState::NotStarted);
    if (!g_load_state.compare_exchange_strong(expected, static_cast<std::uint8_t>(FontLoadState::Loading))) return;
    try {
        std::thread worker([gui] { load_fonts_in_background(gui); });
        pthread_setname_np(worker.native_handle(), "cjk-font");
        worker.detach();
    } catch (const std::system_error&) {
        g_load_state = static_cast<std::uint8_t>(FontLoadState::NotStarted);
    }
}

std::optional<FallbackFont> cjk_glyph_fallback(std::string_view text, FontFamily requested) {
    if (text.empty()) return std::nullopt;
    const char32_t c = utf8_char_at(text, 0).code;
    if (!is_cjk_fallback_char(c)) return std::nullopt;
    if (font_load_state() == FontLoadState::Loading) {
        g_cjk_wanted = true;
        return std::nullopt;
    }
    std::vector<FontFile> loaded;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto& e : r.list) loaded.push_back(e.file);
    }
    const bool chinese_first = current_ui_language() == Language::SimplifiedChinese;
    for (const FontFile& candidate : cjk_fallback_fonts(chinese_first)) {
        if (std::find(loaded.begin(), loaded.end(), candidate) != loaded.end()) continue;
        FontBytes bytes = load_font_file_cached(candidate.path);
        if (!bytes || !face_has_glyph(std::string_view(*bytes), candidate.face_index, c)) continue;
        FallbackFont font;
        font.data = FontData{fmt::format("cjk:{}#{}", candidate.path.string(), candidate.face_index), bytes,
                             candidate.face_index, 0, std::nullopt};
        if (requested != FontFamily::Proportional && requested != FontFamily::Monospace &&
            requested != FontFamily::Bold)
            font.extra_family = requested;
        return font;
    }
    return std::nullopt;
}

const FontDefinitions* font_definitions(ImGuiContext* gui) {
    KitState* kit = kit_state(gui);
    return kit && kit->fonts.has_definitions ? &kit->fonts.definitions : nullptr;
}

void note_text(ImGuiContext* gui, std::string_view text, FontFamily family) {
    KitState* kit = kit_state(gui);
    if (!kit) return;
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const Utf8Char ch = utf8_char_at(text, at);
        at += ch.length;
        if (ch.code > 0xFFFF || in_base(ch.code, family)) continue;
        if (kit->fonts.wanted[static_cast<std::size_t>(family)].insert(ch.code).second) kit->fonts.dirty = true;
    }
}

ImFont* font_for(ImGuiContext* gui, FontId id) {
    KitState* kit = kit_state(gui);
    if (!kit) return nullptr;
    id.size = normalised_size(id.size);
    ImFont* nearest = nullptr;
    float distance = 1e9f;
    for (const auto& b : kit->fonts.baked) {
        if (!b.font || !b.font->IsLoaded()) continue;
        if (b.id == id) return b.font;
        const float d = std::abs(b.id.size - id.size) + (b.id.family == id.family ? 0 : 1000);
        if (d < distance) distance = d, nearest = b.font;
    }
    if (std::find(kit->fonts.sizes.begin(), kit->fonts.sizes.end(), id) == kit->fonts.sizes.end()) {
        kit->fonts.sizes.push_back(id);
        kit->fonts.dirty = true;
    }
    return nearest;
}

bool fonts_need_baking(ImGuiContext* gui) {
    KitState* kit = kit_state(gui);
    return kit && kit->fonts.dirty;
}

bool fonts_are_builtin(ImGuiContext* gui) {
    KitState* kit = kit_state(gui);
    return kit && kit->fonts.builtin_only;
}

bool bake_fonts(ImGuiContext* gui) {
    KitState* kit = kit_state(gui);
    if (!kit || !kit->fonts.dirty) return false;
    WindowFonts& fonts = kit->fonts;
    if (!fonts.has_definitions) fonts.definitions = base_font_definitions(icon_font_data(), ui_font_pair()), fonts.has_definitions = true;
    resolve_fallbacks(fonts);

    for (std::size_t f = 0; f < FONT_FAMILY_COUNT; ++f) {
        const bool icons = static_cast<FontFamily>(f) == FontFamily::Icons;
        auto& ranges = fonts.ranges[f];
        if (icons) ranges.assign(std::begin(ICON_RANGES), std::end(ICON_RANGES));
        else ranges.assign(std::begin(BASE_RANGES), std::end(BASE_RANGES));
        for (char32_t c : fonts.wanted[f]) {
            if (c > 0xFFFF || in_base(c, static_cast<FontFamily>(f))) continue;
            ranges.push_back(static_cast<ImWchar>(c));
            ranges.push_back(static_cast<ImWchar>(c));
        }
        ranges.push_back(0);
    }

    // The body text font comes first: it is the toolkit's default font. The
    // sizes the widgets use are baked from the start, so that a window's
    // first frame seldom needs a second atlas.
    const FontId body{FontFamily::Proportional, 14};
    if (std::find(fonts.sizes.begin(), fonts.sizes.end(), body) == fonts.sizes.end())
        fonts.sizes.insert(fonts.sizes.begin(), body);
    for (const FontId common : COMMON_FONTS)
        if (std::find(fonts.sizes.begin(), fonts.sizes.end(), common) == fonts.sizes.end())
            fonts.sizes.push_back(common);

    ImGuiIO& io = gui->IO;
    ImFontAtlas& atlas = *io.Fonts;
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.TexDesiredWidth = 2048;
    fonts.baked.clear();
    for (const FontId& id : fonts.sizes) {
        BakedFont b{id, nullptr};
        add_sources(atlas, fonts, id, kit->pixels_per_point, b.font);
        fonts.baked.push_back(b);
    }
    if (!atlas.Build()) {
        append_log_line("fonts: the font atlas could not be built; the windows use the built-in font");
        atlas.Clear();
        fonts.baked.clear();
        ImFontConfig cfg;
        cfg.SizePixels = 13 * kit->pixels_per_point;
        ImFont* builtin = atlas.AddFontDefault(&cfg);
        atlas.Build();
        for (const FontId& id : fonts.sizes) fonts.baked.push_back({id, builtin});
        fonts.builtin_only = true;
    }
    // Baked at the screen's density, drawn at their size in points.
    for (ImFont* f : atlas.Fonts) f->Scale = 1.0f / kit->pixels_per_point;
    fonts.dirty = false;
    return true;
}

}  // namespace zk
