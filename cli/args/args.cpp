#include "cli/args/args.hpp"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "platform/text.hpp"
#include "platform/try.hpp"

namespace zk {

namespace {

std::unexpected<CliError> usage(std::string message) { return std::unexpected(CliError::usage(std::move(message))); }

bool takes_sub_word(Command c) { return !command_row(c).sub_word_needs.empty(); }

// The record as read from the arguments, before the checks.
struct Reading {
    CliArgs args;
    bool command_seen = false;
};

// The general option NAME; false when there is none of that name.
std::expected<bool, CliError> general_option(Reading& r, std::string_view name,
                                             const std::optional<std::string>& inline_value,
                                             std::span<const std::string>& rest) {
    CliArgs& a = r.args;
    const auto value = [&](std::string_view shown) -> std::expected<std::string, CliError> {
        auto v = take_option_value(inline_value, rest, shown);
        if (!v) return usage(std::move(v.error()));
        return std::move(*v);
    };
    const auto count = [&](std::string_view shown, std::string_view what) -> std::expected<std::uint64_t, CliError> {
        auto v = TRY(value(shown));
        auto n = parse_whole<std::uint64_t>(v);
        if (!n || *n == 0) return usage(fmt::format("`{}` takes {}, not `{}`", shown, what, v));
        return *n;
    };

    if (name == "-h" || name == "--help") a.help = true;
    else if (name == "-V" || name == "--version") {
        if (!r.command_seen) {
            a.command = Command::Version;
            r.command_seen = true;
        }
    } else if (name == "-q" || name == "--quiet") a.quiet = true;
    else if (name == "-r" || name == "--recursive") a.recursive = true;
    else if (name == "--fail-fast") a.fail_fast = true;
    else if (name == "--json") a.json = true;
    else if (name == "--open-editor") a.open_editor = true;
    else if (name == "-o" || name == "--out" || name == "--output") {
        auto v = TRY(value("--out"));
        a.out = std::filesystem::path(std::move(v));
    } else if (name == "-j" || name == "--jobs") {
        a.jobs = TRY(count("--jobs", "a number"));
    } else if (name == "--to") {
        auto v = TRY(value(name));
        a.to = typed_extension(v);
    } else if (name == "--params") {
        auto v = TRY(value(name));
        a.params = std::filesystem::path(std::move(v));
    } else {
        return false;
    }
    return true;
}

std::expected<Reading, CliError> parse_args(std::span<const std::string> all, const EditOptionRules& rules) {
    Reading r;
    CliArgs& a = r.args;
    std::span<const std::string> rest = all;
    bool only_files = false;
    while (!rest.empty()) {
        const std::string& arg = rest.front();
        rest = rest.subspan(1);
        if (only_files) {
            a.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            only_files = true;
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            if (r.command_seen) {
                a.files.push_back(arg);
                continue;
            }
            const auto command = command_of_word(arg);
            if (!command) return usage(fmt::format("unknown command `{}`; see `zentaruko-cli --help`", quoted_text(arg)));
            a.command = *command;
            r.command_seen = true;
            continue;
        }

        std::string name = arg;
        std::optional<std::string> inline_value;
        if (arg.starts_with("--")) {
            if (const auto eq = arg.find('=', 2); eq != std::string::npos) {
                name = arg.substr(0, eq);
                inline_value = arg.substr(eq + 1);
            }
        }

        // Once the sub-word is known, an edit's own option wins over a
        // general option of the same name.
        if (rules.find) {
            std::optional<std::string_view> sub;
            if (a.command == Command::Metadata) sub = "change";
            else if (takes_sub_word(a.command) && a.command != Command::Run && !a.files.empty()) sub = a.files.front();
            if (sub) {
                if (const auto kind = rules.find(command_name(a.command), *sub, name)) {
                    if (*kind == EditOptionRules::Value::Flag) {
                        a.edit_options.push_back({name, std::nullopt});
                    } else {
                        auto v = take_option_value(inline_value, rest, name);
                        if (!v) return usage(std::move(v.error()));
                        a.edit_options.push_back({name, std::move(*v)});
                    }
                    continue;
                }
            }
        }

        // The PDF page options and the compress options stand anywhere;
        // their values are read at once.
        const auto standing = [&](EditOptionRules::Value kind,
                                  std::vector<OptionArg>& into) -> std::expected<void, CliError> {
            OptionArg given{name, std::nullopt};
            if (kind == EditOptionRules::Value::Text) {
                auto v = take_option_value(inline_value, rest, name);
                if (!v) return usage(std::move(v.error()));
                given.value = std::move(*v);
                if (rules.value_fault)
                    if (auto fault = rules.value_fault(given)) return usage(std::move(*fault));
            }
            into.push_back(std::move(given));
            return {};
        };
        if (rules.page_option) {
            if (const auto kind = rules.page_option("", name)) {
                TRY(standing(*kind, a.edit_options));
                continue;
            }
        }
        if (rules.compress_option) {
            if (const auto kind = rules.compress_option(name)) {
                TRY(standing(*kind, a.compress_options));
                continue;
            }
        }

        auto known = TRY(general_option(r, name, inline_value, rest));
        if (!known) return usage(fmt::format("unknown option `{}`; see `zentaruko-cli --help`", quoted_text(arg)));
    }
    return r;
}

// The page edit of the line, each page option given one of its own.
std::expected<void, CliError> pdf_page_edit(CliArgs& a, const EditOptionRules& rules) {
    const std::string_view sub = a.command == Command::Merge ? std::string_view("merge") : *a.sub_word;
    std::string_view word, refusal;
    if (sub == "pages" || sub == "organize") {
        word = "pages";
        refusal = "`--ranges` and `--every` are for `pdf split`";
    } else if (sub == "split") {
        word = "split";
        refusal = "`pdf split` takes `--ranges` or `--every`";
    } else if (sub == "merge") {
        word = "merge";
        refusal = "merging takes only `--same-width`";
    } else {
        return usage(fmt::format("no PDF edit `{}`: pages, split, merge or redact", sub));
    }
    for (const OptionArg& given : a.edit_options)
        if (!rules.page_option || !rules.page_option(word, given.name)) return usage(std::string(refusal));
    if (a.params && !a.edit_options.empty()) return usage("give the parameters as options or in `--params`, not both");
    a.page_edit = std::string(word);
    return {};
}

std::expected<void, CliError> check_args(Reading& r, const EditOptionRules& rules) {
    CliArgs& a = r.args;
    const std::string_view name = command_name(a.command);
    const auto not_for = [&](std::string_view options) {
        return usage(fmt::format("`{}` does not apply to `{}`", options, name));
    };

    const auto compress_given = [&](std::string_view option) {
        return std::ranges::any_of(a.compress_options, [&](const OptionArg& o) { return o.name == option; });
    };
    if (compress_given("--half") && compress_given("--max-side"))
        return usage("`--half` and `--max-side` do not go together");

    if (!r.command_seen) a.command = Command::Help;
    if (a.command == Command::Help) {
        if (!a.files.empty()) {
            const auto topic = command_of_word(a.files.front());
            if (!topic)
                return usage(fmt::format("no command `{}`; see `zentaruko-cli --help`", a.files.front()));
            a.help_topic = *topic;
        }
        return {};
    }
    if (a.help) {
        a.help_topic = a.command;
        return {};
    }

    if (takes_sub_word(a.command)) {
        if (a.files.empty()) return usage(fmt::format("`{}` needs {}", name, command_row(a.command).sub_word_needs));
        a.sub_word = a.files.front();
        a.files.erase(a.files.begin());
    }

    const bool pdf_pages = (a.command == Command::Pdf && *a.sub_word != "redact") || a.command == Command::Merge;
    const bool edit_command = a.command == Command::Video || a.command == Command::Audio ||
                              a.command == Command::Image || a.command == Command::Metadata ||
                              a.command == Command::Pdf;
    if (pdf_pages) {
        TRY(pdf_page_edit(a, rules));
        if (rules.build) {
            if (auto built = rules.build(a); !built) return usage(std::move(built.error()));
        }
    } else if (edit_command) {
        if (a.command == Command::Image && *a.sub_word == "annotate" && !a.params)
            return usage(
                "`image annotate` takes its marks as JSON: --params marks.json (see `zentaruko-cli help image`)");
        if (a.params && !a.edit_options.empty())
            return usage("give the parameters as options or in `--params`, not both");
        if (rules.build) {
            if (auto built = rules.build(a); !built) return usage(std::move(built.error()));
        }
    } else if (!a.edit_options.empty() || a.params) {
        return usage(fmt::format("the PDF options and `--params` do not apply to `{}`", name));
    }

    if (a.open_editor && a.command != Command::Mcp) return not_for("--open-editor");
    if (a.to && a.command != Command::Convert) return not_for("--to");
    if (a.command == Command::Compress) {
        if (a.files.empty()) return usage("`compress` needs at least one file");
        if (rules.build) {
            if (auto built = rules.build(a); !built) return usage(std::move(built.error()));
        }
        return {};
    }
    if (!a.compress_options.empty()) return not_for("--strong, --target, --max-side, --half and --height");
    if (!is_making_command(a.command)) {
        if (a.out || a.recursive || a.jobs || a.fail_fast) return not_for("-o, -r, -j and --fail-fast");
        return {};
    }
    if (a.command == Command::Convert && !a.to) return usage("`convert` needs `--to EXT`, for example `--to png`");
    if (a.files.empty()) return usage(fmt::format("`{}` needs at least one file", name));
    return {};
}

}  // namespace

std::expected<std::string, std::string> take_option_value(const std::optional<std::string>& inline_value,
                                                          std::span<const std::string>& rest, std::string_view name) {
    if (inline_value) return *inline_value;
    if (rest.empty()) return std::unexpected(fmt::format("`{}` needs a value", name));
    std::string value = rest.front();
    rest = rest.subspan(1);
    return value;
}

std::optional<double> parse_decimal(std::string_view text, bool words) {
    std::string_view body = text;
    if (body.starts_with('+') || body.starts_with('-')) body.remove_prefix(1);
    if (words) {
        const auto is = [&](std::string_view word) {
            return body.size() == word.size() &&
                   std::equal(body.begin(), body.end(), word.begin(),
                              [](char c, char w) { return ascii_lower(c) == w; });
        };
        const bool negative = text.starts_with('-');
        if (is("inf") || is("infinity"))
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        if (is("nan")) return std::numeric_limits<double>::quiet_NaN();
    }
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
        return i - from;
    };
    std::size_t mantissa = digits();
    if (i < body.size() && body[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    // The grammar is checked; strtod in the C locale reads it, overflow
    // giving infinity and underflow zero.
    static const locale_t c_locale = ::newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    const std::string copy(text);
    return ::strtod_l(copy.c_str(), nullptr, c_locale);
}

std::expected<CliArgs, CliError> read_command_line(std::span<const std::string> args, const EditOptionRules& rules) {
    for (const auto& arg : args)
        if (!is_valid_utf8(arg)) return usage(fmt::format("an argument is not valid text: {}", to_valid_utf8(arg)));
    auto reading = TRY(parse_args(args, rules));
    TRY(check_args(reading, rules));
    return std::move(reading.args);
}

}  // namespace zk
