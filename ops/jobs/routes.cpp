/*
 * Maps catalogue actions to command-line commands, and finds the action that converts a file to a
 * wanted extension. When there is no such action, the search goes on to work out why, and ends in
 * a message naming the missing program, the formats the file can reach, or the commands that do
 * take it. That last list is built by running the file's other actions through the same
 * action-to-command mapping. Command words for edits come from a table derived from the edit
 * catalogue at compile time, so the two cannot drift apart.
 */
#include "ops/jobs/routes.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/engine/routes.hpp"
#include "ops/edit/edit.hpp"
#include "platform/text.hpp"

namespace zk {

namespace {

// Size of each row in the command-words table; rows carry no length and need no terminator,
// because readers take the length from the catalogue name.
constexpr std::size_t WORDS_MAX = 24;

// Each edit's command words: its name with the parts apart ("video trim").
constexpr auto EDIT_WORDS = [] {
    std::array<std::array<char, WORDS_MAX>, EDIT_COUNT> out{};
    for (std::size_t i = 0; i < EDIT_COUNT; ++i) {
        const std::string_view name = EDIT_CATALOG[i].name;
        // Replaces characters one for one, so "video_trim" becomes "video trim" at the same
        // length.
        for (std::size_t j = 0; j < name.size() && j < WORDS_MAX; ++j) out[i][j] = name[j] == '_' ? ' ' : name[j];
    }
    return out;
}();

// A longer name would be cut off in its row, while edit_words_of would still make a view of the
// full name length and read past the row's end.
static_assert(std::ranges::all_of(EDIT_CATALOG, [](const CatalogEntry& e) { return e.name.size() <= WORDS_MAX; }),
              "every edit name fits its command words");

// The command words of the edit the editor makes, from the edit catalogue.
// Editors with commands of their own are matched before this.
std::optional<std::string_view> edit_words_of(std::string_view editor) {
    // The first entry with this editor wins. The view points into the static table, so a CliRoute
    // can keep it without owning the text.
    for (std::size_t i = 0; i < EDIT_COUNT; ++i)
        if (EDIT_CATALOG[i].editor == editor) return std::string_view(EDIT_WORDS[i].data(), EDIT_CATALOG[i].name.size());
    return std::nullopt;
}

// Files the catalogue has no kind for but a command takes in an option.
struct OptionFile {
    // Compared for equality with what lower_extension returns, so it must be written in that form.
    std::string_view ext;
    std::string_view taken_for;
    std::string_view used_with;
};
constexpr OptionFile OPTION_FILES[] = {
    {"ass", "ASS subtitles", "`video subtitles --file`"},
    {"ssa", "SSA subtitles", "`video subtitles --file`"},
};

// The commands that take the file other than as a conversion, in catalogue
// order, each once.
std::vector<std::string> commands_taking(const std::filesystem::path& path, const ToolInventory& inventory) {
    // Goes through the tools ring before the actions ring, and that order is the order of the
    // commands in the message.
    std::vector<std::string> out;
    for (Ring ring : {Ring::Tools, Ring::Actions})
        for (const Action* action : actions_for_file(path, ring, inventory)) {
            const CliRoute route = cli_route_of_action(*action);
            std::string words;
            switch (route.kind) {
                // A tool action outside the convert ring is reached by its id through the run
                // command.
                case CliRouteKind::Convert: words = fmt::format("run {}", action->id); break;
                case CliRouteKind::Compress: words = "compress"; break;
                case CliRouteKind::Strip: words = "strip"; break;
                case CliRouteKind::Merge: words = "merge"; break;
                case CliRouteKind::Zip: words = "zip"; break;
                case CliRouteKind::Extract: words = "extract"; break;
                case CliRouteKind::Edit: words = std::string(route.edit); break;
                // This continue moves on to the next action, so one without a command adds nothing
                // to the list.
                case CliRouteKind::EditorOnly:
                case CliRouteKind::NoCommand: continue;
            }
            words = fmt::format("`{}`", words);
            // Several actions can share a command, such as two that both open the compress editor;
            // the linear search drops repeats while keeping the order.
            if (std::ranges::find(out, words) == out.end()) out.push_back(std::move(words));
        }
    return out;
}

// Where no conversion starts from the file: what it was taken for and what
// takes it instead.
std::string no_route_message(const std::filesystem::path& path, std::string_view kind_name, std::string_view target,
                             const ToolInventory& inventory) {
    // The option files are tried first, as their answer names the exact option that takes them
    // instead of a general list.
    const std::string ext = lower_extension(path);
    for (const OptionFile& file : OPTION_FILES)
        if (file.ext == ext)
            return fmt::format("{} cannot be converted to {} or any other format; they are used with {}", file.taken_for,
                               quoted_text(target), file.used_with);
    const std::vector<std::string> uses = commands_taking(path, inventory);
    const std::string used_with =
        uses.empty() ? std::string("no command takes them") : fmt::format("they can be used with {}", fmt::join(uses, ", "));
    return fmt::format("{} files cannot be converted to {} or any other format; {}", kind_name, quoted_text(target),
                       used_with);
}

}  // namespace

// An action is a tool run, a file action or an editor, tested in that order.
CliRoute cli_route_of_action(const Action& action) {
    if (action.tool_run()) return {CliRouteKind::Convert, {}};
    if (const auto* file = action.file_action()) {
        switch (file->kind) {
            case FileActionKind::Zip: return {CliRouteKind::Zip, {}};
            case FileActionKind::Extract: return {CliRouteKind::Extract, {}};
            default: return {CliRouteKind::NoCommand, {}};
        }
    }
    // Dereferenced without a check: an action that is neither of the two kinds above must open an
    // editor.
    const std::string_view editor = action.open_editor()->editor;
    if (editor == "compress") return {CliRouteKind::Compress, {}};
    if (editor == "metadata") return {CliRouteKind::Strip, {}};
    if (editor == "merge_pdf") return {CliRouteKind::Merge, {}};
    if (auto words = edit_words_of(editor)) return {CliRouteKind::Edit, *words};
    return {CliRouteKind::EditorOnly, {}};
}

// Looks among the conversions offered for the file first; the steps after that only choose the
// most helpful failure. Their order matters: already in that format, then a missing program, then
// no such route.
std::expected<const Action*, JobFailure> find_conversion(const std::filesystem::path& path, std::string_view target,
                                                         const ToolInventory& inventory) {
    const auto offered = actions_for_file(path, Ring::Convert, inventory);
    // Runs before the same-format check below, so an action that rewrites a file in its own format
    // is still found.
    for (const Action* action : offered) {
        const auto* tool = action->tool_run();
        if (tool && tool->out_ext && extensions_match(*tool->out_ext, target)) return action;
    }
    if (extensions_match(lower_extension(path), target))
        return std::unexpected(error_with_message(FailureKind::Unsupported, fmt::format("it is already {}", quoted_text(target))));

    const InputKind kind = input_kind_of(path);
    const std::string_view kind_name = input_kind_name(kind);
    // Searches the whole catalogue this time, for a conversion that accepts this kind and makes
    // the target but was not among those offered. The first one relying on an outside program
    // gives the MissingConverter answer, which batch_exit_code can turn into 4.
    for (const auto& action : ACTION_CATALOGUE) {
        const auto* tool = action.tool_run();
        if (action.ring != Ring::Convert || !tool || !action.accepts_kind(kind) || !tool->out_ext ||
            !extensions_match(*tool->out_ext, target))
            continue;
        const ToolPlan plan = choose_tool_plan(*tool, inventory.capabilities);
        // A built-in row that does not take this file needs no program that
        // could be installed; naming ourselves as missing would mislead.
        if (plan.tool == ToolKind::Builtin) continue;
        return std::unexpected(error_with_message(
            FailureKind::MissingConverter,
            fmt::format("{} to {} needs {}, which was not found", kind_name, quoted_text(target), tool_display_name(plan.tool))));
    }

    // The target is out of reach, so the message lists the extensions the offered conversions do
    // make.
    std::vector<std::string_view> reachable;
    for (const Action* action : offered)
        if (const auto* tool = action->tool_run(); tool && tool->out_ext) reachable.push_back(*tool->out_ext);
    // An empty list would leave the "can go to" wording with nothing to name, so the message turns
    // to other commands instead.
    if (reachable.empty())
        return std::unexpected(
            error_with_message(FailureKind::Unsupported, no_route_message(path, kind_name, target, inventory)));
    return std::unexpected(error_with_message(
        FailureKind::Unsupported, fmt::format("{} files cannot be converted to {} (this one can go to: {})", kind_name,
                                              quoted_text(target), fmt::join(reachable, ", "))));
}

}  // namespace zk
