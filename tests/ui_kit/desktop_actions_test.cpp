// Opening with the desktop's handler (a stand-in xdg-open on PATH) and the
// start-at-login switch on a private config folder.
#include <gtest/gtest.h>

#include "platform/desktop_entry/desktop_entry.hpp"
#include "tests/support/env.hpp"
#include "tests/support/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/kit/desktop_actions.hpp"

namespace zk {
namespace {

class DesktopActions : public test::TempDirTest {};

TEST_F(DesktopActions, OpensWithOneArgumentNeverAnOption) {
    test::EnvGuard env;
    test::write_script(dir / "bin" / "xdg-open", "printf '%s\\n' \"$#\" \"$1\" >> \"" + (dir / "args").string() + "\"\n");
    env.set("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    open_in_explorer("/home/user/My Files");
    ASSERT_TRUE(test::eventually([&] { return test::read_text(dir / "args") == "1\n/home/user/My Files\n"; }))
        << test::read_text(dir / "args");
    open_in_explorer("-rf");
    ASSERT_TRUE(test::eventually([&] { return test::read_text(dir / "args").ends_with("1\n./-rf\n"); }))
        << test::read_text(dir / "args");
    env.set("PATH", (dir / "nothing").string());
    open_in_explorer("https://example.org");  // no opener: nothing happens, nothing fails
}

TEST_F(DesktopActions, LaunchAtLoginWritesTheEntryOrShowsWhatTheDesktopHas) {
    test::EnvGuard env;
    env.set("XDG_CONFIG_HOME", (dir / "config").string());
    env.set("HOME", dir.string());
    LaunchAtLoginState on{true, std::nullopt, std::nullopt};
    apply_launch_at_login(on);
    EXPECT_EQ(on.error, std::nullopt);
    EXPECT_EQ(on.applied, true);
    EXPECT_TRUE(autostart_enabled());
    LaunchAtLoginState off{false, std::nullopt, std::nullopt};
    apply_launch_at_login(off);
    EXPECT_FALSE(autostart_enabled());
    EXPECT_EQ(off.applied, false);

    // a file where the autostart folder belongs: the write is refused
    test::write_text(dir / "blocked" / "autostart", "not a folder");
    env.set("XDG_CONFIG_HOME", (dir / "blocked").string());
    LaunchAtLoginState refused{true, std::nullopt, std::nullopt};
    apply_launch_at_login(refused);
    ASSERT_TRUE(refused.error);
    EXPECT_FALSE(refused.error->empty());
    EXPECT_FALSE(refused.value);  // back to what the desktop has
    EXPECT_EQ(refused.applied, false);
}

}  // namespace
}  // namespace zk
