#pragma once
// System fonts through fontconfig: the interface font pair, the CJK
// fallbacks in Japanese-first and Chinese-first order, and a process-wide
// cache so that each (often large) font file is read once.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zk {

// A face inside a font file. Collections (.ttc) hold several faces; the
// index is the one FreeType takes (named-instance bits included).
struct FontFile {
    std::filesystem::path path;
    unsigned face_index = 0;
    bool operator==(const FontFile&) const = default;
};

// Shared, immutable bytes of one font file.
using FontBytes = std::shared_ptr<const std::string>;

struct UiFontPair {
    FontFile regular;
    std::optional<FontFile> bold;  // none when the family has no bold face
};

// The first family of the preference list that has a regular face.
std::optional<UiFontPair> ui_font_files();

// CJK faces that exist, in the order's preference; looked up once per order
// per process.
const std::vector<FontFile>& cjk_fallback_fonts(bool chinese_first);

// The bold face of the CJK family whose regular face that is; none when
// the family has no bold face.
std::optional<FontFile> cjk_bold_face(const FontFile& regular);

// The first entry of that order whose file loads, with its bytes.
std::optional<std::pair<FontFile, FontBytes>> load_cjk_fallback_font(bool chinese_first);

// The file's bytes, read once per process; null when it cannot be read (a
// failed read is not remembered, so a later call tries again).
FontBytes load_font_file_cached(const std::filesystem::path& path);

struct FaceBytes {
    FontBytes bytes;
    unsigned face_index = 0;
};

// Fonts for text drawn into pictures: the interface font (bold preferred),
// then the first loadable Japanese-first and Chinese-first CJK faces.
std::vector<FaceBytes> text_mark_fonts();

// Lower-level lookups, used by the lists above.
std::optional<FontFile> find_font_face(const std::string& family, int weight);
std::optional<UiFontPair> ui_font_pair_from(const std::vector<std::string>& families);
std::vector<FontFile> existing_faces(const std::vector<std::string>& families);

}  // namespace zk
