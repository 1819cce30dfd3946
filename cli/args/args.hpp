#pragma once
// The command line of `zentaruko-cli`: its commands and their words, the
// parsed record, the error that ends a command line, and the reading and
// checking of the whole line before anything runs.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ops/edit/edit.hpp"

namespace zk {

enum class Command : std::uint8_t {
    Convert, Compress, Strip, Merge, Zip, Extract, Run, Pdf, Video, Audio, Image, Metadata,
    Ops, Inspect, Mcp, Tools, Notices, Help, Version,
};

inline constexpr std::size_t COMMAND_COUNT = 19;

struct CliError {
    std::string message;
    std::string kind;  // "usage", "no_input", "output"
    int code = 2;

    static CliError usage(std::string message) { return {std::move(message), "usage", 2}; }
    bool operator==(const CliError&) const = default;
};

struct CliArgs;

// What carries out a command line: its exit code, or the error that ends it.
using CommandOutcome = std::expected<int, CliError>;
using CommandHandler = CommandOutcome (*)(const CliArgs&);

// The handlers a program carries, one per kind of command. The program file
// fills only the light ones and hands every other command to the work module.
struct CommandHandlers {
    CommandHandler help = nullptr;
    CommandHandler version = nullptr;
    CommandHandler list_operations = nullptr;
    CommandHandler make_files = nullptr;  // the batch runs every command that makes files
    CommandHandler inspect = nullptr;
    CommandHandler list_tools = nullptr;
    CommandHandler notices = nullptr;
    CommandHandler serve_mcp = nullptr;
};

// One command of the command line: its name, the other words that call it,
// what carries it out, what its sub-word must be when it takes one before
// its files, and its help text. The rows stand in command_table.cpp.
struct CommandRow {
    Command command;
    std::string_view name;
    std::array<std::string_view, 2> aliases{};  // empty ones unused
    CommandHandler CommandHandlers::*handler = nullptr;
    std::string_view sub_word_needs{};  // empty: no sub-word
    std::string_view help{};            // empty: the usage text
};

const CommandRow& command_row(Command command);

// Byte for byte, letter case included; aliases give their command.
std::optional<Command> command_of_word(std::string_view word);
// The lower-case name messages use: "convert", "strip" (also for
// "strip-metadata"), "extract" (also for "unzip").
std::string_view command_name(Command command);
bool is_making_command(Command command);

// The handler of a command line among HANDLERS: the help's for -h and
// --help, else its command's; null when HANDLERS leave it to another program.
CommandHandler command_handler(const CommandHandlers& handlers, const CliArgs& args);

// One option of an edit command as typed: its name and, unless it is a
// flag, its value.
struct OptionArg {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const OptionArg&) const = default;
};

struct CliArgs {
    Command command = Command::Help;
    bool help = false;  // -h or --help was given
    std::optional<Command> help_topic;
    std::vector<std::string> files;
    std::optional<std::string> sub_word;
    // An edit command's own options after its sub-word, and the PDF page
    // options wherever they stand.
    std::vector<OptionArg> edit_options;
    // The options of `compress`, wherever they stand.
    std::vector<OptionArg> compress_options;
    // The page edit of `merge` and of `pdf pages`, `pdf split` and `pdf
    // merge`: "pages", "split" or "merge".
    std::optional<std::string> page_edit;
    // The edit of `merge`, `pdf`, `compress` and the edit commands, built
    // from their options while the line is checked (`EditOptionRules::build`).
    std::optional<Edit> edit;
    std::optional<std::filesystem::path> out;
    std::optional<std::string> to;
    std::optional<std::filesystem::path> params;
    std::optional<std::uint64_t> jobs;
    bool recursive = false, fail_fast = false, json = false, quiet = false, open_editor = false;

    // Whether the line asks for a help text rather than for its command.
    bool wants_help() const { return command == Command::Help || help; }
};

// What the edit commands' option tables say while the line is read and
// checked. Without a table (empty functions) the edit commands have no
// options of their own and there are no PDF page or compress options.
struct EditOptionRules {
    enum class Value : std::uint8_t { Flag, Text };
    // For the canonical command word ("pdf", "video", "audio", "image",
    // "metadata"), the sub-word and an option name: whether that edit has the
    // option, and whether it takes a value.
    std::function<std::optional<Value>(std::string_view command, std::string_view sub_word, std::string_view name)>
        find;
    // The options of the PDF page edits, which stand anywhere on the line:
    // for a page edit's word ("pages", "split", "merge"), or any of them when
    // empty, whether it has the option NAME and whether that takes a value.
    std::function<std::optional<Value>(std::string_view page_edit, std::string_view name)> page_option;
    // The options of `compress`, which stand anywhere too: whether NAME is
    // one, and whether it takes a value.
    std::function<std::optional<Value>(std::string_view name)> compress_option;
    // The refusal of a page or compress option's value, read as its edit
    // reads it.
    std::function<std::optional<std::string>(const OptionArg& option)> value_fault;
    // Builds `edit` from the page edit's, compress's or the edit command's
    // options; a message ends the command line.
    std::function<std::expected<void, std::string>(CliArgs& args)> build;
};

// Reads and checks the arguments after the program path. The first
// failure is the error; nothing runs before this has succeeded.
std::expected<CliArgs, CliError> read_command_line(std::span<const std::string> args,
                                                   const EditOptionRules& rules = {});

// The value of an option: the inline value of NAME=VALUE, else the next
// argument (consumed whatever it looks like), else "`NAME` needs a value".
std::expected<std::string, std::string> take_option_value(const std::optional<std::string>& inline_value,
                                                          std::span<const std::string>& rest, std::string_view name);

// A decimal number: optional sign, digits with an optional fraction (".5"
// and "5." too), optional exponent; with `words` also inf, infinity and nan
// in any letter case. Nothing else, not even blanks. A number too large for
// a double is infinite.
std::optional<double> parse_decimal(std::string_view text, bool words = false);

// An optional "+" and decimal digits whose value fits T; nothing else.
template <class T>
std::optional<T> parse_whole(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    T value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const T digit = static_cast<T>(c - '0');
        if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
        value = static_cast<T>(value * 10 + digit);
    }
    return value;
}

}  // namespace zk
