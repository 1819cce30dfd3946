// The parsed record behind the answers: what each option leaves in it, the
// page edits, the edit commands' own options through their table, the two
// compress value readers, and mutated command lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cli/args/args.hpp"

namespace {

using namespace zk;
using L = std::vector<std::string>;

CliArgs read_ok(const L& args, const EditOptionRules& rules = {}) {
    auto r = read_command_line(args, rules);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? *r : CliArgs{};
}

std::string read_error(const L& args, const EditOptionRules& rules = {}) {
    auto r = read_command_line(args, rules);
    EXPECT_FALSE(r) << args.front();
    return r ? "" : r.error().message;
}

// A stand-in for the edit commands' table: `video trim` has --from, --to
// and the flag --fast; `metadata` has --remove.
EditOptionRules trim_rules() {
    EditOptionRules rules;
    rules.find = [](std::string_view command, std::string_view sub, std::string_view name)
        -> std::optional<EditOptionRules::Value> {
        if (command == "video" && sub == "trim" && (name == "--from" || name == "--to"))
            return EditOptionRules::Value::Text;
        if (command == "video" && sub == "trim" && name == "--fast") return EditOptionRules::Value::Flag;
        if (command == "metadata" && sub == "change" && name == "--remove") return EditOptionRules::Value::Text;
        return std::nullopt;
    };
    return rules;
}

TEST(CliArgs, WhatTheOptionsLeave) {
    CliArgs a = read_ok({"convert", "a.png", "--to=..PnG", "-o", "--json", "-j", "+3", "b.png", "-q", "-r",
                         "--fail-fast", "--", "-c.png", "--"});
    EXPECT_EQ(a.command, Command::Convert);
    EXPECT_EQ(a.to, "png");
    EXPECT_EQ(a.out, std::filesystem::path("--json"));
    EXPECT_FALSE(a.json) << "--json was -o's folder";
    EXPECT_EQ(a.jobs, 3u);
    EXPECT_EQ(a.files, (L{"a.png", "b.png", "-c.png", "--"}));
    EXPECT_TRUE(a.quiet && a.recursive && a.fail_fast);

    a = read_ok({"compress", "x.jpg", "--target", " 2 MB ", "--max-side", "800pxpx", "--height", "+720", "--strong",
                 "--json=yes", "-j", "1", "-j", "5"});
    EXPECT_EQ(a.target, (CompressTarget{CompressTarget::Unit::Megabytes, 2}));
    EXPECT_EQ(a.longest_side, (LongestSide{false, 800}));
    EXPECT_EQ(a.video_height, 720u);
    EXPECT_TRUE(a.strong && a.json);
    EXPECT_EQ(a.jobs, 5u) << "a repeated option replaces the earlier value";
    EXPECT_EQ(read_ok({"compress", "x.jpg", "--half"}).longest_side, (LongestSide{true, 0}));

    a = read_ok({"run", "img.png", "photo.heic"});
    EXPECT_EQ(a.sub_word, "img.png");
    EXPECT_EQ(a.files, L{"photo.heic"});
    a = read_ok({"-V", "convert"});
    EXPECT_EQ(a.command, Command::Version);
    EXPECT_EQ(a.files, L{"convert"});
    a = read_ok({"mcp", "--json", "--open-editor"});
    EXPECT_TRUE(a.open_editor && a.json);

    // Help: the topic and nothing else is checked.
    EXPECT_EQ(read_ok({"pdf", "-h", "split"}).help_topic, Command::Pdf);
    EXPECT_EQ(read_ok({"help", "unzip", "-o", "x"}).help_topic, Command::Extract);
    EXPECT_EQ(read_ok({}).help_topic, std::nullopt);
    EXPECT_TRUE(read_ok({}).wants_help());
    EXPECT_EQ(read_ok({"--", "convert"}).help_topic, Command::Convert);
}

TEST(CliArgs, PageOptionsMoveIntoTheirEdit) {
    CliArgs a = read_ok({"pdf", "pages", "a.pdf", "--pages", "3,1-2", "--remove", "4", "--rotate", "2:90", "--same-width"});
    ASSERT_TRUE(a.pdf_edit);
    EXPECT_EQ(a.pdf_edit->kind, PdfPageEdit::Kind::Pages);
    EXPECT_EQ(a.pdf_edit->options.pages, "3,1-2");
    EXPECT_EQ(a.pdf_edit->options.remove, "4");
    EXPECT_EQ(a.pdf_edit->options.rotate, "2:90");
    EXPECT_TRUE(a.pdf_edit->options.same_width);
    EXPECT_FALSE(a.pdf.any()) << "moved, not copied";

    a = read_ok({"pdf", "split", "a.pdf", "--ranges", "1-3", "--every", "2"});
    ASSERT_TRUE(a.pdf_edit);
    EXPECT_EQ(a.pdf_edit->kind, PdfPageEdit::Kind::Split);
    EXPECT_EQ(a.pdf_edit->options.ranges, "1-3");
    EXPECT_EQ(a.pdf_edit->options.every, 2u);

    a = read_ok({"merge", "a.pdf", "b.pdf", "--same-width"});
    ASSERT_TRUE(a.pdf_edit);
    EXPECT_EQ(a.pdf_edit->kind, PdfPageEdit::Kind::Merge);
    EXPECT_EQ(a.files, (L{"a.pdf", "b.pdf"}));
    EXPECT_EQ(read_ok({"pdf", "organize", "a.pdf"}).pdf_edit->kind, PdfPageEdit::Kind::Pages);
    EXPECT_EQ(read_ok({"merge", "a.pdf", "--params", "p.json"}).params, std::filesystem::path("p.json"));

    // pdf redact is an edit command: the page options are not its business.
    a = read_ok({"pdf", "redact", "a.pdf", "--pages", "1"});
    EXPECT_FALSE(a.pdf_edit);
}

TEST(CliArgs, AnEditsOwnOptionWinsOnceTheSubWordIsKnown) {
    const EditOptionRules rules = trim_rules();
    CliArgs a = read_ok({"video", "trim", "a.mp4", "--to", "90", "--fast=no", "--from=5", "-q"}, rules);
    EXPECT_EQ(a.edit_options, (std::vector<OptionArg>{{"--to", "90"}, {"--fast", std::nullopt}, {"--from", "5"}}));
    EXPECT_FALSE(a.to);
    EXPECT_TRUE(a.quiet);
    EXPECT_EQ(read_error({"video", "--to", "1:30", "trim", "a.mp4"}, rules), "`--to` does not apply to `video`");
    EXPECT_EQ(read_error({"video", "trim", "a.mp4", "--from"}, rules), "`--from` needs a value");
    EXPECT_EQ(read_error({"video", "trim", "a.mp4", "--to", "9", "--params", "p.json"}, rules),
              "give the parameters as options or in `--params`, not both");
    EXPECT_EQ(read_ok({"metadata", "a.jpg", "--remove", "exif/Model"}, rules).edit_options,
              (std::vector<OptionArg>{{"--remove", "exif/Model"}}));
    EXPECT_EQ(read_error({"video", "crop", "a.mp4", "--from", "1"}, rules),
              "unknown option `--from`; see `zentaruko-cli --help`");

    // The table builds the edit; its message ends the command line.
    EditOptionRules building = rules;
    building.build = [](CliArgs& args) -> std::expected<void, std::string> {
        if (args.edit_options.empty()) return std::unexpected(std::string("`--from`: needs a time"));
        return {};
    };
    EXPECT_EQ(read_error({"video", "trim", "a.mp4"}, building), "`--from`: needs a time");
    EXPECT_TRUE(read_command_line(L{"video", "trim", "a.mp4", "--from", "1"}, building));
}

TEST(CompressValues, TargetAndPixels) {
    using U = CompressTarget::Unit;
    struct Good {
        const char* text;
        CompressTarget want;
    };
    const Good good[] = {
        {"50%", {U::Percent, 50}},     {" 2 MB ", {U::Megabytes, 2}},     {"500kb", {U::Megabytes, 0.5}},
        {"500K", {U::Megabytes, 0.5}}, {"1.5g", {U::Megabytes, 1500}},    {"2GB", {U::Megabytes, 2000}},
        {"3m", {U::Megabytes, 3}},     {"+.5mb", {U::Megabytes, 0.5}},    {"1e3kb", {U::Megabytes, 1}},
        {"99.9%", {U::Percent, 99.9}}, {"\t7 5 %\xE2\x80\x83", {U::Percent, 75}},
    };
    for (const auto& g : good) {
        auto r = parse_target_option(g.text);
        ASSERT_TRUE(r) << g.text;
        EXPECT_EQ(*r, g.want) << g.text;
    }
    for (const char* bad : {"3", "100%", "0%", "-5mb", "0mb", "mb", "%", "2b", "2 tb", "inf mb", "nanmb", "1e400mb",
                            "1e308g", "5mb%", "2,5mb", "0x10mb", "1e-400mb", ""}) {
        auto r = parse_target_option(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), "`--target` takes a share such as `50%` or a size such as `2MB`, not `" + std::string(bad) + "`");
    }

