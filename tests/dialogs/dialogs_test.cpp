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

}  // namespace
}  // namespace zk
