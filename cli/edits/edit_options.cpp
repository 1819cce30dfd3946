/*
 * Derives the options of each edit command from the fields of its parameter record, and turns the
 * options given on a line into a JSON object and then an `Edit`. A field's type picks the option's
 * kind, and its descriptor may change the spelling or the kind. The resulting rows sit in one
 * table built on first use; a command and sub-word find a row, `object_of` fills the JSON from it,
 * and `edit_from_json` judges the result. `edit_option_rules` hands the same lookups to the
 * command-line reader, so recognising an option and reading its value rest on the same rows.
 */
#include "cli/edits/edit_options.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "ops/params/read.hpp"
#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

using nlohmann::json;

struct SubWord {
    std::string_view command;
    std::string_view word;
    std::string_view edit;
};

// The edits with a sub-word, in catalogue order (the order the message of
// an unknown sub-word lists); the command is the edit name's first part.
constexpr std::size_t SUB_WORD_COUNT =
    std::ranges::count_if(EDIT_CATALOG, [](const CatalogEntry& e) { return !e.sub_word.empty(); });

// The command is the part of the edit's name before its first `_`, so `video_trim` with the
// sub-word `trim` gives {video, trim, video_trim}; a name without `_` is taken whole. The array's
// size counts the same entries the loop keeps, so `n` ends exactly at that size.
constexpr std::array<SubWord, SUB_WORD_COUNT> SUB_WORDS = [] {
    std::array<SubWord, SUB_WORD_COUNT> out{};
    std::size_t n = 0;
    for (const CatalogEntry& e : EDIT_CATALOG) {
        if (e.sub_word.empty()) continue;
        out[n++] = {e.name.substr(0, e.name.find('_')), e.sub_word, e.name};
    }
    return out;
}();

// Strips one `std::optional`, so that an optional field gets the same option kind as a plain one.
template <class T>
struct Unwrapped {
    using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
    using type = T;
};

// Gives a vector's element type and `void` for anything else, so the list tests in `kind_of_type`
// simply fail for a field that is no list.
template <class T>
struct ListOf {
    using type = void;
};
template <class T, class A>
struct ListOf<std::vector<T, A>> {
    using type = T;
};

template <class T>
constexpr bool is_text_map = false;
template <class C, class A>
constexpr bool is_text_map<std::map<std::string, std::string, C, A>> = true;

// The `if constexpr` keeps `record_name` from being read on a type that has none, such as the
// `void` of a field that is no list.
template <class R>
constexpr bool record_named(std::string_view name) {
    if constexpr (ParamRecord<R>) return R::record_name == name;
    else return false;
}

// The kind a field's type gives; none for a field the command line leaves
// to `--params` (such as the marks of annotate).
template <class Field>
constexpr std::optional<OptionKind> kind_of_type() {
    using T = typename Unwrapped<Field>::type;
    using Item = typename ListOf<T>::type;
    // The test for bool must come first: bool is also an unsigned integral type and would
    // otherwise become a whole number.
    if constexpr (std::is_same_v<T, bool>) return OptionKind::Flag;
    else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) return OptionKind::WholeNumber;
    else if constexpr (std::is_floating_point_v<T>) return OptionKind::Number;
    else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::filesystem::path> ||
                       WordListEnum<T>)
        return OptionKind::Text;
    else if constexpr (record_named<T>("Area")) return OptionKind::PixelArea;
    else if constexpr (record_named<T>("Size")) return OptionKind::PixelSize;
    else if constexpr (is_text_map<T>) return OptionKind::NamedValue;
    else if constexpr (std::is_floating_point_v<Item>) return OptionKind::TimeList;
    else if constexpr (std::is_same_v<Item, std::string>) return OptionKind::ListItem;
    else if constexpr (record_named<Item>("Span")) return OptionKind::SpanList;
    else if constexpr (record_named<Item>("TimedArea")) return OptionKind::TimedAreaEntry;
    else if constexpr (record_named<Item>("ShapedArea")) return OptionKind::ShapedAreaEntry;
    else if constexpr (record_named<Item>("PageArea")) return OptionKind::PageAreaEntry;
    else return std::nullopt;
}

// The kind of R's field NAME; none when R has no such field or its type
// has no option.
template <class R>
constexpr std::optional<OptionKind> kind_of_field(std::string_view name) {
    std::optional<OptionKind> kind;
    for_each_field<R>([&](const auto& field) {
        if (field.name == name) kind = kind_of_type<typename std::remove_cvref_t<decltype(field)>::Type>();
    });
    return kind;
}

