/*
 * Builds the JSON that describes operations and file facts. operations_for_files has two ways in:
 * with files it asks applicable_actions ring by ring, without files it walks the whole
 * ACTION_CATALOGUE. Either way it drops actions whose route is NoCommand and hands the rest to
 * operation_command_lines, which gets the route again, has command_of write the command line and
 * leaves out keys that do not apply. facts_json stands apart and uses only the facts it is given.
 * The only shared data are the constant tables, so calls need no order.
 */
#include "cli/listings/listings.hpp"

#include <array>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "cli/routes/cli_routes.hpp"
#include "core/engine/routes.hpp"
#include "platform/text.hpp"

namespace zk {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Names of the operations without a format label.
constexpr std::array<Pair, 35> OPERATION_NAMES{{
    {"edit.compress", "Compress"},           {"edit.metadata", "Remove metadata"},
    {"edit.crop", "Crop"},                   {"edit.photo", "Adjust the photo"},
    {"edit.annotate", "Annotate"},           {"edit.redact", "Redact"},
    {"edit.background", "Put on a background"}, {"edit.collage", "Collage"},
    {"edit.resize", "Resize"},               {"tool.rotate_cw", "Rotate right"},
    {"edit.trim_video", "Trim"},             {"edit.crop_video", "Crop"},
    {"edit.speed", "Change the speed"},      {"edit.split", "Split into clips"},
    {"tool.pdf_grayscale", "Grayscale"},     {"tool.split_pdf", "Split pages"},
    {"edit.redact_pdf", "Redact"},           {"act.extract", "Extract"},
    {"edit.frames", "Save frames"},          {"edit.redact_video", "Redact"},
    {"edit.join", "Join"},                   {"edit.resize_video", "Resize"},
    {"edit.mute", "Remove the sound"},       {"edit.subtitles", "Draw subtitles"},
    {"edit.normalize", "Even out the loudness"}, {"edit.trim_audio", "Trim"},
    {"edit.bleep", "Bleep"},                 {"edit.channels", "Channels"},
    {"edit.visualizer", "Sound to video"},   {"edit.fade", "Fade in and out"},
    {"edit.bitrate", "Change the bitrate"},  {"tool.denoise", "Reduce noise"},
    {"edit.organize_pdf", "Organize pages"}, {"edit.merge_pdf", "Merge"},
    {"act.zip", "Zip"},
}};

// Example options after an edit command; each begins with a blank.
constexpr std::array<Pair, 21> COMMAND_EXAMPLES{{
    {"pdf pages", " --pages LIST"},          {"pdf redact", " --area X,Y,W,H@PAGES"},
    {"video trim", " --from T --to T"},      {"audio trim", " --from T --to T"},
    {"video crop", " --area X,Y,W,H"},       {"image crop", " --area X,Y,W,H"},
    {"image redact", " --area X,Y,W,H"},     {"video speed", " --factor 1.5"},
    {"video split", " --at T,T"},            {"audio bleep", " --at FROM-TO"},
    {"audio channels", " --mono"},           {"video frames", " --every T"},
    {"video redact", " --area X,Y,W,H@FROM-TO"}, {"video resize", " --height 720"},
    {"video subtitles", " --file SUBTITLES"}, {"image adjust", " --exposure 0.5"},
    {"image frame", " --gradient 1"},        {"image resize", " --width 1200"},
    {"image annotate", " --params marks.json"}, {"audio fade", " --fade-in T --fade-out T"},
    {"audio bitrate", " --kbps 128"},
}};

// Scans from the front, so the first of two equal keys would win. The result may be `otherwise`
// itself, so the text behind that argument has to outlive the use of the result.
std::string_view lookup(std::span<const Pair> table, std::string_view key, std::string_view otherwise) {
    for (const auto& [k, v] : table)
        if (k == key) return v;
    return otherwise;
}

// Actions leaves the switch by `break`, so the final return serves it and also any value outside
// the enumerators. With no `default`, a compiler can still warn when a new ring is not handled.
std::string_view ring_word(Ring ring) {
    switch (ring) {
        case Ring::Convert: return "convert";
        case Ring::Tools: return "tools";
        case Ring::Actions: break;
    }
    return "actions";
}

std::string_view file_count_word(EditorFiles count) {
    switch (count) {
        case EditorFiles::ExactlyOne: return "one";
        case EditorFiles::TwoOrMore: return "two or more";
        case EditorFiles::AnyNumber: break;
    }
    return "any";
}

// Backslash and colon count as plain, so `C:\pics\a.jpg` stays unquoted. A blank or any byte of a
// non-ASCII character does not, and makes file_text quote the path.
bool plain_path_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '/' || c == '\\' || c == ':';
}

// The files as a command line shows them: plain, or in double quotes when
// any character is not one of the plain ones.
std::string file_text(std::span<const fs::path> files) {
    // The listing without files passes an empty span, and its command lines then show FILE where a
    // name belongs.
    if (files.empty()) return "FILE";
    std::string out;
    for (const fs::path& file : files) {
        const std::string text = to_valid_utf8(file.native());
        if (!out.empty()) out += ' ';
        // One character that is not plain is enough to quote the whole path: `a.jpg` and `my
        // cat.jpg` become `a.jpg "my cat.jpg"`.
        bool plain = true;
        for (char c : text) plain = plain && plain_path_char(c);
        out += plain ? text : "\"" + text + "\"";
    }
    return out;
}

