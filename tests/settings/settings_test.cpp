#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/settings/settings.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view DEFAULT_FILE =
    "version = 2\n"
    "language = \"system\"\n"
    "launch_at_login = true\n"
    "check_updates = true\n"
    "auto_install_updates = false\n"
    "\n"
    "[trigger]\n"
    "mode = \"modifier\"\n"
    "edge = \"left\"\n"
    "hotkey = \"Ctrl+Alt+T\"\n"
    "pin_to_pointer = true\n"
    "\n"
    "[modifiers]\n"
    "convert = \"shift\"\n"
    "tools = \"ctrl\"\n"
    "actions = \"alt\"\n"
    "\n"
    "[output]\n"
    "location = \"next_to_source\"\n"
    "\n"
    "[appearance]\n"
    "theme = \"system\"\n"
    "overlay_style = \"floating\"\n"
    "accent = \"#FFB400\"\n"
    "wheel_scale = 0.85\n"
    "reduce_motion = false\n";

class SettingsFile : public ::testing::Test {
protected:
    void write(std::string_view text) const { test::write_text(path, text); }
    std::string read() const { return test::read_text(path); }

    test::TempDir temp_{"settings"};
    const fs::path root = temp_.path(), path = root / "settings.toml";
};

TEST(SettingsText, DefaultsAreWrittenByteForByteAndReadBack) {
    auto text = serialize_settings(default_settings());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, DEFAULT_FILE);
    auto back = deserialize_settings_text(*text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, default_settings());
    EXPECT_EQ(deserialize_settings_text("version = 2\n"), default_settings());
    Settings empty = default_settings();
    empty.version = 1;
    EXPECT_EQ(deserialize_settings_text(""), empty);
}

TEST(SettingsText, WriterForms) {
    Settings s = default_settings();
    s.output.location = OutputLocation::Folder;
    s.output.folder = fs::path("/home/u/Out \"quoted\" \\ back");
    s.appearance.overlay_style = OverlayStyle::Solid;
    s.trigger.hotkey = "Ctrl+\t";
    for (float scale : {1.0f, 0.75f, 1.5f, 0.85f, 1.1f}) {
        s.appearance.wheel_scale = scale;
        auto text = serialize_settings(s);
        ASSERT_TRUE(text);
        auto back = deserialize_settings_text(*text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, s) << *text;
    }
    s.appearance.wheel_scale = 1.0f;
    auto text = serialize_settings(s);
    EXPECT_NE(text->find("wheel_scale = 1.0\n"), std::string::npos);
    EXPECT_NE(text->find("overlay_style = \"solid\"\n"), std::string::npos);
    EXPECT_NE(text->find("[output]\nlocation = \"folder\"\nfolder = \""), std::string::npos);
    // Plain decimals only, whatever the size; whole values keep their ".0".
    const std::pair<float, std::string_view> scales[] = {
        {1.1f, "1.1"}, {100000.0f, "100000.0"}, {0.00001f, "0.00001"}};
    for (const auto& [scale, written] : scales) {
        s.appearance.wheel_scale = scale;
        auto t = serialize_settings(s);
        EXPECT_NE(t->find(fmt::format("wheel_scale = {}\n", written)), std::string::npos) << *t;
        EXPECT_EQ(deserialize_settings_text(*t)->appearance.wheel_scale, scale);
    }

    s.output.folder = fs::path("/bad\xff");
    EXPECT_EQ(serialize_settings(s).error(), "path contains invalid UTF-8 characters");
}

TEST(SettingsText, AnUpdateKeyInTheFileIsNeitherKeptNorWrittenBack) {
    // Whoever can write the settings must not choose the key that manifests
    // are checked against; files of earlier builds may still name one.
    for (const char* text : {"update_public_key = \"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\"\n",
                             "update_public_key = \"not a key\"\n", "update_public_key = 7\n"}) {
        auto read = deserialize_settings_text(text);
        ASSERT_TRUE(read) << text << read.error();
        Settings expected = default_settings();
        expected.version = 1;
        EXPECT_EQ(*read, expected) << text;
        EXPECT_EQ(serialize_settings(*read)->find("update_public_key"), std::string::npos) << text;
    }
}

