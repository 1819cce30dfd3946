#include "core/catalog/readable.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "platform/io.hpp"

namespace zk {
namespace {

using SV = std::string_view;

// A format's mark: BYTES at OFFSET, or (for PDF) anywhere in the first
// kilobyte, where readers look for it after leading junk.
struct Mark {
    SV bytes;
    std::size_t offset = 0;
    bool anywhere = false;
};

struct Signature {
    std::array<SV, 7> exts;
    std::array<Mark, 4> marks;
};

using namespace std::string_view_literals;

// Only formats with one fixed mark; media containers, text formats and the
// old binary office files (often another format under that name, which
// their converter still reads) are left to their readers.
const Signature SIGNATURES[] = {
    {{"jpg", "jpeg"}, {Mark{"\xFF\xD8\xFF"sv}}},
    {{"png"}, {Mark{"\x89PNG"sv}}},
    {{"gif"}, {Mark{"GIF8"sv}}},
    {{"webp"}, {Mark{"WEBP"sv, 8}}},
    {{"bmp"}, {Mark{"BM"sv}}},
    // BigTIFF too.
    {{"tif", "tiff"}, {Mark{"II*\0"sv}, Mark{"MM\0*"sv}, Mark{"II+\0"sv}, Mark{"MM\0+"sv}}},
    {{"ico"}, {Mark{"\0\0\1\0"sv}}},
    {{"avif"}, {Mark{"ftyp"sv, 4}}},
    {{"pdf"}, {Mark{"%PDF-"sv, 0, true}}},
    // A password-protected OOXML file is a compound file that its reader refuses in its own words.
    {{"docx", "xlsx", "xlsm", "pptx", "odt", "ods", "odp"}, {Mark{"PK\3\4"sv}, Mark{"\xD0\xCF\x11\xE0"sv}}},
    {{"zip"}, {Mark{"PK\3\4"sv}, Mark{"PK\5\6"sv}, Mark{"PK\7\x08"sv}}},
    {{"gz", "tgz"}, {Mark{"\x1F\x8B"sv}}},
};

constexpr std::size_t HEAD_BYTES = 1024;

bool has_mark(SV head, const Mark& mark) {
    if (mark.bytes.empty()) return false;
    if (mark.anywhere) return head.find(mark.bytes) != SV::npos;
    return head.size() >= mark.offset + mark.bytes.size() && head.substr(mark.offset, mark.bytes.size()) == mark.bytes;
}

const Signature* signature_of(SV ext) {
    for (const auto& s : SIGNATURES)
        for (SV e : s.exts)
            if (!e.empty() && e == ext) return &s;
    return nullptr;
}

}  // namespace

std::string unreadable_file_message(InputKind kind, std::string_view why) {
    switch (kind) {
        case InputKind::Image: return fmt::format("not an image this build can read ({})", why);
        case InputKind::Video:
        case InputKind::Audio: return "no audio or video in this file";
        case InputKind::Pdf: return fmt::format("not a PDF this build can read ({})", why);
        case InputKind::Document: return fmt::format("not a document this build can read ({})", why);
        case InputKind::Spreadsheet: return fmt::format("not a spreadsheet this build can read ({})", why);
        case InputKind::Presentation: return fmt::format("not a presentation this build can read ({})", why);
        case InputKind::Subtitle: return "no subtitles found in this file";
        case InputKind::Archive: return fmt::format("not an archive this build can read ({})", why);
        case InputKind::Other: break;
    }
    return fmt::format("this file cannot be read ({})", why);
}

std::optional<std::string> unreadable_input_message(const std::filesystem::path& path) {
    const InputKind kind = input_kind_of(path);
    if (kind == InputKind::Other) return std::nullopt;
    auto opened = open_with_size(path);
    if (!opened) return std::nullopt;
    // Read, not stat'ed: a system file can have content under a size of 0.
    std::array<char, HEAD_BYTES> buffer{};
    ssize_t got = 0;
    do got = ::pread(opened->fd.get(), buffer.data(), buffer.size(), 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) return std::nullopt;
    if (got == 0) return unreadable_file_message(kind, "the file is empty");
    const std::string ext = lower_extension(path);
    const Signature* signature = signature_of(ext);
    if (!signature) return std::nullopt;
    const SV head(buffer.data(), static_cast<std::size_t>(got));
    for (const Mark& mark : signature->marks)
        if (has_mark(head, mark)) return std::nullopt;
    // The picture reader goes by the content: a picture of another format
    // under this name is still read.
    if (kind == InputKind::Image) {
        for (const auto& s : SIGNATURES)
            if (input_kind_of("x." + std::string(s.exts[0])) == InputKind::Image)
                for (const Mark& mark : s.marks)
                    if (has_mark(head, mark)) return std::nullopt;
        if (has_mark(head, Mark{"\x76\x2F\x31\x01"sv})) return std::nullopt;  // OpenEXR
    }
    return unreadable_file_message(kind, fmt::format("the content is not a .{} file", ext));
}

}  // namespace zk
