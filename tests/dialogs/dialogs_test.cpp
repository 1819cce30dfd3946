// The folder dialog through a stand-in zenity: its arguments, a pick, a
// cancel, and no zenity at all.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/dialogs/dialogs.hpp"
#include "tests/support/env.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

class FolderDialog : public test::TempDirTest {
protected:
    void SetUp() override {
        fs::create_directories(dir / "bin");
        env.set("PATH", (dir / "bin").string());
    }
    // A zenity that keeps its arguments, one a line, and answers.
    void zenity(const std::string& answer) {
        test::write_script(dir / "bin" / "zenity", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                                       (dir / "args").string() + "'\n" + answer);
    }
    test::EnvGuard env;
};

TEST_F(FolderDialog, PickedCancelledOrMissing) {
    zenity("printf '%s\\n' '/home/u/My “odd” folder'\n");
    auto picked = pick_folder(fs::path("/srv/start here"), "Copy to");
    ASSERT_TRUE(picked);
    EXPECT_EQ(*picked, fs::path("/home/u/My “odd” folder"));
    EXPECT_EQ(test::read_text(dir / "args"),
              "--file-selection\n--directory\n--title=Copy to\n--filename=/srv/start here/\n");

    // No title and no start folder: neither is passed.
    picked = pick_folder(std::nullopt, "");
    EXPECT_EQ(test::read_text(dir / "args"), "--file-selection\n--directory\n");

    zenity("exit 1\n");  // closed without a folder
    picked = pick_folder(std::nullopt, "");
    ASSERT_TRUE(picked);
    EXPECT_FALSE(*picked);

    zenity("exit 0\n");  // nothing printed
    picked = pick_folder(std::nullopt, "");
    ASSERT_TRUE(picked);
    EXPECT_FALSE(*picked);

    fs::remove(dir / "bin" / "zenity");
    EXPECT_FALSE(pick_folder(std::nullopt, ""));
}

// A locale that is not there, or not UTF-8, would make zenity answer "?"
// for "é": it runs in C.UTF-8 then, and its answer is taken byte for byte.
TEST_F(FolderDialog, ZenityRunsInAUtf8Locale) {
    zenity("printf '%s\\n' \"${LC_ALL:-unset}\" > '" + (dir / "locale").string() +
           "'\nprintf '%s\\n' '/home/u/Mes Applis \xc3\xa9'\n");
    struct Row {
        const char* lang;
        const char* lc_all;
        const char* zenity_sees;
    };
    const Row rows[] = {
        {"xx_YY.UTF-8", nullptr, "C.UTF-8"},   // not generated
        {"C", nullptr, "C.UTF-8"},             // ASCII
        {"C.UTF-8", nullptr, "unset"},         // fine as it is
        {"C.UTF-8", "C", "C.UTF-8"},           // LC_ALL wins over LANG
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lang);
        env.set("LANG", row.lang);
        env.set("LC_ALL", row.lc_all ? std::optional<std::string>(row.lc_all) : std::nullopt);
        env.set("LC_CTYPE", std::nullopt);
        auto picked = pick_folder(std::nullopt, "");
        ASSERT_TRUE(picked && *picked);
        EXPECT_EQ(**picked, fs::path("/home/u/Mes Applis \xc3\xa9"));
        EXPECT_EQ(test::read_text(dir / "locale"), std::string(row.zenity_sees) + "\n");
    }
}

}  // namespace
}  // namespace zk
