#include "core/office_pdf/office_convert.hpp"

#include <fontconfig/fontconfig.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "core/office_pdf/typesetter.hpp"
#include "platform/fonts/text_stack.hpp"
#include "platform/io.hpp"
#include "platform/try.hpp"

namespace zk::office {

namespace {

// The stream's directory name, in UTF-16LE as compound files store it.
constexpr std::string_view ENCRYPTED_PACKAGE_NAME{
    "E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32};

// Fontconfig and Pango open fonts by file name only. Each font's bytes go
// into an anonymous memory file, named through /proc/self/fd for the life
// of the process: nothing is left on disk, even when the process is killed.
void register_fonts(const std::vector<FontData>& fonts) {
    for (const FontData& font : fonts) {
        const int fd = ::memfd_create("zentaruko-font", MFD_CLOEXEC);
        if (fd < 0) continue;
        if (!write_all(fd, font.bytes)) {
            ::close(fd);
            continue;
        }
        // The descriptor stays open: its name is the font's file name.
        const std::string name = fmt::format("/proc/self/fd/{}", fd);
        if (!text_stack().FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(name.c_str()))) ::close(fd);
    }
}

}  // namespace

std::expected<ConvertOutput, OfficeConvertError> convert_office(std::string bytes, OfficeFormat format,
                                                                const ConvertOptions& options) {
    // Password-protected OOXML files of every kind are OLE2 compound files, not ZIP,
    // holding an "EncryptedPackage" stream; an old binary document renamed is not one.
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0 &&
        std::string_view(bytes).find(ENCRYPTED_PACKAGE_NAME) != std::string_view::npos)
        return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::Encrypted, {}});
    std::expected<ReadResult, OfficeConvertError> read;
    switch (format) {
        case OfficeFormat::Docx: read = read_docx(std::move(bytes)); break;
        case OfficeFormat::Pptx: read = read_pptx(std::move(bytes)); break;
        case OfficeFormat::Xlsx: read = read_xlsx(options.source_path); break;
    }
    ReadResult document = TRY(std::move(read));
    register_fonts(options.fonts);
    auto pdf = typeset_pdf(document.doc, TypesetOptions{options.default_family});
    if (!pdf) return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::Render, pdf.error()});
    return ConvertOutput{std::move(*pdf), std::move(document.warnings)};
}

}  // namespace zk::office