// A field read as seconds must hold a number; the spelling may not change
// what the field holds.
template <std::size_t I = 0>
constexpr bool spellings_fit_their_fields() {
    // Steps through the alternatives of `Edit` by index and stops at EDIT_COUNT, so one
    // ill-fitting spelling in any record breaks the build at the `static_assert` below.
    if constexpr (I == EDIT_COUNT) {
        return true;
    } else {
        using R = std::variant_alternative_t<I, Edit>;
        bool fits = true;
        for_each_field<R>([&](const auto& field) {
            using T = typename std::remove_cvref_t<decltype(field)>::Type;
            constexpr auto typed = kind_of_type<T>();
            const OptionSpelling& o = field.option;
            // An empty `typed` equals no kind, so marking a field that has no option at all fails
            // these tests too.
            if (o.seconds) fits = fits && typed == OptionKind::Number;
            if (o.pages || o.pixels) fits = fits && typed == OptionKind::WholeNumber;
            if (o.inverted || !o.off_name.empty()) fits = fits && typed == OptionKind::Flag;
            // The size field is looked up by name in the same record. A misspelt name finds no
            // kind and fails here, at compile time, where otherwise a size would be written to a
            // field that does not exist.
            if (!o.size_field.empty())
                fits = fits && typed == OptionKind::Number && kind_of_field<R>(o.size_field) == OptionKind::Number;
        });
        return fits && spellings_fit_their_fields<I + 1>();
    }
}

static_assert(spellings_fit_their_fields(),
              "an option read as seconds holds a number, as pages or pixels a whole number, a flag's spelling a "
              "flag, a share and its size field numbers");

// Leads from an edit name known at run time to its record type: it compares the name index by
// index and calls `f` with a `type_identity` of the matching alternative. This needs EDIT_CATALOG
// and the alternatives of `Edit` in the same order. For a name outside the catalogue `f` is not
// called.
template <std::size_t I = 0, class F>
constexpr void with_record_of(std::string_view edit, F&& f) {
    if constexpr (I < EDIT_COUNT) {
        if (EDIT_CATALOG[I].name == edit) f(std::type_identity<std::variant_alternative_t<I, Edit>>{});
        else with_record_of<I + 1>(edit, f);
    }
}

// "--" and the field's name with "_" turned into "-".
std::string option_name_of(std::string_view field) {
    std::string name = "--";
    for (char c : field) name += c == '_' ? '-' : c;
    return name;
}

// Visits the record twice: the first pass gathers the size fields, the second skips them, so a
// size field may stand before or after its share. Fields without a kind get no option, and an
// unknown edit gives an empty list.
std::vector<EditOption> options_of(std::string_view edit) {
    std::vector<EditOption> options;
    with_record_of(edit, [&](auto record) {
        using R = typename decltype(record)::type;
        // A size field is written through its share's option.
        std::vector<std::string_view> size_fields;
        for_each_field<R>([&](const auto& field) {
            if (!field.option.size_field.empty()) size_fields.push_back(field.option.size_field);
        });
        for_each_field<R>([&](const auto& field) {
            using T = typename std::remove_cvref_t<decltype(field)>::Type;
            constexpr auto typed = kind_of_type<T>();
            if constexpr (typed.has_value()) {
                if (std::ranges::find(size_fields, field.name) != size_fields.end()) return;
                const OptionSpelling& o = field.option;
                const std::string name = o.name.empty() ? option_name_of(field.name) : std::string(o.name);
                // A mark in the descriptor outranks the kind of the type, and the first one set
                // wins. A floating-point field marked `seconds` becomes Time, so `1:30` is read as
                // 90 where a plain Number takes no colon form.
                const OptionKind kind = o.seconds            ? OptionKind::Time
                                        : o.pages            ? OptionKind::PageCount
                                        : o.pixels           ? OptionKind::Pixels
                                        : !o.size_field.empty() ? OptionKind::ShareOrSize
                                                             : *typed;
                options.push_back({name, field.name, kind, !o.inverted, o.size_field});
                // The off name is a second option on the same field that writes false. When both
                // are given, the later one stands, because `object_of` overwrites the field.
                if (!o.off_name.empty()) options.push_back({std::string(o.off_name), field.name, OptionKind::Flag, false});
            }
        });
    });
    return options;
}

