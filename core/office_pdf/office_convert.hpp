#pragma once
// The office-document converter: DOCX, XLSX and PPTX bytes to a PDF, with
// the warnings of what it could not draw as the document has it. The
// command line's worker mode runs it in a process of its own; its readers
// and the typesetter are plain library code.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/office_pdf/office_model.hpp"

namespace zk::office {

enum class OfficeFormat : std::uint8_t { Docx, Pptx, Xlsx };

struct FontData {
    std::string_view bytes;
};

struct ConvertOptions {
    std::vector<FontData> fonts;
    std::string default_family = "Noto Sans";
    // Workbooks are read from their file by the spreadsheet reader.
    std::filesystem::path source_path;
};

struct OfficeConvertError {
    enum class Kind : std::uint8_t { UnsupportedFormat, Io, Parse, Render, Encrypted };
    Kind kind = Kind::Parse;
    std::string detail;
    std::string message() const;
};

struct ConvertOutput {
    std::string pdf;
    std::vector<Warning> warnings;
};

std::expected<ConvertOutput, OfficeConvertError> convert_office(std::string bytes, OfficeFormat format,
                                                                const ConvertOptions& options);

// The readers, each into the layout markup.
struct ReadResult {
    Document doc;
    std::vector<Warning> warnings;
};
std::expected<ReadResult, OfficeConvertError> read_docx(std::string bytes);
std::expected<ReadResult, OfficeConvertError> read_pptx(std::string bytes);
std::expected<ReadResult, OfficeConvertError> read_xlsx(const std::filesystem::path& path);

}  // namespace zk::office
