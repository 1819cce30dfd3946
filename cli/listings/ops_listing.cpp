/*
 * Finds the operations that can be offered, describes them as JSON and prints them.
 * operations_listed makes the choice, operations_for_files turns each choice into an entry through
 * operation_command_lines, and command_of supplies the command with its paths quoted by
 * shell_word. print_operations then writes that JSON or the table operations_text makes of it. The
 * table is read back from the JSON alone, so a key renamed in the builders must be renamed in
 * operations_text too.
 */
#include <array>
#include <utility>

#include <fmt/format.h>

#include "cli/args/args.hpp"
#include "cli/common/answer.hpp"
#include "cli/listings/listings.hpp"
#include "ops/jobs/routes.hpp"
#include "core/engine/routes.hpp"
#include "platform/text.hpp"

namespace zk {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Options appended to an edit command's line, so that it shows what to give.
constexpr std::array<Pair, 21> COMMAND_EXAMPLES{{
    {"pdf pages", " --pages LIST"},
    {"pdf redact", " --area X,Y,W,H@PAGES"},
    {"video trim", " --from T --to T"},
    {"audio trim", " --from T --to T"},
    {"video crop", " --area X,Y,W,H"},
    {"image crop", " --area X,Y,W,H"},
    {"image redact", " --area X,Y,W,H"},
    {"video speed", " --factor 1.5"},
    {"video split", " --at T,T"},
    {"audio bleep", " --at FROM-TO"},
    {"audio channels", " --mono"},
    {"video frames", " --every T"},
    {"video redact", " --area X,Y,W,H@FROM-TO"},
    {"video resize", " --height 720"},
    {"video subtitles", " --file SUBTITLES"},
    {"image adjust", " --exposure 0.5"},
    {"image frame", " --gradient 1"},
    {"image resize", " --width 1200"},
    {"image annotate", " --params marks.json"},
    {"audio fade", " --fade-in T --fade-out T"},
    {"audio bitrate", " --kbps 128"},
}};

// The first matching row wins. Without a match the caller's own view comes back, so its text must
// outlive the result.
std::string_view looked_up(std::span<const Pair> table, std::string_view key, std::string_view otherwise) {
    for (const auto& [k, v] : table)
        if (k == key) return v;
    return otherwise;
}

// Each enumerator returns inside the switch; the last line only gives a value outside them a
// defined result.
std::string_view ring_word(Ring ring) {
    switch (ring) {
        case Ring::Convert: return "convert";
        case Ring::Tools: return "tools";
        case Ring::Actions: return "actions";
    }
    return "actions";
}

std::string_view files_word(EditorFiles count) {
    switch (count) {
        case EditorFiles::ExactlyOne: return "one";
        case EditorFiles::TwoOrMore: return "two or more";
        case EditorFiles::AnyNumber: return "any";
    }
    return "any";
}

// Backslash is left out because a POSIX shell would take it as an escape. Bytes of non-ASCII
// characters fail too, so such names end up in quotes.
bool plain_shell_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '/' || c == ':';
}

// Each path is quoted by itself, so the blanks between words stay separators: `a.jpg` and `my
// cat.jpg` give `a.jpg 'my cat.jpg'`.
std::string files_text(std::span<const fs::path> files) {
    if (files.empty()) return "FILE";
    std::vector<std::string> words;
    for (const auto& f : files) words.push_back(shell_word(f));
    return fmt::format("{}", fmt::join(words, " "));
}

// "zentaruko-cli WORD REST", the word as the command table has it.
std::string command_line(Command command, std::string_view rest) {
    return fmt::format("zentaruko-cli {} {}", command_name(command), rest);
}

// An empty result means NoCommand, and the entry then has no "command" key. Without files the
// lines carry the word FILE in place of paths.
std::optional<std::string> command_of(const Action& action, std::span<const fs::path> files) {
    const std::string f = files_text(files);
    const CliRoute route = cli_route_of_action(action);
    switch (route.kind) {
        case CliRouteKind::Convert: {
            const ToolRun* tool = action.tool_run();
            // `convert --to` can state nothing but the extension, so an action with a suffix,
            // without an out_ext or from another ring goes through `run` with its id. The pointer
            // is used unchecked, so a Convert-ring action on this route must have a tool run.
            if (action.ring == Ring::Convert && tool->out_ext && tool->suffix.empty())
                return fmt::format("{} --to {}", command_line(Command::Convert, f), *tool->out_ext);
            return command_line(Command::Run, fmt::format("{} {}", action.id, f));
        }
        case CliRouteKind::Compress: return command_line(Command::Compress, f);
        case CliRouteKind::Strip: return command_line(Command::Strip, f);
        case CliRouteKind::Merge: return command_line(Command::Merge, f);
        case CliRouteKind::Zip: return command_line(Command::Zip, f);
        case CliRouteKind::Extract: return command_line(Command::Extract, f);
        case CliRouteKind::Edit:
            // The same words serve as command and as lookup key: "audio bitrate" with `a.mp3`
            // gives `zentaruko-cli audio bitrate a.mp3 --kbps 128`. The examples bring their own
            // leading blank, so none stands in the format.
            return fmt::format("zentaruko-cli {} {}{}", route.edit, f, looked_up(COMMAND_EXAMPLES, route.edit, ""));
        case CliRouteKind::EditorOnly: return fmt::format("zentaruko edit {} {}", action.open_editor()->editor, f);
        case CliRouteKind::NoCommand: break;
    }
    return std::nullopt;
}

}  // namespace

