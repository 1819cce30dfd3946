#include "ops/runner/run_edit.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/catalog/readable.hpp"
#include "core/media/container_facts.hpp"
#include "ops/any_file_edits/any_file_edits.hpp"
#include "ops/av/av_run.hpp"
#include "ops/pdf_edits/pdf_edits.hpp"
#include "ops/picture_edits/picture_edits.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

namespace fs = std::filesystem;

// What every family receives; each takes the parts its edits need.
struct EditJob {
    std::span<const fs::path> files;
    const fs::path& out_folder;
    const EditEnv& env;
    const CancelFlag& cancel;
    const ProgressFn& progress;
};

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// One overload per edit family; an edit whose family is not part of this
// build is refused here and nowhere else.
EditResult<fs::path> dispatch(const Edit& edit, [[maybe_unused]] const EditJob& job) {
    return std::visit(
        Overloaded{
            [&](const PictureEditRecord auto& r) { return run_picture_edit(r, job.files, job.out_folder, job.env, job.cancel); },
            [&](const MetadataChange& p) { return edit_metadata(p, job.files[0], job.out_folder, job.env.tools); },
            [&](const StripMetadata& p) { return strip_metadata(p, job.files[0], job.out_folder, job.env.tools); },
            [&](const Compress& p) {
                return compress_file(p, job.files[0], job.out_folder, job.env.tools, job.cancel, job.progress);
            },
            [&](const PdfPages& p) { return organize_pdf_pages(p, job.files[0], job.out_folder); },
            [&](const PdfSplit& p) { return split_pdf(p, job.files[0], job.out_folder); },
            [&](const PdfMerge& p) { return merge_pdfs(p, job.files, job.out_folder); },
            [&](const PdfRedact& p) {
                return redact_pdf_pages(p, job.files[0], job.out_folder, job.env.tools, job.cancel);
            },
            [&](const auto&) -> EditResult<fs::path> {
                if (catalog_entry(edit).tool == ToolKind::FFmpeg)
                    return run_av_edit(edit, job.files, job.out_folder, job.env.tools, job.cancel, job.progress);
                return std::unexpected(EditError::failed(fmt::format("this build cannot run `{}` yet", edit_name(edit))));
            },
        },
        edit);
}

// "does not take {}": the extension as written, or the whole path when there is none.
std::string extension_as_written(const fs::path& path) {
    const std::string ext = path.extension().native();
    if (ext.size() > 1) return to_valid_utf8(std::string_view(ext).substr(1));
    return to_valid_utf8(path.native());
}

// Named by the words the user typed, which the tool names follow too.
EditResult<void> check_files(const CatalogEntry& row, std::span<const fs::path> inputs) {
    const std::string words = edit_command_words(row);
    if (inputs.empty()) return std::unexpected(EditError::message(fmt::format("`{}` needs a file", words)));
    if (row.multi && inputs.size() == 1)
        return std::unexpected(EditError::message(fmt::format("`{}` needs two or more files", words)));
    if (!row.multi && inputs.size() != 1)
        return std::unexpected(EditError::message(fmt::format("`{}` takes one file at a time", words)));
    for (const auto& path : inputs) {
        if (auto ok = check_input_file(path); !ok) return ok;
        if (std::ranges::find(row.kinds, input_kind_of(path)) == row.kinds.end())
            return std::unexpected(EditError::message(fmt::format("`{}` does not take {}; it takes {} files", words,
                                                                  extension_as_written(path), edit_kinds_text(row))));
    }
    return {};
}

// A failure of the work on an empty or mislabelled file is told as that:
// the readers' and programs' own words for it mean nothing to the user.
// Checked only after the work failed, so that the request's own faults are
// still said first.
EditError explained_failure(EditError error, std::span<const fs::path> inputs) {
    if (error.kind != EditError::Kind::Failed) return error;
    for (const auto& path : inputs) {
        if (auto unreadable = unreadable_input_message(path)) return EditError::failed(*unreadable);
        if (const auto own = read_container_facts(path); own && own->incomplete)
            return EditError::failed("the file is damaged or incomplete: its data ends early");
    }
    return error;
}

}  // namespace

EditResult<std::vector<fs::path>> run_edit(const Edit& edit, std::span<const fs::path> inputs,
                                           const fs::path& out_folder, const EditEnv& env, const CancelFlag& cancel,
                                           const ProgressFn& progress) {
    const CatalogEntry& row = catalog_entry(edit);
    TRY(check_files(row, inputs));
    if (row.tool && !tool_path(env.tools, *row.tool))
        return std::unexpected(EditError::missing_tool(std::string(tool_display_name(*row.tool))));
    if (cancel.load()) return std::unexpected(EditError::cancelled());
    const fs::path folder = out_folder;
    if (progress) progress(Progress::busy());
    auto made = dispatch(edit, EditJob{inputs, folder, env, cancel, progress});
    if (!made) return std::unexpected(explained_failure(std::move(made.error()), inputs));
    if (progress) progress(Progress::at(1.0f));
    return std::vector<fs::path>{std::move(*made)};
}

}  // namespace zk