TEST(SettingsText, ReadingRules) {
    auto read = [](std::string_view t) { return deserialize_settings_text(t); };
    EXPECT_EQ(read("[appearance]\noverlay_style = \"card\"")->appearance.overlay_style, OverlayStyle::Solid);
    EXPECT_EQ(read("[appearance]\nwheel_scale = 1")->appearance.wheel_scale, 1.0f);
    EXPECT_EQ(read("version = 7")->version, 7u);
    auto mods = read("[modifiers]\nconvert = \"alt\"");
    ASSERT_TRUE(mods);
    EXPECT_EQ(mods->modifiers, (Modifiers{ModifierKey::Alt, ModifierKey::Ctrl, ModifierKey::Alt}));
    auto folder = read("[output]\nlocation = \"folder\"");
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder->output.folder.has_value());
    // Unknown keys and tables are skipped whatever they hold.
    auto extra = read("future = [1, {a = 2}]\n[trigger]\nmode = \"manual\"\nnew = 1\n[plugins.x]\ny = 2\n");
    ASSERT_TRUE(extra) << extra.error();
    EXPECT_EQ(extra->trigger.mode, TriggerMode::Manual);
    EXPECT_EQ(read("[output]\nfolder = '''C:\\literal'''")->output.folder, fs::path("C:\\literal"));
    EXPECT_EQ(read("version = 0")->version, 0u);
    EXPECT_EQ(read("version = 4294967295")->version, 4294967295u);
    // The mark is dropped, and nothing after it.
    auto bom = read("\xEF\xBB\xBFversion = 2\nlanguage = \"de\"\n");
    ASSERT_TRUE(bom) << bom.error();
    EXPECT_EQ(bom->version, 2u);
    EXPECT_EQ(bom->language, LanguageSetting::De);
}