// `files` is the finished text from file_text and is inserted as it stands. No value means the
// action has no command line, and the caller then omits the key.
std::optional<std::string> command_of(const Action& action, const CliRoute& route, const std::string& files) {
    switch (route.kind) {
        case CliRouteKind::Convert: {
            const ToolRun* tool = action.tool_run();
            // The short form can name only a target extension, so an action outside the Convert
            // ring, without an out_ext or with a suffix is run by its id instead. With out_ext
            // `png` and no suffix, `a.jpg` gives `zentaruko-cli convert a.jpg --to png`.
            if (action.ring == Ring::Convert && tool->out_ext && tool->suffix.empty())
                return fmt::format("zentaruko-cli convert {} --to {}", files, *tool->out_ext);
            return fmt::format("zentaruko-cli run {} {}", action.id, files);
        }
        case CliRouteKind::Compress: return "zentaruko-cli compress " + files;
        case CliRouteKind::Strip: return "zentaruko-cli strip " + files;
        case CliRouteKind::Merge: return "zentaruko-cli merge " + files;
        case CliRouteKind::Zip: return "zentaruko-cli zip " + files;
        case CliRouteKind::Extract: return "zentaruko-cli extract " + files;
        // `route.edit` is both the command words and the table key: "video trim" with `a.mp4`
        // gives `zentaruko-cli video trim a.mp4 --from T --to T`. A command without a row gets
        // nothing appended.
        case CliRouteKind::Edit:
            return fmt::format("zentaruko-cli {} {}{}", route.edit, files, lookup(COMMAND_EXAMPLES, route.edit, ""));
        // This line starts `zentaruko`, not `zentaruko-cli`. The action must carry an OpenEditor,
        // because its pointer is used unchecked.
        case CliRouteKind::EditorOnly:
            return fmt::format("zentaruko edit {} {}", action.open_editor()->editor, files);
        case CliRouteKind::NoCommand: break;
    }
    return std::nullopt;
}

// Floats as their own shortest text reads them (595.276, not the digits of
// the widened double).
double float_as_written(float value) {
    // Going through text picks the double nearest to the short decimal. Widening the float 595.276
    // directly would give 595.2760009765625 in the JSON.
    const std::string text = shortest_decimal(value);
    // from_chars leaves its target alone when it fails, so the plainly widened value remains as
    // the fallback.
    double out = value;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

}  // namespace

json operation_command_lines(const Action& action, std::span<const fs::path> files) {
    const CliRoute route = cli_route_of_action(action);
    // A label wins over the table, and an id without a row in OPERATION_NAMES serves as its own
    // name. nlohmann's json keeps its keys sorted, so the order written here does not show in the
    // output.
    json entry = {
        {"id", action.id},
        {"name", action.label ? fmt::format("Convert to {}", *action.label)
                              : std::string(lookup(OPERATION_NAMES, action.id, action.id))},
        {"ring", ring_word(action.ring)},
        {"interactive", route.kind == CliRouteKind::EditorOnly},
    };
    if (auto command = command_of(action, route, file_text(files))) entry["command"] = std::move(*command);
    if (const ToolRun* tool = action.tool_run(); tool && tool->out_ext) entry["output"] = *tool->out_ext;
    if (const OpenEditor* editor = action.open_editor()) entry["files"] = file_count_word(editor->file_count);
    return entry;
}

json operations_for_files(std::span<const fs::path> files, const ToolInventory& inventory) {
    json operations = json::array();
    if (!files.empty()) {
        // This order of rings is the order of the operations in the answer: convert, tools,
        // actions.
        for (Ring ring : {Ring::Convert, Ring::Tools, Ring::Actions})
            for (const Action* action : applicable_actions(ring, files, inventory))
                if (cli_route_of_action(*action).kind != CliRouteKind::NoCommand)
                    operations.push_back(operation_command_lines(*action, files));
        // These are the bare paths, without the quotes that file_text may add for the command
        // lines.
        json texts = json::array();
        for (const fs::path& file : files) texts.push_back(to_valid_utf8(file.native()));
        return {{"files", std::move(texts)}, {"operations", std::move(operations)}};
    }
    for (const Action& action : ACTION_CATALOGUE) {
        if (cli_route_of_action(action).kind == CliRouteKind::NoCommand) continue;
        json entry = operation_command_lines(action, {});
        json accepts = json::array();
        for (InputKind kind : action.accepts) accepts.push_back(input_kind_name(kind));
        entry["accepts"] = std::move(accepts);
        const ToolRun* tool = action.tool_run();
        // A builtin tool counts as available without looking at the inventory; for anything else
        // tools_present decides.
        entry["available"] = (tool && tool->tool == ToolKind::Builtin) || tools_present(action, inventory);
        operations.push_back(std::move(entry));
    }
    return {{"operations", std::move(operations)}};
}

// Only "kind" and "bytes" are always there. The other keys appear when the fact is set or its list
// is not empty, so readers must allow for missing keys.
json facts_json(const FileFacts& facts) {
    json out = {{"kind", facts.kind}, {"bytes", facts.bytes}};
    if (facts.pages) out["pages"] = *facts.pages;
    if (!facts.page_sizes.empty()) {
        json sizes = json::array();
        for (const auto& [w, h] : facts.page_sizes)
            sizes.push_back(json::array({float_as_written(w), float_as_written(h)}));
        out["page_sizes"] = std::move(sizes);
    }
    if (facts.size) out["size"] = json::array({facts.size->first, facts.size->second});
    if (facts.duration) out["duration"] = *facts.duration;
    // The test is whether the optional holds a value, not what it holds, so a known `false` is
    // still written.
    if (facts.has_audio) out["has_audio"] = *facts.has_audio;
    if (!facts.fields.empty()) {
        json fields = json::array();
        for (const FactField& field : facts.fields)
            fields.push_back({{"editable", field.editable}, {"name", field.name}, {"value", field.value}});
        out["fields"] = std::move(fields);
    }
    return out;
}

}  // namespace zk
