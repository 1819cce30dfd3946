#include "cli/office/office_convert.hpp"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <stdlib.h>
#include <unistd.h>

#include <fmt/format.h>

#include "cli/office/typesetter.hpp"
#include "platform/io.hpp"

namespace zk::office {

namespace {

// Fontconfig reads fonts from files only: the given font data is laid into
// a private folder for the life of the process and added to the fonts the
// typesetter may use.
void register_fonts(const std::vector<FontData>& fonts) {
    if (fonts.empty()) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = fmt::format("{}/zentaruko-fonts-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!::mkdtemp(tmpl.data())) return;
    const std::filesystem::path dir = tmpl;
    for (size_t i = 0; i < fonts.size(); ++i) {
        const auto file = dir / fmt::format("font-{}.ttf", i);
        UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd.valid() || !write_all(fd.get(), fonts[i].bytes)) continue;
    }
    FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(dir.c_str()));
    // The typesetter opens the files by name while it works; they go at exit.
    static std::filesystem::path folder;
    folder = dir;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
}

}  // namespace

std::expected<ConvertOutput, OfficeConvertError> convert_office(std::string bytes, OfficeFormat format,
                                                                const ConvertOptions& options) {
    std::expected<ReadResult, OfficeConvertError> read;
    switch (format) {
        case OfficeFormat::Docx: read = read_docx(std::move(bytes)); break;
        case OfficeFormat::Pptx: read = read_pptx(std::move(bytes)); break;
        case OfficeFormat::Xlsx: read = read_xlsx(options.source_path); break;
    }
    if (!read) return std::unexpected(read.error());
    register_fonts(options.fonts);
    auto pdf = typeset_pdf(read->doc, TypesetOptions{options.default_family});
    if (!pdf) return std::unexpected(OfficeConvertError{OfficeConvertError::Kind::Render, pdf.error()});
    return ConvertOutput{std::move(*pdf), std::move(read->warnings)};
}

}  // namespace zk::office
