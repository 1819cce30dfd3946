/*
 * Converts one office file to PDF as a single run that ends in an exit code. office_worker_main
 * picks the format from the file extension, reads the input whole, converts it with the built-in
 * fonts and writes the PDF. Only after the write succeeds does it report on stdout which
 * characters have no font and how many elements were left out; errors go to stderr. The font check
 * asks the built-in faces first and fontconfig second.
 */
#include "cli/office/worker_main.hpp"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <malloc.h>
#include <sys/stat.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "core/office_pdf/office_convert.hpp"
#include "cli/office/worker_fonts.hpp"
#include "platform/fonts/text_stack.hpp"
#include "platform/io.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {

using office::OfficeConvertError;
using office::OfficeFormat;

void print_err(std::string_view line) { std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data()); }

std::expected<OfficeFormat, OfficeConvertError> format_of(const std::filesystem::path& input) {
    const std::filesystem::path name = input.filename();
    const std::string ext_with_dot = name.extension().string();
    // A name such as `.docx` has no extension for std::filesystem and ends here, while
    // `Report.DOCX` gives `.DOCX` and is matched as `docx`. The later error carries the extension
    // in its own spelling, not the lowered one.
    if (ext_with_dot.empty() || !is_valid_utf8(ext_with_dot))
        return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::UnsupportedFormat, "no file extension"});
    const std::string ext = ext_with_dot.substr(1);
    const std::string lower = ascii_lower(ext);
    if (lower == "docx") return OfficeFormat::Docx;
    if (lower == "pptx") return OfficeFormat::Pptx;
    if (lower == "xlsx") return OfficeFormat::Xlsx;
    return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::UnsupportedFormat, ext});
}

// The system's fonts as fontconfig knows them, by their character maps.
bool system_font_covers(char32_t c) {
    // Builds a pattern that asks for a character set of just this one character; a font is listed
    // when its own set contains it. One listed font is enough, and FC_FILE is requested only
    // because the list needs some property to return.
    FcPattern* pattern = text_stack().FcPatternCreate();
    FcCharSet* set = text_stack().FcCharSetCreate();
    text_stack().FcCharSetAddChar(set, static_cast<FcChar32>(c));
    text_stack().FcPatternAddCharSet(pattern, FC_CHARSET, set);
    FcObjectSet* objects = text_stack().FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* found = text_stack().FcFontList(nullptr, pattern, objects);
    const bool covered = found && found->nfont > 0;
    if (found) text_stack().FcFontSetDestroy(found);
    text_stack().FcObjectSetDestroy(objects);
    // Adding the set to the pattern did not hand over this reference, so the set and the pattern
    // are each released.
    text_stack().FcCharSetDestroy(set);
    text_stack().FcPatternDestroy(pattern);
    return covered;
}

// The program's own fonts, read from the bytes it carries.
class WorkerFaces {
public:
    // If FreeType does not start, the list stays empty and cover answers false for every
    // character. A font that does not open is left out in the same way. FreeType does not copy
    // memory fonts, so the bytes must outlive the faces; they come from the static table of
    // WORKER_FONTS.
    WorkerFaces() {
        if (text_stack().FT_Init_FreeType(&library_) != 0) return;
        for (const auto& font : office::WORKER_FONTS()) {
            FT_Face face = nullptr;
            if (text_stack().FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(font.bytes.data()),
                                   static_cast<FT_Long>(font.bytes.size()), 0, &face) == 0)
                faces_.push_back(face);
        }
    }
    ~WorkerFaces() {
        // Faces belong to the library, so they are released before it.
        for (FT_Face f : faces_) text_stack().FT_Done_Face(f);
        if (library_) text_stack().FT_Done_FreeType(library_);
    }
    // A copy would release the same FreeType handles a second time.
    WorkerFaces(const WorkerFaces&) = delete;
    WorkerFaces& operator=(const WorkerFaces&) = delete;

    bool cover(char32_t c) const {
        // Glyph index 0 is FreeType's answer for a character the face does not map.
        return std::any_of(faces_.begin(), faces_.end(),
                           [c](FT_Face f) { return text_stack().FT_Get_Char_Index(f, static_cast<FT_ULong>(c)) != 0; });
    }

private:
    FT_Library library_ = nullptr;
    std::vector<FT_Face> faces_;
};

