#pragma once
// The parent side of the office-to-PDF worker: DOCX, XLSX and PPTX files are
// turned into PDF by `zentaruko-cli --office-worker` in a child process, so a
// document that crashes or hangs the converter only ends the child.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/catalog.hpp"
#include "core/office/document_finding.hpp"
#include "core/error/engine_error.hpp"
#include "core/runner/progress.hpp"

namespace zk {

struct ScriptSample {
    bool visible_text = false;
    std::optional<char32_t> han;
    std::optional<char32_t> kana;
    std::optional<char32_t> hangul;

    // The found characters in the order Han, kana, Hangul, as UTF-8.
    std::string characters() const;
};

bool is_han(char32_t c);
bool is_kana(char32_t c);
bool is_hangul(char32_t c);

void note_script_characters(ScriptSample& sample, std::string_view utf8_text);

// Whether an archive entry is one whose text is sampled, by the input's
// lower-case extension.
bool is_sampled_part(std::string_view input_ext, std::string_view entry_name);

struct DocumentSampling {
    ScriptSample sample;
    std::optional<std::string> damaged_part;  // the first part that is cut short or overwritten
    bool cancelled = false;                   // stopped early by the cancel flag
};

// Checked between parts and between chunks of a part, when given.
DocumentSampling sample_document(const std::filesystem::path& input, const CancelFlag* cancel = nullptr);

// Whole seconds the worker may take for an input of this size.
std::uint64_t office_time_limit_seconds(std::optional<std::uint64_t> size_bytes);

// The findings of the worker's standard output.
std::vector<DocumentFinding> parse_worker_report(std::string_view standard_output);

struct OfficeWorkerOptions {
    // Replaces the size-based limit (tests).
    std::optional<std::chrono::milliseconds> time_limit;
};

// Converts the input to a PDF at `output` (a hidden work path); on any
// failure but cancellation documents and spreadsheets fall back to the
// built-in layout.
EngineResult<std::vector<DocumentFinding>> office_to_pdf_in_worker(const std::filesystem::path& input,
                                                                    const std::filesystem::path& output,
                                                                    const ToolInventory& inventory,
                                                                    const CancelFlag& cancel,
                                                                    const OfficeWorkerOptions& options = {});

}  // namespace zk