// The PDF page edits, whose options stand anywhere on the line: `merge`
// and `pdf pages`, `pdf split` and `pdf merge`.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> PAGE_EDITS{{
    {"pages", "pdf_pages"}, {"split", "pdf_split"}, {"merge", "pdf_merge"}}};

// The map's keys and the rows' words are views into constant tables and literals, so they need no
// owner here. The option names are owned strings.
struct Tables {
    std::map<std::string_view, std::vector<EditCommand>> by_command;
    std::vector<EditCommand> page_edits;
};

// Built once, on the first call, and not changed afterwards. The row and option pointers and the
// spans given out by the lookups depend on that: a later insertion could move the rows under them.
const Tables& tables() {
    static const Tables t = [] {
        Tables built;
        for (const auto& row : SUB_WORDS)
            built.by_command[row.command].push_back({row.word, row.edit, options_of(row.edit)});
        for (const auto& [word, edit] : PAGE_EDITS) built.page_edits.push_back({word, edit, options_of(edit)});
        // `compress` has no sub-word, so its single row carries an empty word.
        built.by_command["compress"].push_back({"", "compress", options_of("compress")});
        return built;
    }();
    return t;
}

const EditCommand& compress_row() { return tables().by_command.at("compress").front(); }

// Null when the command has no such word. A command without rows of its own is searched in the
// rows of `metadata`, because `edit_commands_of` falls back to them.
const EditCommand* find_row(std::string_view command, std::string_view sub_word) {
    for (const auto& row : edit_commands_of(command))
        if (row.word == sub_word) return &row;
    return nullptr;
}

const EditOption* find_option(const EditCommand& row, std::string_view name) {
    for (const auto& option : row.options)
        if (option.name == name) return &option;
    return nullptr;
}

// Whether OPTION, if there is one, takes a value.
std::optional<EditOptionRules::Value> value_of(const EditOption* option) {
    // Null becomes none, so the hooks can pass a lookup's result straight in without testing it.
    if (!option) return std::nullopt;
    return option->kind == OptionKind::Flag ? EditOptionRules::Value::Flag : EditOptionRules::Value::Text;
}

// These kinds add one list entry each time the option is given. TimeList and SpanList are not
// among them: one value holds their whole list, and a second use replaces it.
bool is_entry_kind(OptionKind kind) {
    return kind == OptionKind::TimedAreaEntry || kind == OptionKind::ShapedAreaEntry ||
           kind == OptionKind::PageAreaEntry || kind == OptionKind::ListItem;
}

// The page edit WORD, or the first that has the option NAME when WORD is empty.
const EditOption* find_page_option(std::string_view word, std::string_view name) {
    // With an empty word the rows are tried in the order pages, split, merge, so a name that
    // several of them share gives the option of the first.
    for (const auto& row : tables().page_edits) {
        if (!word.empty() && row.word != word) continue;
        if (const EditOption* option = find_option(row, name)) return option;
    }
    return nullptr;
}

// {"edit": NAME, FIELD: VALUE...} from the options given for ROW; absent
// options are left to the record's defaults.
std::expected<json, std::string> object_of(const EditCommand& row, std::string_view shown,
                                           std::span<const OptionArg> options) {
    json object{{"edit", row.edit}};
    for (const auto& given : options) {
        const EditOption* option = find_option(row, given.name);
        if (!option) return std::unexpected(fmt::format("`{}` does not apply to `{}`", given.name, shown));
        // A missing value is read as empty text. A Flag ignores the text, and the other kinds
        // judge it like any other value.
        auto value = TRY(read_option_value(given.name, option->kind, option->flag, given.value.value_or("")));
        const std::string field(option->field);
        if (option->kind == OptionKind::ShareOrSize) {
            // The last one given wins, share or size.
            object.erase(field);
            object.erase(std::string(option->size_field));
            // The value has a single member, and `front` takes its number out: `50%` arrives as
            // {"share": 50} and goes to the option's own field, `2MB` as {"size": 2} and goes to
            // the size field. Both fields were erased just before, so `50%` followed by `2MB`
            // leaves only the size.
            object[value.contains("share") ? field : std::string(option->size_field)] = value.front();
        } else if (is_entry_kind(option->kind)) {
            // The array is made at the first entry, and later ones follow in the order given on
            // the line.
            if (!object.contains(field)) object[field] = json::array();
            object[field].push_back(std::move(value));
        } else if (option->kind == OptionKind::NamedValue) {
            if (!object.contains(field)) object[field] = json::object();
            // Each option brings one member. Different names add up, while `a=1` followed by `a=2`
            // leaves `a` as "2".
            for (auto& [name, text] : value.items()) object[field][name] = std::move(text);
        } else {
            // The remaining kinds hold one value for each field, so a repeated option replaces the
            // earlier value.
            object[field] = std::move(value);
        }
    }
    return object;
}


}  // namespace

