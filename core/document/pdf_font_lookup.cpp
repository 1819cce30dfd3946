/*
 * Finds the font files for the regular, bold, italic and bold italic text of a PDF. Family names
 * are tried in a fixed order, and fontconfig lists the installed faces of each. The first name
 * with an upright face of regular weight and normal width decides the whole set, so styles are not
 * mixed from different families. A style it lacks uses the regular file, and an error is returned
 * only when no name has a regular face.
 */
#include "core/document/pdf_font_lookup.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <mutex>
#include <vector>

#include "platform/fonts/text_stack.hpp"

namespace zk {

namespace {

struct FamilyChoice {
    std::vector<const char*> names;  // the family, then the faces standing in for it here
};

// The order of families is fixed; each family accepts its own name first and
// then metric-compatible or look-alike stand-ins found on Linux systems.
const std::array<FamilyChoice, 2> FAMILIES = {{
    {{"Segoe UI", "Noto Sans", "DejaVu Sans"}},
    {{"Arial", "Liberation Sans"}},
}};

struct Face {
    std::string file;
    int index = 0;
    int weight = 0;
    int slant = 0;
};

std::vector<Face> faces_of(const char* family) {
    std::vector<Face> out;
    // fontconfig's library state is not safe to initialise from several threads at once.
    static std::mutex mu;
    // Held until the function returns, so the listing and the reading of its results are
    // serialised too, not just the initialisation.
    std::lock_guard lock(mu);
    if (!text_stack().FcInit()) return out;
    FcPattern* pat = text_stack().FcPatternCreate();
    text_stack().FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    text_stack().FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // The listed patterns carry only the properties named here, so each one read in the loop must
    // be in this call, which ends with a null pointer.
    FcObjectSet* os = text_stack().FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_VARIABLE, nullptr);
    FcFontSet* set = text_stack().FcFontList(nullptr, pat, os);
    text_stack().FcObjectSetDestroy(os);
    text_stack().FcPatternDestroy(pat);
    if (!set) return out;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* f = set->fonts[i];
        FcChar8* file = nullptr;
        // These values stand when a pattern lacks the property, so a face that states no weight
        // counts as regular.
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
        FcBool variable = FcFalse;
        if (text_stack().FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch) continue;
        text_stack().FcPatternGetInteger(f, FC_INDEX, 0, &index);
        text_stack().FcPatternGetInteger(f, FC_WEIGHT, 0, &weight);
        text_stack().FcPatternGetInteger(f, FC_SLANT, 0, &slant);
        text_stack().FcPatternGetInteger(f, FC_WIDTH, 0, &width);
        text_stack().FcPatternGetBool(f, FC_VARIABLE, 0, &variable);
        // A variable font has no single weight to match, and a condensed or expanded face would
        // otherwise pass for the normal one.
        if (variable || width != FC_WIDTH_NORMAL) continue;
        // The path is copied here because file points into the set, which is destroyed after the
        // loop.
        out.push_back(Face{reinterpret_cast<const char*>(file), index, weight, slant});
    }
    text_stack().FcFontSetDestroy(set);
    // A stable choice whatever order the cache lists the files in.
    std::sort(out.begin(), out.end(), [](const Face& a, const Face& b) {
        // The index separates faces that share one collection file.
        return std::tie(a.file, a.index) < std::tie(b.file, b.index);
    });
    return out;
}

std::optional<FontFileRef> pick(const std::vector<Face>& faces, int weight, bool italic) {
    for (const auto& f : faces) {
        // Oblique faces count as italic too. The weight must match exactly, so a semi-bold face is
        // not taken for bold.
        bool slanted = f.slant != FC_SLANT_ROMAN;
        if (f.weight == weight && slanted == italic) return FontFileRef{f.file, f.index};
    }
    return std::nullopt;
}

}  // namespace

std::expected<PdfFontPaths, std::string> pdf_font_paths() {
    for (const auto& family : FAMILIES) {
        for (const char* name : family.names) {
            auto faces = faces_of(name);
            auto regular = pick(faces, FC_WEIGHT_REGULAR, false);
            // A family that has only bold or italic faces is passed over, as the regular face is
            // the fallback for the others.
            if (!regular) continue;
            PdfFontPaths p;
            p.regular = *regular;
            p.bold = pick(faces, FC_WEIGHT_BOLD, false).value_or(*regular);
            p.italic = pick(faces, FC_WEIGHT_REGULAR, true).value_or(*regular);
            // Without a bold italic face this falls back to regular, even if bold or italic was
            // found.
            p.bold_italic = pick(faces, FC_WEIGHT_BOLD, true).value_or(*regular);
            return p;
        }
    }
    return std::unexpected(std::string("no system font found to lay out the PDF"));
}

}  // namespace zk