    struct Pixels {
        const char* text;
        std::optional<std::uint32_t> want;
    };
    const Pixels pixels[] = {
        {"16", 16},   {"+800", 800},      {"800px", 800},       {"800pxpx", 800}, {"4294967295", 4294967295u},
        {"15", {}},   {"4294967296", {}}, {"px", {}},           {" 800", {}},     {"800 px", {}},
        {"-20", {}},  {"1e3", {}},        {"++20", {}},         {"20PX", {}},
    };
    for (const auto& p : pixels) {
        auto r = parse_pixels_option("--max-side", p.text);
        if (p.want) {
            EXPECT_EQ(r, *p.want) << p.text;
        } else {
            ASSERT_FALSE(r) << p.text;
            EXPECT_EQ(r.error(), "`--max-side` takes a number of pixels (16 or more), not `" + std::string(p.text) + "`");
        }
    }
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
    for (const char* other : {"Convert", "convert ", "", "strip_metadata", "licence", "-h", "--help"})
        EXPECT_EQ(command_of_word(other), std::nullopt) << other;
    EXPECT_TRUE(is_making_command(Command::Metadata));
    EXPECT_FALSE(is_making_command(Command::Ops));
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
    const L vocabulary = {"--", "-", "-o", "--to", "-j", "--jobs=", "--json", "-h", "--help", "-V", "--target",
                          "--half", "--max-side", "--every", "--pages", "--params", "--open-editor", "help", "pdf",
                          "run", "merge", "--to=", "\xFF", "-r", "--strong"};
    const EditOptionRules rules = trim_rules();
    std::mt19937 rng(7331);
    for (int i = 0; i < 400000; ++i) {
        L args = seeds[rng() % seeds.size()];
        for (int m = 1 + static_cast<int>(rng() % 4); m > 0; --m) {
            const std::size_t at = args.empty() ? 0 : rng() % args.size();
            switch (args.empty() ? 5 : rng() % 6) {
                case 0: {  // flip a byte
                    std::string& a = args[at];
                    if (!a.empty()) a[rng() % a.size()] = static_cast<char>(rng() % 256);
                    break;
                }
                case 1: args[at].resize(rng() % (args[at].size() + 1)); break;  // cut
                case 2: args.insert(args.begin() + static_cast<long>(at), args[at]); break;  // repeat
                case 3: args.erase(args.begin() + static_cast<long>(at)); break;  // drop
                case 4: std::swap(args[at], args[rng() % args.size()]); break;
                default: args.insert(args.begin() + static_cast<long>(at), vocabulary[rng() % vocabulary.size()]);
            }
        }
        auto r = read_command_line(args, i % 2 ? rules : EditOptionRules{});
        if (!r) {
            EXPECT_EQ(r.error().kind, "usage");
            EXPECT_EQ(r.error().code, 2);
            EXPECT_FALSE(r.error().message.empty());
            continue;
        }
        if (r->wants_help()) continue;
        const Command c = r->command;
        const bool sub = c == Command::Run || c == Command::Pdf || c == Command::Video || c == Command::Audio ||
                         c == Command::Image;
        EXPECT_EQ(r->sub_word.has_value(), sub);
        EXPECT_TRUE(!is_making_command(c) || !r->files.empty());
        EXPECT_EQ(r->to.has_value(), c == Command::Convert);
        EXPECT_TRUE(!r->open_editor || c == Command::Mcp);
        EXPECT_TRUE(!r->pdf_edit || !r->pdf.any());
    }
}

}  // namespace
