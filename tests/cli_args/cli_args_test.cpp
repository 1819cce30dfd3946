// The parsed record behind the answers: what each option leaves in it, the
// page edits and the compress options, the edit commands' own options
// through their table, and mutated command lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cli/args/args.hpp"

namespace {

using namespace zk;
using L = std::vector<std::string>;

// A refused line fails the test here and gives back a default record, so the checks that follow
// still run instead of reading a result that isn't there. Without `rules` the parser gets an empty
// table with no edit, page or compress options.
CliArgs read_ok(const L& args, const EditOptionRules& rules = {}) {
    auto r = read_command_line(args, rules);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? *r : CliArgs{};
}

// The mirror of `read_ok`: an accepted line fails the test and returns "", which also fails the
// caller's comparison with the expected message. `args` must hold a word, since `args.front()`
// labels the failure.
std::string read_error(const L& args, const EditOptionRules& rules = {}) {
    auto r = read_command_line(args, rules);
    EXPECT_FALSE(r) << args.front();
    return r ? "" : r.error().message;
}

// A stand-in for the edit commands' table: `video trim` has --from, --to
// and the flag --fast; `metadata` has --remove; the PDF page edits and
// compress have their options, and `--every` refuses 0, `--max-side` 15.
EditOptionRules trim_rules() {
    EditOptionRules rules;
    // `std::nullopt` means the option is not this edit's own; Text takes a value and Flag stands
    // alone. The lambdas capture nothing, so the table can be returned and copied freely.
    rules.find = [](std::string_view command, std::string_view sub, std::string_view name)
        -> std::optional<EditOptionRules::Value> {
        if (command == "video" && sub == "trim" && (name == "--from" || name == "--to"))
            return EditOptionRules::Value::Text;
        if (command == "video" && sub == "trim" && name == "--fast") return EditOptionRules::Value::Flag;
        // The row is under `change`, although the line tested below, `metadata a.jpg --remove
        // exif/Model`, has no such word.
        if (command == "metadata" && sub == "change" && name == "--remove") return EditOptionRules::Value::Text;
        return std::nullopt;
    };
    // An empty `word` matches every row, for an option whose edit is not yet known, as in
    // `--same-width pdf pages`. The first row with the name then decides, so a name listed under
    // two words must have the same kind in both, as `--same-width` does.
    rules.page_option = [](std::string_view word, std::string_view name) -> std::optional<EditOptionRules::Value> {
        using V = EditOptionRules::Value;
        struct Row {
            std::string_view word, name;
            V value;
        };
        static constexpr Row rows[] = {{"pages", "--pages", V::Text}, {"pages", "--remove", V::Text},
                                       {"pages", "--rotate", V::Text}, {"pages", "--same-width", V::Flag},
                                       {"split", "--ranges", V::Text}, {"split", "--every", V::Text},
                                       {"merge", "--same-width", V::Flag}};
        for (const Row& row : rows)
            if ((word.empty() || row.word == word) && row.name == name) return row.value;
        return std::nullopt;
    };
    // The lookup is by name alone. Whether the command may take the option is for the parser to
    // decide, as the `does not apply to` messages below show.
    rules.compress_option = [](std::string_view name) -> std::optional<EditOptionRules::Value> {
        if (name == "--strong" || name == "--half") return EditOptionRules::Value::Flag;
        if (name == "--target" || name == "--max-side" || name == "--height") return EditOptionRules::Value::Text;
        return std::nullopt;
    };
    // The comparison is with the exact text, so `0` is refused while `2` passes. A flag has no
    // value, and an empty optional equals no string, so it falls through to no fault.
    rules.value_fault = [](const OptionArg& option) -> std::optional<std::string> {
        if (option.name == "--every" && option.value == "0") return "`--every` takes a number of pages, not `0`";
        if (option.name == "--max-side" && option.value == "15")
            return "`--max-side` takes a number of pixels (16 or more), not `15`";
        return std::nullopt;
    };
    return rules;
}

TEST(CliArgs, WhatTheOptionsLeave) {
    // One line covers several reading rules: `..PnG` loses its dots and its capitals, `-o` takes
    // the next word even when it looks like an option, `+3` counts as 3, and after the first `--`
    // both `-c.png` and another `--` are file names.
    CliArgs a = read_ok({"convert", "a.png", "--to=..PnG", "-o", "--json", "-j", "+3", "b.png", "-q", "-r",
                         "--fail-fast", "--", "-c.png", "--"});
    EXPECT_EQ(a.command, Command::Convert);
    EXPECT_EQ(a.to, "png");
    EXPECT_EQ(a.out, std::filesystem::path("--json"));
    EXPECT_FALSE(a.json) << "--json was -o's folder";
    for (const char* o : {"--out", "--output"}) EXPECT_EQ(read_ok({"zip", "a.png", o, "d"}).out, "d") << o;
    EXPECT_EQ(a.jobs, 3u);
    EXPECT_EQ(a.files, (L{"a.png", "b.png", "-c.png", "--"}));
    EXPECT_TRUE(a.quiet && a.recursive && a.fail_fast);

    // A flag given an inline value is still simply set, whatever the value says.
    a = read_ok({"compress", "x.jpg", "--json=yes", "-j", "1", "-j", "5"});
    EXPECT_TRUE(a.json);
    EXPECT_EQ(a.jobs, 5u) << "a repeated option replaces the earlier value";

    // `run` takes its first plain word as the operation, so just the second word is a file.
    a = read_ok({"run", "img.png", "photo.heic"});
    EXPECT_EQ(a.sub_word, "img.png");
    EXPECT_EQ(a.files, L{"photo.heic"});
    // `-V` has already settled the command, so `convert` is left among the files and not read as a
    // command.
    a = read_ok({"-V", "convert"});
    EXPECT_EQ(a.command, Command::Version);
    EXPECT_EQ(a.files, L{"convert"});
    a = read_ok({"mcp", "--json", "--open-editor"});
    EXPECT_TRUE(a.open_editor && a.json);

    // Help: the topic and nothing else is checked.
    EXPECT_EQ(read_ok({"pdf", "-h", "split"}).help_topic, Command::Pdf);
    // The topic goes through the same aliases as a command word, so `unzip` gives Extract, and the
    // stray `-o x` is not refused.
    EXPECT_EQ(read_ok({"help", "unzip", "-o", "x"}).help_topic, Command::Extract);
    // An empty command line is a wish for help without a topic, not an error.
    EXPECT_EQ(read_ok({}).help_topic, std::nullopt);
    EXPECT_TRUE(read_ok({}).wants_help());
    EXPECT_EQ(read_ok({"--", "convert"}).help_topic, Command::Convert);
}

TEST(CliArgs, PageOptionsMoveIntoTheirEdit) {
    const EditOptionRules rules = trim_rules();
    using O = std::vector<OptionArg>;
    // `--same-width` comes before both `pdf` and `pages`, so it has to be held until the edit is
    // known and must keep its place at the head of the list.
    CliArgs a = read_ok({"--same-width", "pdf", "pages", "a.pdf", "--pages", "3,1-2", "--remove=4", "--rotate", "2:90"},
                        rules);
    EXPECT_EQ(a.page_edit, "pages");
    EXPECT_EQ(a.edit_options,
              (O{{"--same-width", std::nullopt}, {"--pages", "3,1-2"}, {"--remove", "4"}, {"--rotate", "2:90"}}))
        << "in the order given, wherever they stand";

    a = read_ok({"pdf", "split", "a.pdf", "--ranges", "1-3", "--every", "2"}, rules);
    EXPECT_EQ(a.page_edit, "split");
    EXPECT_EQ(a.edit_options, (O{{"--ranges", "1-3"}, {"--every", "2"}}));
    EXPECT_EQ(read_error({"pdf", "split", "a.pdf", "--every", "0", "--bogus"}, rules),
              "`--every` takes a number of pages, not `0`")
        << "a page option's value is read where it stands";

    // `merge` is a command of its own but is recorded as a page edit, with its name in `page_edit`
    // and its inputs in `files`.
    a = read_ok({"merge", "a.pdf", "b.pdf", "--same-width"}, rules);
    EXPECT_EQ(a.page_edit, "merge");
    EXPECT_EQ(a.files, (L{"a.pdf", "b.pdf"}));
    // `organize` is another word for the same edit, and the record holds the one name `pages`.
    EXPECT_EQ(read_ok({"pdf", "organize", "a.pdf"}, rules).page_edit, "pages");
    EXPECT_EQ(read_ok({"merge", "a.pdf", "--params", "p.json"}, rules).params, std::filesystem::path("p.json"));

    // pdf redact is an edit command: a page option is one its table must take.
    a = read_ok({"pdf", "redact", "a.pdf", "--pages", "1"}, rules);
    // `find` has no row for `pdf redact`, so `--pages` is known here through `page_option` alone.
    // It lands in `edit_options` while `page_edit` stays empty.
    EXPECT_FALSE(a.page_edit);
    EXPECT_EQ(a.edit_options, (O{{"--pages", "1"}}));
    // Without the tables there are no page options.
    EXPECT_EQ(read_error({"pdf", "pages", "a.pdf", "--pages", "1"}),
              "unknown option `--pages`; see `zentaruko-cli --help`");
}

TEST(CliArgs, CompressOptionsStandAnywhereForCompressAlone) {
    const EditOptionRules rules = trim_rules();
    using O = std::vector<OptionArg>;
    // Values arrive untouched, with the spaces of ` 2 MB ` and the odd `800pxpx` kept, because
    // `value_fault` finds nothing against them. The second `--strong` is added as its own entry,
    // not merged with the first.
    CliArgs a = read_ok({"--strong", "compress", "x.jpg", "--target", " 2 MB ", "--max-side=800pxpx", "--height",
                         "+720", "--strong=no", "--json"},
                        rules);
    EXPECT_EQ(a.compress_options, (O{{"--strong", std::nullopt},
                                     {"--target", " 2 MB "},
                                     {"--max-side", "800pxpx"},
                                     {"--height", "+720"},
                                     {"--strong", std::nullopt}}))
        << "in the order given; a flag's inline value is dropped";
    EXPECT_TRUE(a.json);
    EXPECT_TRUE(a.edit_options.empty());
    EXPECT_EQ(read_ok({"compress", "x.jpg", "--half=yes"}, rules).compress_options, (O{{"--half", std::nullopt}}));

    // Their values are read where they stand; --half with --max-side goes
    // before every other check, help included.
    EXPECT_EQ(read_error({"compress", "x.jpg", "--max-side", "15", "--bogus"}, rules),
              "`--max-side` takes a number of pixels (16 or more), not `15`");
    EXPECT_EQ(read_error({"compress", "x.jpg", "--target"}, rules), "`--target` needs a value");
    // No command is named and `--help` is present, yet the clash is still what gets reported.
    EXPECT_EQ(read_error({"--half", "--help", "--max-side", "100"}, rules), "`--half` and `--max-side` do not go together");
    // The message names the whole family of compress options, whichever one was given.
    EXPECT_EQ(read_error({"convert", "x.jpg", "--to", "png", "--height", "720"}, rules),
              "`--strong, --target, --max-side, --half and --height` does not apply to `convert`");
    // The command word decides: `run` with a compress operation is still `run`, so the options are
    // refused.
    EXPECT_EQ(read_error({"run", "edit.compress", "x.jpg", "--strong"}, rules),
              "`--strong, --target, --max-side, --half and --height` does not apply to `run`");
    EXPECT_TRUE(read_ok({"convert", "--help", "--strong"}, rules).wants_help());
    // Before an edit's sub-word is known, its options are not looked up.
    EXPECT_EQ(read_error({"video", "--height", "720", "trim", "x.mp4"}, rules),
              "`--strong, --target, --max-side, --half and --height` does not apply to `video`");
    // Without the tables there are no compress options.
    EXPECT_EQ(read_error({"compress", "x.jpg", "--strong"}), "unknown option `--strong`; see `zentaruko-cli --help`");
}

TEST(CliArgs, AnEditsOwnOptionWinsOnceTheSubWordIsKnown) {
    const EditOptionRules rules = trim_rules();
    // Once `trim` is read, `--to 90` is the edit's end time and goes to `edit_options`, so `to`,
    // which holds the target format for `convert`, must stay empty.
    CliArgs a = read_ok({"video", "trim", "a.mp4", "--to", "90", "--fast=no", "--from=5", "-q"}, rules);
    EXPECT_EQ(a.edit_options, (std::vector<OptionArg>{{"--to", "90"}, {"--fast", std::nullopt}, {"--from", "5"}}));
    EXPECT_FALSE(a.to);
    EXPECT_TRUE(a.quiet);
    // The same option ahead of `trim` is taken as the general `--to`, which `video` refuses. The
    // order of the words therefore changes the meaning.
    EXPECT_EQ(read_error({"video", "--to", "1:30", "trim", "a.mp4"}, rules), "`--to` does not apply to `video`");
    EXPECT_EQ(read_error({"video", "trim", "a.mp4", "--from"}, rules), "`--from` needs a value");
    EXPECT_EQ(read_error({"video", "trim", "a.mp4", "--to", "9", "--params", "p.json"}, rules),
              "give the parameters as options or in `--params`, not both");
    EXPECT_EQ(read_ok({"metadata", "a.jpg", "--remove", "exif/Model"}, rules).edit_options,
              (std::vector<OptionArg>{{"--remove", "exif/Model"}}));
    // `crop` has no row in `find`, so an option known for `trim` is unknown here.
    EXPECT_EQ(read_error({"video", "crop", "a.mp4", "--from", "1"}, rules),
              "unknown option `--from`; see `zentaruko-cli --help`");

    // The table builds the edit; its message ends the command line.
    EditOptionRules building = rules;
    // `build` sees the record with its options already filled in. A line without options makes it
    // fail, and its text comes back unchanged as the parser's error.
    building.build = [](CliArgs& args) -> std::expected<void, std::string> {
        if (args.edit_options.empty()) return std::unexpected(std::string("`--from`: needs a time"));
        return {};
    };
    EXPECT_EQ(read_error({"video", "trim", "a.mp4"}, building), "`--from`: needs a time");
    EXPECT_TRUE(read_command_line(L{"video", "trim", "a.mp4", "--from", "1"}, building));
}

TEST(CommandWords, EveryWordAndNoOther) {
    const std::pair<const char*, Command> words[] = {
        {"convert", Command::Convert}, {"compress", Command::Compress}, {"strip", Command::Strip},
        {"strip-metadata", Command::Strip}, {"merge", Command::Merge}, {"zip", Command::Zip},
        {"extract", Command::Extract}, {"unzip", Command::Extract}, {"run", Command::Run},
        {"pdf", Command::Pdf}, {"video", Command::Video}, {"audio", Command::Audio}, {"image", Command::Image},
        {"picture", Command::Image}, {"metadata", Command::Metadata}, {"ops", Command::Ops},
        {"list", Command::Ops}, {"inspect", Command::Inspect}, {"info", Command::Inspect}, {"mcp", Command::Mcp},
        {"tools", Command::Tools}, {"notices", Command::Notices}, {"licenses", Command::Notices},
        {"licences", Command::Notices}, {"help", Command::Help}, {"version", Command::Version},
    };
    for (const auto& [word, command] : words) EXPECT_EQ(command_of_word(word), command) << word;
    // Words match exactly: no change of case, no trimming, no underscore for the hyphen. `-h` and
    // `--help` are options and not command words.
    for (const char* other : {"Convert", "convert ", "", "strip_metadata", "licence", "-h", "--help"})
        EXPECT_EQ(command_of_word(other), std::nullopt) << other;
    EXPECT_TRUE(is_making_command(Command::Metadata));
    EXPECT_FALSE(is_making_command(Command::Ops));
}

// A program answers the commands whose handler it carries; -h and --help
// are the help's whatever the command.
TEST(CommandWords, TheTableNamesEachCommandsHandler) {
    // Handlers not named here stay empty. The numbers 10, 11 and the -1 below differ so that each
    // answer shows which handler ran, or that none did.
    const CommandHandlers light{.help = [](const CliArgs&) -> CommandOutcome { return 10; },
                                .version = [](const CliArgs&) -> CommandOutcome { return 11; }};
    const auto handled = [&](const L& line) {
        const CliArgs args = read_ok(line);
        const CommandHandler handler = command_handler(light, args);
        return handler ? *handler(args) : -1;
    };
    EXPECT_EQ(handled({"help"}), 10);
    EXPECT_EQ(handled({"convert", "--help"}), 10);
    EXPECT_EQ(handled({"-V"}), 11);
    EXPECT_EQ(handled({"convert", "a.png", "--to", "jpg"}), -1) << "left to the program that carries it";
    EXPECT_EQ(handled({"inspect", "a.png"}), -1);
    // The cast relies on the commands being numbered from 0 without gaps, and the first check
    // proves that the row at each index belongs to that command. A row out of place would give a
    // command another one's name, help and handler.
    for (std::size_t i = 0; i < COMMAND_COUNT; ++i) {
        const CommandRow& row = command_row(static_cast<Command>(i));
        EXPECT_EQ(row.command, static_cast<Command>(i));
        // The two ways to tell a making command must agree for each row: the predicate, and the
        // handler slot the row points to.
        EXPECT_EQ(is_making_command(row.command), row.handler == &CommandHandlers::make_files) << row.name;
        // Exactly these four commands have no help text of their own; a new command without one
        // fails here.
        EXPECT_EQ(row.help.empty(), row.command == Command::Tools || row.command == Command::Notices ||
                                        row.command == Command::Help || row.command == Command::Version)
            << row.name;
    }
}

// Mutated command lines give a record or a usage error, never a crash; a
// record always satisfies what the checks promise the handlers.
TEST(CliArgs, MutatedCommandLines) {
    const std::vector<L> seeds = {
        {"convert", "a.png", "--to", "jpg", "-o", "out", "-j", "2"},
        {"compress", "a.png", "--target", "50%", "--max-side", "800px", "--strong"},
        {"pdf", "pages", "a.pdf", "--pages", "3,1-2", "--rotate", "2:90", "--same-width"},
        {"pdf", "split", "a.pdf", "--ranges=1-3", "--every", "2", "--json"},
        {"merge", "a.pdf", "b.pdf", "--same-width", "-q"},
        {"video", "trim", "a.mp4", "--from", "5", "--to", "9.5", "--fast"},
        {"image", "annotate", "a.png", "--params", "m.json"},
        {"run", "img.png", "photo.heic", "--fail-fast", "-r"},
        {"help", "pdf"},
        {"-V", "--", "convert", "--json"},
        {"metadata", "a.jpg", "--remove", "exif/Model", "--height", "720"},
        {"ops", "a.png", "*.jpg", "--json"},
    };
    // Words chosen to upset the reading: inline values left empty (`--to=`), options that want a
    // value and may not find one, command words in odd places, and a byte that is not valid UTF-8.
    const L vocabulary = {"--", "-", "-o", "--to", "-j", "--jobs=", "--json", "-h", "--help", "-V", "--target",
                          "--half", "--max-side", "--every", "--pages", "--params", "--open-editor", "help", "pdf",
                          "run", "merge", "--to=", "\xFF", "-r", "--strong"};
    const EditOptionRules rules = trim_rules();
    // The fixed seed and plain `%`, instead of the library's distributions, give the same lines on
    // each run and platform, so a failure can be repeated.
    std::mt19937 rng(7331);
    for (int i = 0; i < 400000; ++i) {
        L args = seeds[rng() % seeds.size()];
        for (int m = 1 + static_cast<int>(rng() % 4); m > 0; --m) {
            // One to four changes are made per line. Drops can empty a short seed such as `help
            // pdf`, so an empty line skips the `%` by zero and goes to case 5, the insertion,
            // which is the one change that needs no word.
            const std::size_t at = args.empty() ? 0 : rng() % args.size();
            switch (args.empty() ? 5 : rng() % 6) {
                case 0: {  // flip a byte
                    std::string& a = args[at];
                    if (!a.empty()) a[rng() % a.size()] = static_cast<char>(rng() % 256);
                    break;
                }
                // The new length runs from 0 to the old one, so a word can become empty or stay
                // whole.
                case 1: args[at].resize(rng() % (args[at].size() + 1)); break;  // cut
                // Inserting an element of the vector into itself is allowed; `insert` must cope
                // with the reference moving.
                case 2: args.insert(args.begin() + static_cast<long>(at), args[at]); break;  // repeat
                case 3: args.erase(args.begin() + static_cast<long>(at)); break;  // drop
                case 4: std::swap(args[at], args[rng() % args.size()]); break;
                // The word goes in front of position `at`, so it comes last only when the line was
                // empty.
                default: args.insert(args.begin() + static_cast<long>(at), vocabulary[rng() % vocabulary.size()]);
            }
        }
        // Odd rounds use the table and even rounds an empty one, so the promises below are tested
        // both with and without edit options.
        auto r = read_command_line(args, i % 2 ? rules : EditOptionRules{});
        if (!r) {
            EXPECT_EQ(r.error().kind, "usage");
            EXPECT_EQ(r.error().code, 2);
            EXPECT_FALSE(r.error().message.empty());
            continue;
        }
        // A help record comes back without the checks on files and options, as `convert --help
        // --strong` does above, so the promises below do not cover it.
        if (r->wants_help()) continue;
        const Command c = r->command;
        // `metadata` is absent on purpose of the check: it is an edit command, but its record has
        // no sub-word.
        const bool sub = c == Command::Run || c == Command::Pdf || c == Command::Video || c == Command::Audio ||
                         c == Command::Image;
        EXPECT_EQ(r->sub_word.has_value(), sub);
        EXPECT_TRUE(!is_making_command(c) || !r->files.empty());
        // This holds both ways: `convert` cannot pass without a format, and `video trim --to 9.5`
        // must not leave one here.
        EXPECT_EQ(r->to.has_value(), c == Command::Convert);
        EXPECT_TRUE(!r->open_editor || c == Command::Mcp);
        // `redact` is the one `pdf` sub-word without a page edit. The comparison needs `sub_word`
        // to be set for `pdf`, which was checked above.
        EXPECT_EQ(r->page_edit.has_value(), (c == Command::Pdf && r->sub_word != "redact") || c == Command::Merge);
        EXPECT_TRUE(r->compress_options.empty() || c == Command::Compress);
    }
}

}  // namespace
