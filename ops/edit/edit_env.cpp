#include "ops/edit/edit_env.hpp"

#include <fmt/format.h>

#include <optional>
#include <system_error>

#include "core/output/naming.hpp"
#include "platform/text.hpp"

namespace zk {

EditResult<void> check_input_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::unexpected(EditError::message(fmt::format("{}: no such file", to_valid_utf8(path.native()))));
    return {};
}

EditError edit_error_from_io(const IoError& error) { return EditError::failed(error.message()); }

EditError edit_error_from_engine(const EngineError& error) {
    switch (error.kind) {
        case EngineErrorKind::ToolNotFound: return EditError::missing_tool(error.tool);
        case EngineErrorKind::ToolFailed:
            return error.tool == BUILTIN_TOOL_NAME ? EditError::failed(error.text)
                                                   : EditError::tool_failed(error.tool, error.text);
        case EngineErrorKind::Cancelled: return EditError::cancelled();
        default: break;
    }
    return EditError::failed(error.message());
}

EditResult<std::filesystem::path> save_via_work_file(
    const std::filesystem::path& input, const std::filesystem::path& out_folder, std::string_view suffix,
    std::string_view ext, const std::function<EditResult<void>(const std::filesystem::path& work)>& write) {
    // The writer's own error is kept as it is; the engine's saving road only
    // needs to know that it failed.
    std::optional<EditError> writer_error;
    auto saved = produce_output(out_folder, file_stem_or_file(input), suffix, ext,
                                [&](const std::filesystem::path& work) -> EngineResult<void> {
                                    auto written = write(work);
                                    if (written) return {};
                                    writer_error = std::move(written.error());
                                    return std::unexpected(EngineError::cancelled());
                                });
    if (saved) return std::move(*saved);
    if (writer_error) return std::unexpected(std::move(*writer_error));
    return std::unexpected(edit_error_from_engine(saved.error()));
}

}  // namespace zk
