// The table's generator refuses language files with a missing file, key or
// text, and says which and where.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

class TableBuild : public zk::test::TempDirTest {
protected:
    void SetUp() override { fresh_copy(); }
    // The committed language files, copied anew.
    void fresh_copy() {
        fs::remove_all(dir / "lang");
        fs::remove(dir / "table.cpp");
        fs::create_directories(dir / "lang");
        for (const auto& e : fs::directory_iterator(fs::path(ZK_SOURCE_DIR) / "ui/texts/lang"))
            fs::copy_file(e.path(), dir / "lang" / e.path().filename());
    }
    zk::test::RunResult make() {
        return zk::test::run({"/usr/bin/python3", std::string(ZK_SOURCE_DIR) + "/ui/texts/make-text-table",
                              "--lang-dir", (dir / "lang").string(), "--out", (dir / "table.cpp").string()},
                             {zk::test::ErrTo::Capture});
    }
    // The language file with each line replaced by what `edit` makes of it (nothing: left out).
    void rewrite(const std::string& code, const std::function<std::string(const std::string&)>& edit) {
        const fs::path path = dir / "lang" / (code + ".txt");
        const std::string text = zk::test::read_text(path);
        std::string out;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const std::string changed = edit(line);
            if (!changed.empty()) out += changed + "\n";
            at = end == std::string::npos ? text.size() : end + 1;
        }
        zk::test::write_text(path, out);
    }
};

TEST_F(TableBuild, TheCommittedFilesMakeATable) {
    const auto r = make();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "table.cpp"));
}

TEST_F(TableBuild, ProblemsAreNamedWithTheirFileAndLine) {
    struct Case {
        const char* name;
        const char* code;
        std::function<std::string(const std::string&)> edit;
        std::vector<std::string> want;  // pieces of the error output
    };
    auto drop = [](std::string prefix) {
        return [prefix](const std::string& l) { return l.rfind(prefix, 0) == 0 ? std::string() : l; };
    };
    auto replace = [](std::string prefix, std::string by) {
        return [prefix, by](const std::string& l) { return l.rfind(prefix, 0) == 0 ? by : l; };
    };
    const std::vector<Case> cases = {
        {"a key", "de", drop("17\t"), {"de.txt: missing keys 17"}},
        {"an editor text", "ja", drop("edit.crop.step3\t"), {"ja.txt: missing edit.crop.step3"}},
        {"an empty text", "fr", replace("22\t", "22\t  "), {"fr.txt:", "the text of 22 is empty"}},
        {"a key twice", "ru", replace("23\t", "22\tПрименить"), {"ru.txt:", "22 again"}},
        {"no tab", "es", replace("30\t", "30 Libre"), {"es.txt:", "no tab"}},
        {"a key past the end", "it", replace("30\t", "549\tLibero"), {"key 549 is past the last key 548"}},
        {"an unknown escape", "pt", replace("30\t", "30\tLi\\vre"), {"pt.txt:", "unknown escape"}},
        {"an editor field English lacks",
         "tr",
         replace("30\t", "edit.bitrate.step3\tÜç"),
         {"edit.bitrate.step3 has no English text"}},
        {"a step English lacks everywhere",
         "en",
         drop("edit.crop.step4\t"),
         {"zh-Hans.txt", "edit.crop.step4 has no English text"}},
    };
    for (const auto& c : cases) {
        fresh_copy();
        rewrite(c.code, c.edit);
        const auto r = make();
        EXPECT_EQ(r.code, 1) << c.name;
        for (const auto& piece : c.want) EXPECT_NE(r.err.find(piece), std::string::npos) << c.name << ":\n" << r.err;
        EXPECT_FALSE(fs::exists(dir / "table.cpp")) << c.name;
    }
}

TEST_F(TableBuild, AMissingLanguageFileIsNamed) {
    fs::remove(dir / "lang" / "tg.txt");
    const auto r = make();
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("tg.txt: missing"), std::string::npos) << r.err;
}

}  // namespace
