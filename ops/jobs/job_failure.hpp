#pragma once
// Why one job made nothing: a message and its kind. The batch answers, the
// exit code 4 and the tool server all read the kind.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "ops/edit/edit_error.hpp"
#include "platform/io.hpp"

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

// The output of one job (a file or a folder), or why it made nothing.
using JobResult = std::expected<std::filesystem::path, JobFailure>;

// The path, or the I/O error's text.
std::expected<std::filesystem::path, std::string> error_text(const IoResult<std::filesystem::path>& result);

// The path, or a failure with the edit error's text and a kind by its
// variant: a complaint about the request is Unsupported, a missing program
// MissingConverter, a stop NotStarted, anything else Failed.
JobResult failure_of_edit_error(const EditResult<std::filesystem::path>& result);

// A failure of one input's job whose message begins with that input's path
// (as given or made absolute) and ": " loses that beginning: the lines that
// show it name the input already.
void drop_repeated_input(JobResult& result, const std::filesystem::path& input);

}  // namespace zk