TEST(SettingsText, ReaderMessages) {
    struct Case { std::string_view text; std::string_view message; };
    const Case cases[] = {
        {"language = \"EN\"",
         "TOML parse error at line 1, column 12\n"
         "  |\n"
         "1 | language = \"EN\"\n"
         "  |            ^^^^\n"
         "unknown variant `EN`, expected one of `system`, `en`, `ru`, `tg`, `es`, `de`, `fr`, `it`, `pt`, "
         "`tr`, `ja`, `zh`\n"},
        // Columns and carets count characters, not bytes.
        {"[output]\nfolder = \"\xC3\xA9t\xC3\xA9\"\nlocation = \"d\xC3\xA9sk\"",
         "TOML parse error at line 3, column 12\n"
         "  |\n"
         "3 | location = \"d\xC3\xA9sk\"\n"
         "  |            ^^^^^^\n"
         "unknown variant `d\xC3\xA9sk`, expected `next_to_source` or `folder`\n"},
        {"# \xC3\xA9\xC3\xA9\nversion = \"\xC3\xA9\xC3\xA9\"",
         "TOML parse error at line 2, column 11\n"
         "  |\n"
         "2 | version = \"\xC3\xA9\xC3\xA9\"\n"
         "  |           ^^^^\n"
         "invalid type: string \"\xC3\xA9\xC3\xA9\", expected u32\n"},
        // A value over several lines: the carets run to the end of its first line.
        {"[output]\nfolder = [\"\xC3\xA9\xC3\xA9\",\n  1]",
         "TOML parse error at line 2, column 10\n"
         "  |\n"
         "2 | folder = [\"\xC3\xA9\xC3\xA9\",\n"
         "  |          ^^^^^^\n"
         "invalid type: sequence, expected path string\n"},
        {"version = -1\n", "invalid value: integer `-1`, expected u32\n"},
        {"version = 4294967296", "invalid value: integer `4294967296`, expected u32\n"},
        {"version = 2.0", "invalid type: floating point `2.0`, expected u32\n"},
        {"launch_at_login = \"yes\"", "invalid type: string \"yes\", expected a boolean\n"},
        {"[appearance]\nwheel_scale = \"big\"", "invalid type: string \"big\", expected f32\n"},
        {"[output]\nfolder = 5", "invalid type: integer `5`, expected path string\n"},
        {"[output]\nlocation = \"desk\"", "unknown variant `desk`, expected `next_to_source` or `folder`\n"},
        {"[appearance]\noverlay_style = \"Solid\"",
         "unknown variant `Solid`, expected one of `floating`, `card`, `solid`\n"},
        {"[modifiers]\ntools = \"Shift\"", "unknown variant `Shift`, expected one of `shift`, `ctrl`, `alt`, `cmd`\n"},
        {"trigger = 3", "invalid type: integer `3`, expected struct Trigger\n"},
        {"modifiers = []", "invalid type: sequence, expected struct Modifiers\n"},
        {"output = true", "invalid type: boolean `true`, expected struct Output\n"},
        {"appearance = \"x\"", "invalid type: string \"x\", expected struct Appearance\n"},
    };
    for (const auto& c : cases) {
        auto r = deserialize_settings_text(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_TRUE(r.error().starts_with("TOML parse error at line ")) << r.error();
        EXPECT_TRUE(r.error().ends_with(c.message)) << r.error();
    }
    // Keys and headers too deep for the library are refused in the same form.
    std::string deep_key = "a";
    for (int i = 0; i < 100000; ++i) deep_key += ".a";
    std::string deep_header = "[" + deep_key + "]\n";
    // Strings of every form end where the reader ends them: up to two
    // quotes more close a multi-line string, escapes only in basic ones.
    const std::string hostile[] = {deep_key + " = 1\n", "x = 1\n" + deep_header, "x = {" + deep_key.substr(0, 200) + " = 1}",
                                   std::string(2000, '['),
                                   "t = { s = \"\"\"x\"\"\"\", " + deep_key + " = 1 }\n",
                                   "t = { s = \"\"\"x\"\"\"\"\", " + deep_key + " = 1 }\n",
                                   "t = { s = '''x'''', " + deep_key + " = 1 }\n",
                                   "t = { s = '''x''''', " + deep_key + " = 1 }\n",
                                   "t = { s = \"\"\"a\\\"\"\"\"\"\", " + deep_key + " = 1 }\n",
                                   "t = { s = 'x\\', " + deep_key + " = 1 }\n",
                                   "t = { s = \"x\\\\\", " + deep_key + " = 1 }\n",
                                   "t = { s = \"\", " + deep_key + " = 1 }\n",
                                   "t = { s = \"\"\"\"\"\", " + deep_key + " = 1 }\n"};
    for (const auto& text : hostile) {
        auto r = deserialize_settings_text(text);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("TOML parse error at line ")) << r.error().substr(0, 200);
    }
    EXPECT_TRUE(deserialize_settings_text(deep_header).error().ends_with("keys and tables nest more than 64 levels deep\n"));
    // Dots inside strings and comments are not key parts.
    const std::string dotted_value = "# " + deep_key + "\n[output]\nfolder = \"" + std::string(500, '.') + "\"\n";
    EXPECT_TRUE(deserialize_settings_text(dotted_value)) << "dots in strings and comments";
    EXPECT_TRUE(deserialize_settings_text("[output]\nfolder = \'\'\'" + std::string(500, '.') + "\'\'\'\n"));
    // A lone bracket with a colon: a parse error, never an assertion inside the library.
    EXPECT_TRUE(deserialize_settings_text("[:x]").error().starts_with("TOML parse error at line 1"));

    // Syntax errors carry the reader's own reason under the place.
    auto dup = deserialize_settings_text("version = 2\nversion = 3\n");
    ASSERT_FALSE(dup);
    EXPECT_TRUE(dup.error().starts_with("TOML parse error at line 2, column ")) << dup.error();
    EXPECT_NE(dup.error().find("2 | version = 3\n"), std::string::npos) << dup.error();
}