// The span looks into the shared table, so nothing is copied and the caller must not expect rows
// of its own.
std::span<const EditCommand> edit_commands_of(std::string_view command) {
    const auto& by_command = tables().by_command;
    const auto it = by_command.find(command);
    if (it != by_command.end() && command != "metadata") return it->second;
    return by_command.at("metadata");
}

std::expected<json, std::string> edit_object_from_options(std::string_view command, std::string_view sub_word,
                                                          std::span<const OptionArg> options) {
    const EditCommand* row = find_row(command, sub_word);
    // The message lists the words the command does have: for `video foo` it begins "no video edit
    // `foo`:" and goes on with the words of the video rows.
    if (!row) {
        std::vector<std::string_view> words;
        for (const auto& r : edit_commands_of(command)) words.push_back(r.word);
        return std::unexpected(fmt::format("no {} edit `{}`: {}", command, quoted_text(sub_word), fmt::join(words, ", ")));
    }
    return object_of(*row, fmt::format("{} {}", command, sub_word), options);
}

// Failures come from two stages. One about a sub-word or a single option already says what it
// concerns and passes unchanged; one from `edit_from_json` gets the command and sub-word put in
// front.
std::expected<Edit, std::string> edit_params_from_options(std::string_view command, std::string_view sub_word,
                                                          std::span<const OptionArg> options) {
    auto object = TRY(edit_object_from_options(command, sub_word, options));
    auto edit = edit_from_json(std::move(object));
    if (!edit) return std::unexpected(fmt::format("`{} {}`: {}", command, sub_word, edit.error()));
    return std::move(*edit);
}

// The hooks capture nothing and reach the rows through `tables()`, so the returned rules can be
// copied and kept freely.
EditOptionRules edit_option_rules() {
    EditOptionRules rules;
    rules.find = [](std::string_view command, std::string_view sub_word,
                    std::string_view name) -> std::optional<EditOptionRules::Value> {
        const EditCommand* row = find_row(command, sub_word);
        return row ? value_of(find_option(*row, name)) : std::nullopt;
    };
    rules.page_option = [](std::string_view word, std::string_view name) {
        return value_of(find_page_option(word, name));
    };
    rules.compress_option = [](std::string_view name) { return value_of(find_option(compress_row(), name)); };
    // This hook is given no command, so it looks for the name among the page edits first and then
    // in `compress`. An unknown name is no fault here and gives none. The value is read only for
    // its message; `build` reads it again for the edit.
    rules.value_fault = [](const OptionArg& given) -> std::optional<std::string> {
        const EditOption* option = find_page_option("", given.name);
        if (!option) option = find_option(compress_row(), given.name);
        if (!option) return std::nullopt;
        auto value = read_option_value(given.name, option->kind, option->flag, given.value.value_or(""));
        if (!value) return std::move(value.error());
        return std::nullopt;
    };
    rules.build = [](CliArgs& args) -> std::expected<void, std::string> {
        // A page edit is settled before the command is looked at, since `page_edit` alone decides
        // which row applies. A word that matches no row leaves `args.edit` as it was.
        if (args.page_edit) {
            for (const auto& row : tables().page_edits) {
                if (row.word != *args.page_edit) continue;
                auto object = TRY(object_of(row, row.word, args.edit_options));
                args.edit = TRY(edit_from_json(std::move(object)));
            }
            return {};
        }
        // Options of `compress` arrive in a list of their own, `compress_options`, while both
        // other paths read `edit_options`.
        if (args.command == Command::Compress) {
            auto object = TRY(object_of(compress_row(), "compress", args.compress_options));
            args.edit = TRY(edit_from_json(std::move(object)));
            return {};
        }
        // Both arms are views: a literal against a std::string would make the
        // conditional a temporary string that dies before the view is read.
        const std::string_view sub_word =
            args.command == Command::Metadata ? std::string_view("change") : std::string_view(*args.sub_word);
        // Commands other than `metadata` must arrive with `args.sub_word` set, since it is
        // dereferenced above.
        args.edit = TRY(edit_params_from_options(command_name(args.command), sub_word, args.edit_options));
        return {};
    };
    return rules;
}

}  // namespace zk
