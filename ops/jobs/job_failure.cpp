/*
 * Turns edit and I/O results into job results: a success passes through as its path, an error
 * becomes a message with a kind. Failure messages can then be shortened where they open with the
 * input's own path.
 */
#include "ops/jobs/job_failure.hpp"

#include "platform/text.hpp"

namespace zk {

std::string_view failure_kind_word(FailureKind kind) {
    switch (kind) {
        case FailureKind::Failed: return "failed";
        case FailureKind::MissingConverter: return "missing_converter";
        case FailureKind::Unsupported: return "unsupported";
        case FailureKind::NotStarted: return "not_started";
    }
    // Reached only by a value outside the enumerators.
    return "failed";
}

JobFailure error_with_message(FailureKind kind, std::string_view message) {
    return JobFailure{std::string(message), kind};
}

std::expected<std::filesystem::path, std::string> error_text(const IoResult<std::filesystem::path>& result) {
    if (result) return *result;
    return std::unexpected(result.error().message());
}

JobResult failure_of_edit_error(const EditResult<std::filesystem::path>& result) {
    if (result) return *result;
    const EditError& e = result.error();
    FailureKind kind = FailureKind::Failed;
    switch (e.kind) {
        case EditError::Kind::Message:
        case EditError::Kind::Field: kind = FailureKind::Unsupported; break;
        case EditError::Kind::MissingTool: kind = FailureKind::MissingConverter; break;
        case EditError::Kind::Failed: kind = FailureKind::Failed; break;
        case EditError::Kind::Cancelled: kind = FailureKind::NotStarted; break;
    }
    return std::unexpected(error_with_message(kind, e.display()));
}

void drop_repeated_input(JobResult& result, const std::filesystem::path& input) {
    if (result) return;
    std::string& message = result.error().message;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(input, ec);
    // Tries the path as given, absolute, then absolute with dots resolved: in /w, "./a.pdf" also
    // gives "/w/./a.pdf" and "/w/a.pdf". If no absolute path can be made, the given one stands in.
    for (const std::filesystem::path& named : {input, ec ? input : absolute, ec ? input : absolute.lexically_normal()}) {
        const std::string prefix = to_valid_utf8(named.native()) + ": ";
        // The strict comparison leaves a message that is nothing but the prefix as it is, so the
        // text never becomes empty.
        if (message.size() > prefix.size() && message.starts_with(prefix)) {
            message.erase(0, prefix.size());
            return;
        }
    }
}

}  // namespace zk