// Characters beyond ASCII read in strings, quoted keys and comments; outside
// them (where TOML does not allow them) they are refused with the place,
// never handed to the library, whose white-space test is undefined for some.
TEST(SettingsText, CharactersBeyondAsciiReadOrAreRefusedWithThePlace) {
    auto fine = deserialize_settings_text("# Réglages \uFEFE\n\"éx\" = 1\n[output]\nlocation = \"folder\"\n"
                                          "folder = \"/home/é/日本\"\n");
    ASSERT_TRUE(fine) << fine.error();
    EXPECT_EQ(fine->output.folder, fs::path("/home/é/日本"));
    const struct {
        std::string text;
        std::string where;
    } refused[] = {
        {"éx = 1\n", "TOML parse error at line 1, column 1\n"},
        {"version = 2\nключ = 1\n", "TOML parse error at line 2, column 1\n"},
        {"\uFEFE = 1\n", "TOML parse error at line 1, column 1\n"},
        {"[output]\nfolder = \"\"\"a\\\n  é\"\"\"\n", "TOML parse error at line 3, column 3\n"},
    };
    for (const auto& r : refused) {
        auto read = deserialize_settings_text(r.text);
        ASSERT_FALSE(read) << r.text;
        EXPECT_TRUE(read.error().starts_with(r.where)) << read.error();
    }
    EXPECT_NE(deserialize_settings_text("éx = 1\n").error().find("can stand only in a string or a comment"), std::string::npos);
}

TEST(SettingsValidation, Rules) {
    struct Case { std::function<void(Settings&)> change; const char* message; };
    const Case cases[] = {
        {[](Settings&) {}, nullptr},
        {[](Settings& s) { s.modifiers = {ModifierKey::Cmd, ModifierKey::Shift, ModifierKey::Alt}; }, nullptr},
        {[](Settings& s) {
             s.modifiers.tools = ModifierKey::Shift;
             s.appearance.accent = "bad";
         },
         "each ring needs a different modifier key"},
        {[](Settings& s) { s.appearance.accent = "system"; }, nullptr},
        {[](Settings& s) { s.appearance.accent = "#a0b1c2"; }, nullptr},
        {[](Settings& s) { s.appearance.accent = "#12345"; }, "accent must be `system` or look like #RRGGBB"},
        {[](Settings& s) { s.appearance.accent = "1234567"; }, "accent must be `system` or look like #RRGGBB"},
        {[](Settings& s) { s.appearance.accent = "#12345G"; }, "accent must be `system` or look like #RRGGBB"},
        {[](Settings& s) { s.appearance.accent = "System"; }, "accent must be `system` or look like #RRGGBB"},
        {[](Settings& s) { s.appearance.wheel_scale = 0.75f; }, nullptr},
        {[](Settings& s) { s.appearance.wheel_scale = 1.5f; }, nullptr},
        {[](Settings& s) { s.appearance.wheel_scale = 0.74f; }, "wheel size must be between 75% and 150%"},
        {[](Settings& s) { s.appearance.wheel_scale = 1.51f; }, "wheel size must be between 75% and 150%"},
        {[](Settings& s) { s.appearance.wheel_scale = NAN; }, "wheel size must be between 75% and 150%"},
        {[](Settings& s) { s.output.location = OutputLocation::Folder; }, "choose an output folder"},
        {[](Settings& s) {
             s.output.location = OutputLocation::Folder;
             s.output.folder = fs::path();
         },
         nullptr},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Settings s = default_settings();
        cases[i].change(s);
        auto r = validate_settings(s);
        if (cases[i].message == nullptr) {
            EXPECT_TRUE(r) << "case " << i << ": " << r.error().message();
        } else {
            ASSERT_FALSE(r) << "case " << i;
            EXPECT_EQ(r.error().kind, EngineErrorKind::InvalidSettings);
            EXPECT_EQ(r.error().message(), std::string("settings are invalid: ") + cases[i].message);
        }
    }
}