std::string shell_word(const fs::path& path) {
    std::string text = to_valid_utf8(path.native());
    // Comes before the check for plain characters, so `-a.jpg` becomes `./-a.jpg` and still needs
    // no quotes.
    if (text.starts_with('-')) text.insert(0, "./");
    // all_of is true for an empty text, hence the separate test: an empty path must come out as
    // `''`, or the word would vanish from the command line.
    if (!text.empty() && std::ranges::all_of(text, plain_shell_char)) return text;
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // written and a new one opened: `it's.jpg` becomes `'it'\''s.jpg'`.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::string operation_name(const Action& action) {
    if (action.label) return fmt::format("Convert to {}", *action.label);
    return std::string(action.title.empty() ? action.id : action.title);
}

// The entries hold pointers, not copies, so the loop over the catalogue must bind by reference for
// `&action` to stay valid. With files, `available` is just set to true; operations_for_files reads
// it only when with_kinds is set.
std::vector<ListedOperation> operations_listed(std::span<const fs::path> files, const ToolInventory& tools) {
    std::vector<ListedOperation> listed;
    if (!files.empty()) {
        for (Ring ring : {Ring::Convert, Ring::Tools, Ring::Actions})
            for (const Action* action : applicable_actions(ring, files, tools))
                if (cli_route_of_action(*action).kind != CliRouteKind::NoCommand) listed.push_back({action, false, true});
        return listed;
    }
    for (const Action& action : ACTION_CATALOGUE) {
        if (cli_route_of_action(action).kind == CliRouteKind::NoCommand) continue;
        const ToolRun* tool = action.tool_run();
        listed.push_back({&action, true, (tool && tool->tool == ToolKind::Builtin) || tools_present(action, tools)});
    }
    return listed;
}

json operation_command_lines(const Action& action, std::span<const fs::path> files) {
    json entry;
    entry["id"] = action.id;
    entry["name"] = operation_name(action);
    entry["ring"] = ring_word(action.ring);
    entry["interactive"] = cli_route_of_action(action).kind == CliRouteKind::EditorOnly;
    if (auto command = command_of(action, files)) entry["command"] = std::move(*command);
    if (const ToolRun* tool = action.tool_run(); tool && tool->out_ext) entry["output"] = *tool->out_ext;
    if (const OpenEditor* editor = action.open_editor()) entry["files"] = files_word(editor->file_count);
    return entry;
}

// Entries keep the order of operations_listed. "accepts" and "available" appear only without
// files, "files" only with them.
json operations_for_files(std::span<const fs::path> files, const ToolInventory& tools) {
    json operations = json::array();
    for (const ListedOperation& listed : operations_listed(files, tools)) {
        json entry = operation_command_lines(*listed.action, files);
        if (listed.with_kinds) {
            json accepts = json::array();
            for (InputKind kind : listed.action->accepts) accepts.push_back(input_kind_name(kind));
            entry["accepts"] = std::move(accepts);
            entry["available"] = listed.available;
        }
        operations.push_back(std::move(entry));
    }
    if (files.empty()) return json{{"operations", std::move(operations)}};
    json names = json::array();
    for (const auto& f : files) names.push_back(to_valid_utf8(f.native()));
    return json{{"files", std::move(names)}, {"operations", std::move(operations)}};
}

std::string operations_text(const json& answer) {
    const auto it = answer.find("operations");
    // A missing, wrongly typed or empty list ends here, so the code below has at least one entry
    // to lay out.
    if (it == answer.end() || !it->is_array() || it->empty())
        return "Nothing can be done with these files together.\n";
    // A missing key or a value that is not a string reads as empty text instead of throwing, which
    // matters for "command", as it may be absent.
    const auto text_of = [](const json& entry, const char* key) {
        const auto v = entry.find(key);
        return v != entry.end() && v->is_string() ? v->get<std::string>() : std::string();
    };
    // The first pass finds the column widths, the second writes the rows. With the ids `act.zip`
    // (7) and `edit.merge_pdf` (14), w1 is 14 and the shorter id is padded by 7 blanks.
    std::size_t w1 = 0, w2 = 0;
    for (const auto& entry : *it) {
        w1 = std::max(w1, text_of(entry, "id").size());
        w2 = std::max(w2, text_of(entry, "name").size());
    }
    std::string out;
    for (const auto& entry : *it) {
        std::string third;
        // An entry with "accepts" shows its kinds in the third column, and its command is then not
        // shown.
        if (const auto accepts = entry.find("accepts"); accepts != entry.end() && accepts->is_array()) {
            std::vector<std::string> names;
            for (const auto& k : *accepts) names.push_back(k.is_string() ? k.get<std::string>() : k.dump());
            third = fmt::format("{}", fmt::join(names, ", "));
        } else {
            third = text_of(entry, "command");
            if (entry.value("interactive", false)) third += " (opens the app)";
        }
        // Each `{:<{}}` takes its value first and its width next, so the arguments must keep this
        // order.
        std::string line = fmt::format("{:<{}}  {:<{}}  {}", text_of(entry, "id"), w1, text_of(entry, "name"), w2, third);
        // Only an explicit false adds the note; entries made for given files have no such key and
        // stay without it.
        if (const auto available = entry.find("available"); available != entry.end() && *available == false)
            line += "  (needs a converter not found here)";
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        out += line + "\n";
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    // Trailing line ends were stripped just above, so the text closes with exactly one.
    return out + "\n";
}

// Both branches hand the outcome of the write back to the caller, so a failed write is not lost
// here.
IoResult<void> print_operations(bool as_json, const json& answer) {
    return as_json ? print_answer(answer) : write_stdout(operations_text(answer));
}

}  // namespace zk
