/*
 * Gives each failure kind its fixed word and pairs a message with its kind.
 */
#include "cli/common/job_failure.hpp"

namespace zk {

std::string_view failure_kind_word(FailureKind kind) {
    switch (kind) {
        case FailureKind::Failed: return "failed";
        case FailureKind::MissingConverter: return "missing_converter";
        case FailureKind::Unsupported: return "unsupported";
        case FailureKind::NotStarted: return "not_started";
    }
    // Reached only by a value outside the enumerators, which then reads as a plain failure.
    return "failed";
}

JobFailure error_with_message(FailureKind kind, std::string_view message) {
    return JobFailure{std::string(message), kind};
}

}  // namespace zk
