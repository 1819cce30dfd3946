#pragma once
// Everything the command line writes goes through here: standard output
// carries results only, written whole, and a failed write is reported, not
// ignored; standard error gets messages.
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli/args/args.hpp"
#include "platform/io.hpp"

namespace zk {

// Writes the bytes to standard output under one lock. A closed pipe
// (EPIPE) and a full disk are errors like any other.
IoResult<void> write_stdout(std::string_view bytes);
// Writes the bytes to standard error; failures are ignored, as there is
// nowhere left to report them.
void write_stderr(std::string_view bytes);

// For a process ending at once: from now on nothing more is answered, on
// standard output, standard error or the tool server's channel, so that
// what the killed programs' runs still report never reaches anyone.
void stop_answering();
bool answering_stopped();

// The error that ends a command whose answer could not be written:
// "cannot write to standard output: ...", kind "output", code 1.
CliError answer_write_error(const IoError& error);

// The value on standard output, indented by two blanks, keys in byte order,
// then a line feed.
IoResult<void> print_answer(const nlohmann::json& value);

// A path as answers show it: a leading "./" dropped ("." alone becomes ""),
// parts that are not UTF-8 replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace zk