TEST_F(SettingsFile, LoadingAndMigration) {
    auto missing = load_settings(path);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, default_settings());
    EXPECT_FALSE(fs::exists(path)) << "loading never writes";

    const std::string old_file = "version = 1\n[trigger]\nmode = \"drag_start\"\n[appearance]\naccent = \"system\"\n";
    write(old_file);
    auto migrated = load_settings(path);
    ASSERT_TRUE(migrated) << migrated.error().message();
    EXPECT_EQ(migrated->version, 2u);
    EXPECT_EQ(migrated->trigger.mode, TriggerMode::Modifier);
    EXPECT_EQ(migrated->appearance.accent, "#FFB400");
    EXPECT_EQ(read(), old_file);

    write("version = 2\n[trigger]\nmode = \"drag_start\"\n[appearance]\naccent = \"system\"\n");
    auto current = load_settings(path);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->trigger.mode, TriggerMode::DragStart);
    EXPECT_EQ(current->appearance.accent, "system");

    write("[appearance]\naccent = \"system\"\n");
    EXPECT_EQ(load_settings(path)->appearance.accent, "#FFB400");

    write("\xEF\xBB\xBF" + std::string(DEFAULT_FILE));
    EXPECT_EQ(load_settings(path), default_settings());
}

TEST_F(SettingsFile, LoadingFailures) {
    write("version = 2\n\xff\xfe = 1\n");
    auto bad_bytes = load_settings(path);
    ASSERT_FALSE(bad_bytes);
    EXPECT_EQ(bad_bytes.error().kind, EngineErrorKind::Io);
    EXPECT_EQ(bad_bytes.error().message(), "stream did not contain valid UTF-8");

    write("language = \"EN\"");
    auto parse = load_settings(path);
    ASSERT_FALSE(parse);
    EXPECT_EQ(parse.error().kind, EngineErrorKind::ParseSettings);
    EXPECT_TRUE(parse.error().message().starts_with("could not parse settings: TOML parse error at line 1"));

    write("[trigger\n");
    EXPECT_EQ(load_settings(path).error().kind, EngineErrorKind::ParseSettings);

    write("[modifiers]\nconvert = \"alt\"\n");
    auto invalid = load_settings(path);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message(), "settings are invalid: each ring needs a different modifier key");

    EXPECT_EQ(load_settings(root).error().kind, EngineErrorKind::Io) << "a folder is not a settings file";

    write("version = 2\n# " + std::string(2 << 20, 'x') + "\n");
    auto big = load_settings(path);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind, EngineErrorKind::ParseSettings);
    EXPECT_EQ(big.error().message(), "could not parse settings: settings file is larger than 1 MiB\n");

    // Neither a pipe without a writer nor an endless device is waited on or read.
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(load_settings(path).error().kind, EngineErrorKind::Io) << "a named pipe";
    fs::remove(path);
    fs::create_symlink("/dev/zero", path);
    EXPECT_EQ(load_settings(path).error().kind, EngineErrorKind::Io) << "a link to a device";
}

