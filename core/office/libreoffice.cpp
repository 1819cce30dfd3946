/*
 * Runs one LibreOffice conversion as a child process and returns the path of the file it wrote.
 * Input and work folder are first made absolute, the output folder is created, and the command
 * line is built around a profile address in the same work folder. The run then goes to
 * run_office_child with a time limit from the options or from the input's size. How the run ended
 * is checked before the result file is looked for, under a name worked out from the input's stem
 * and the conversion target.
 */
#include "core/office/libreoffice.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "core/office/office_child.hpp"
#include "core/office/office_worker_parent.hpp"
#include "core/runner/runner.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {
constexpr const char* TOOL = "LibreOffice";
}

std::string libreoffice_profile_url(const std::filesystem::path& folder) {
    std::string text = to_valid_utf8(folder.string());
    for (char& c : text)
        if (c == '\\') c = '/';
    return (text.starts_with('/') ? "file://" : "file:///") + percent_encode(text, "-._~/:");
}

std::string libreoffice_result_ext(std::string_view target) {
    // Without a ":" find gives npos and the whole target stays, so "pdf" and
    // "pdf:writer_pdf_Export" both give "pdf".
    return std::string(target.substr(0, target.find(':')));
}

EngineResult<std::filesystem::path> convert_with_libreoffice(const std::filesystem::path& program,
                                                             const std::filesystem::path& input,
                                                             const std::filesystem::path& work_folder,
                                                             std::string_view out_ext,
                                                             std::optional<std::string_view> filter,
                                                             const CancelFlag& cancel,
                                                             const LibreOfficeOptions& options) {
    // A given filter takes the place of the plain extension, so the result's extension has to be
    // read back from it.
    const std::string target(filter.value_or(out_ext));
    const std::string result_ext = libreoffice_result_ext(target);
    // Absolute paths: the profile address must not depend on the current
    // folder, and a name starting with "-" is never read as an option.
    std::error_code ec;
    const std::filesystem::path abs_work = std::filesystem::absolute(work_folder, ec);
    if (ec) return std::unexpected(EngineError::from_io(IoError::from_code(ec)));
    const std::filesystem::path abs_input = std::filesystem::absolute(input, ec);
    if (ec) return std::unexpected(EngineError::from_io(IoError::from_code(ec)));
    const std::filesystem::path out_dir = abs_work / "out";
    std::filesystem::create_directories(out_dir, ec);
    if (ec) return std::unexpected(EngineError::from_io(IoError::from_code(ec)));

    std::vector<std::string> args = {
        "-env:UserInstallation=" + libreoffice_profile_url(abs_work / "profile"),
        "--headless",
        "--norestore",
        "--convert-to",
        target,
        "--outdir",
        out_dir.string(),
        abs_input.string(),
    };

    // LibreOffice has no limit of its own: a stuck soffice.bin would stay
    // forever. The worker's size rule bounds it, and the whole group goes.
    std::error_code size_ec;
    const auto size = std::filesystem::file_size(input, size_ec);
    // A size that cannot be read does not stop the conversion; it gets the limit for an unknown
    // size.
    const std::chrono::milliseconds limit = options.time_limit.value_or(std::chrono::seconds(
        office_time_limit_seconds(size_ec ? std::nullopt : std::optional<std::uint64_t>(size))));

    ProcessSpec launch = make_tool_command(program, std::move(args), true);
    auto run = run_office_child(std::move(launch), limit, cancel, std::chrono::milliseconds(60));
    if (!run) return std::unexpected(EngineError::tool_failed(TOOL, run.error().message()));
    if (run->end == ChildEnd::Cancelled) return std::unexpected(EngineError::cancelled());
    if (run->end == ChildEnd::WaitFailed) return std::unexpected(EngineError::from_io(run->wait_error));
    if (run->end == ChildEnd::TimedOut) {
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
        return std::unexpected(
            EngineError::tool_failed(TOOL, fmt::format("stopped after {} s on this file; it may be damaged", secs)));
    }

    // stem() drops the last extension alone, so "report.v2.docx" converted to "pdf" is expected as
    // "report.v2.pdf".
    const std::filesystem::path expected = out_dir / fmt::format("{}.{}", input.stem().string(), result_ext);
    // A successful exit without the expected file counts as a failure. With ec passed in, a file
    // system error reads as "not there" instead of throwing.
    if (run->status.success() && std::filesystem::exists(expected, ec)) return expected;
    // On a full disk LibreOffice names only the folder it could not fill.
    std::string message =
        disk_nearly_full(abs_work) ? IoError::from_errno(ENOSPC).message() : tool_error_text(run->err);
    if (message.empty()) message = "unknown error";
    return std::unexpected(EngineError::tool_failed(TOOL, std::move(message)));
}

}  // namespace zk
