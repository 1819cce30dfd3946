#pragma once
// Why one job of the command line made nothing: a message and its kind. The
// batch answers, the exit code 4 and the tool server all read the kind.
#include <cstdint>
#include <string>
#include <string_view>

namespace zk {

// The order is the kind byte of job errors.
enum class FailureKind : std::uint8_t { Failed = 0, MissingConverter = 1, Unsupported = 2, NotStarted = 3 };

// "failed", "missing_converter", "unsupported", "not_started".
std::string_view failure_kind_word(FailureKind kind);

struct JobFailure {
    std::string message;
    FailureKind kind = FailureKind::Failed;
    bool operator==(const JobFailure&) const = default;
};

JobFailure error_with_message(FailureKind kind, std::string_view message);

}  // namespace zk