TEST_F(SettingsFile, SavingIsWholeAndAtomic) {
    const fs::path nested = root / "new" / "zentaruko" / "settings.toml";
    ASSERT_TRUE(save_settings(default_settings(), nested));
    EXPECT_EQ(test::read_text(nested), DEFAULT_FILE);

    // Unknown keys do not survive a load and save.
    write("version = 2\nfuture = 1\n[extra]\nx = 1\n");
    auto loaded = load_settings(path);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(save_settings(*loaded, path));
    EXPECT_EQ(read(), DEFAULT_FILE);

    Settings bad = default_settings();
    bad.modifiers.actions = ModifierKey::Shift;
    write("keep = true\n");
    auto refused = save_settings(bad, path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, EngineErrorKind::InvalidSettings);
    EXPECT_EQ(read(), "keep = true\n");

    Settings unwritable = default_settings();
    unwritable.output.location = OutputLocation::Folder;
    unwritable.output.folder = fs::path("/x\xc3");
    auto ser = save_settings(unwritable, path);
    ASSERT_FALSE(ser);
    EXPECT_EQ(ser.error().message(), "could not serialize settings: path contains invalid UTF-8 characters");
    EXPECT_EQ(read(), "keep = true\n");

    // No temporary file stays behind, whatever happened.
    for (const auto& e : fs::directory_iterator(root))
        EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();

    // A folder that cannot be created is an I/O error.
    auto io = save_settings(default_settings(), path / "sub" / "settings.toml");
    ASSERT_FALSE(io);
    EXPECT_EQ(io.error().kind, EngineErrorKind::Io);
}

TEST_F(SettingsFile, ConcurrentSaversNeverMixTheirFiles) {
    std::vector<std::thread> savers;
    for (int t = 0; t < 6; ++t)
        savers.emplace_back([this, t] {
            Settings s = default_settings();
            s.trigger.hotkey = std::string(static_cast<std::size_t>(100 + t * 50), static_cast<char>('a' + t));
            for (int i = 0; i < 20; ++i) EXPECT_TRUE(save_settings(s, path));
        });
    for (auto& th : savers) th.join();
    auto last = load_settings(path);
    ASSERT_TRUE(last) << last.error().message();
    const std::string& hk = last->trigger.hotkey;
    ASSERT_FALSE(hk.empty());
    EXPECT_EQ(hk, std::string(hk.size(), hk[0]));
    EXPECT_EQ(hk.size(), static_cast<std::size_t>(100 + (hk[0] - 'a') * 50));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root)) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file stays behind";
}

TEST(SettingsOutput, OutputDirFor) {
    Output next;
    EXPECT_EQ(output_dir_for(next, "/a/b/photo.jpg"), "/a/b");
    EXPECT_EQ(output_dir_for(next, "photo.jpg"), "");
    EXPECT_EQ(output_dir_for(next, "/"), ".");
    EXPECT_EQ(output_dir_for(next, ""), ".");
    // A folder written with a trailing separator still gets its results beside it.
    EXPECT_EQ(output_dir_for(next, "/a/Trip/"), "/a");
    EXPECT_EQ(output_dir_for(next, "Trip//"), "");
    Output folder_unset{OutputLocation::Folder, std::nullopt};
    EXPECT_EQ(output_dir_for(folder_unset, "/a/photo.jpg"), "/a");
    Output folder{OutputLocation::Folder, fs::path("/out")};
    EXPECT_EQ(output_dir_for(folder, "/a/photo.jpg"), "/out");
}

// A long line is shown around its column, cut with "…", and a huge value
// in the reason is cut too: a 200 KB line gives a message of a few lines.
TEST(SettingsText, LongLinesAreShownAroundTheColumn) {
    auto r = deserialize_settings_text("[appearance]\naccent = \"" + std::string(100, 'a') + "\" x\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "TOML parse error at line 2, column 113\n"
              "  |\n"
              "2 | \u2026aaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" x\n"
              "  |                                 ^\n"
              "Error while parsing key-value pair: expected a comment or whitespace, saw 'x'\n");
    auto big = deserialize_settings_text("language = \"" + std::string(200000, 'x') + "\"\n");
    ASSERT_FALSE(big);
    EXPECT_LT(big.error().size(), 400u);
    EXPECT_TRUE(big.error().starts_with("TOML parse error at line 1, column 12\n"
                                        "  |\n"
                                        "1 | language = \"xxxxxxxxxxxxxxxxxxxx\u2026\n"
                                        "  |            ^^^^^^^^^^^^^^^^^^^^^^\n"
                                        "unknown variant `xxx"))
        << big.error();
    EXPECT_TRUE(big.error().ends_with("x\u2026`\n")) << big.error();
}

}  // namespace
}  // namespace zk