// Writes the PDF in one go. A link at OUTPUT is never followed, the input
// itself is never overwritten, and a failed write takes its partial file away.
IoResult<void> write_output(const std::filesystem::path& input, const std::filesystem::path& output,
                            std::string_view pdf) {
    // Non-blocking, so a named pipe without a reader can't hang the open.
    UniqueFd fd(::open(output.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
    if (!fd.valid()) return std::unexpected(IoError::from_errno(errno));
    struct stat in_st {}, out_st {};
    if (::fstat(fd.get(), &out_st) != 0) return std::unexpected(IoError::from_errno(errno));
    // Opening with O_NOFOLLOW keeps links out, but a device or a pipe can still open, so the type
    // is checked on the descriptor itself rather than on the path.
    if (!S_ISREG(out_st.st_mode)) return std::unexpected(IoError::custom(std::errc::invalid_argument, "not a regular file"));
    // Device and inode together identify a file, so this also catches a hard link or another
    // spelling of the input's path.
    if (::stat(input.c_str(), &in_st) == 0 && ::fstat(fd.get(), &out_st) == 0 && in_st.st_dev == out_st.st_dev &&
        in_st.st_ino == out_st.st_ino)
        return std::unexpected(IoError::custom(std::errc::invalid_argument, "the output is the input file"));
    // The open goes without O_TRUNC and the file is emptied only here, after the checks.
    // Truncating at the open would already have destroyed an output that turns out to be the
    // input.
    if (::ftruncate(fd.get(), 0) != 0) return std::unexpected(IoError::from_errno(errno));
    auto written = write_all(fd.get(), pdf);
    // Some file systems report a write error only at close, so its result counts. release() gives
    // up ownership first, which keeps the UniqueFd from closing the descriptor again.
    if (written && ::close(fd.release()) != 0) written = std::unexpected(IoError::from_errno(errno));
    if (!written) ::unlink(output.c_str());
    return written;
}

}  // namespace

std::u32string characters_without_font(const std::u32string& characters) {
    const WorkerFaces own;
    std::u32string missing;
    for (char32_t c : characters)
        if (!own.cover(c) && !system_font_covers(c)) missing += c;
    return missing;
}

int office_worker_main(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        std::fputs("usage: --office-worker <input> <output> [characters]\n", stderr);
        return 2;
    }
    // One conversion and exit: memory freed between pages (the PDF writer's
    // buffers, a page's drawing) stays with the process for the next page
    // instead of going back to the system and being faulted in afresh.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // Blocks below 32 MiB (1 << 25) now come from the heap, where the 1 GiB trim threshold keeps
    // them, instead of from mappings that are given back at each free.
    mallopt(M_MMAP_THRESHOLD, 1 << 25);
    const std::filesystem::path input = args[0], output = args[1];
    const std::string characters = args.size() > 2 ? to_valid_utf8(args[2]) : std::string();
    const bool debug = std::getenv("ZENTARUKO_OFFICE_DEBUG") != nullptr;

    auto format = format_of(input);
    if (!format) {
        print_err(format.error().message());
        return 1;
    }
    // A pipe or a device is refused, not waited on or read without end.
    auto bytes = read_small_file(input, UINT64_MAX);
    if (!bytes) {
        print_err(OfficeConvertError{OfficeConvertError::Kind::Io, bytes.error().message()}.message());
        return 1;
    }

    office::ConvertOptions options;
    for (const auto& font : office::WORKER_FONTS()) options.fonts.push_back({font.bytes});
    options.default_family = "Noto Sans";
    // Spreadsheets are read from this path and not from the bytes, so it has to be set even though
    // the file is already in memory.
    options.source_path = input;
    auto converted = office::convert_office(std::move(*bytes), *format, options);
    if (!converted) {
        print_err(converted.error().message());
        return 1;
    }

    std::uint64_t left_out = 0;
    for (const office::Warning& w : converted->warnings) {
        if (debug) print_err(fmt::format("DEBUG {}", w.description()));
        if (w.kind == office::WarningKind::UnsupportedElement) ++left_out;
        // A skipped part ends the run with its detail as the error. This happens before
        // write_output, so no PDF is written and an existing output stays as it was.
        if (w.kind == office::WarningKind::Skipped) {
            print_err(w.detail);
            return 1;
        }
    }

    if (auto written = write_output(input, output, converted->pdf); !written) {
        print_err(written.error().message());
        return 1;
    }

    std::string missing;
    if (!characters.empty())
        for (char32_t c : characters_without_font(decode_utf8(characters))) append_utf8(missing, c);
    // These two prefixed lines are the whole of stdout on success, and each is left out when it
    // has nothing to tell. Two unsupported elements give `left-out: 2`.
    if (!missing.empty()) std::fprintf(stdout, "no-font: %s\n", missing.c_str());
    if (left_out > 0) std::fprintf(stdout, "left-out: %llu\n", static_cast<unsigned long long>(left_out));
    return 0;
}

}  // namespace zk
