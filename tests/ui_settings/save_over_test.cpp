// The window saving over settings.toml as it really lies: a file its owner
// made read-only shows the failure instead of "Saved", and a linked file
// stays a link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/settings/settings.hpp"
#include "tests/support/env.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/settings_window/settings_model.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

class SaveOver : public test::TempDirTest {
protected:
    void SetUp() override { env.set("XDG_STATE_HOME", (dir / "state").string()); }
    fs::path file() const { return dir / "config" / "settings.toml"; }
    SettingsApp start() {
        SettingsStart s;
        s.settings_file = file();
        s.theme = [](const Appearance& a) { return palette_for(a, DesktopAppearance{}); };
        return make_settings_app(std::move(s));
    }
    test::EnvGuard env;
};

TEST_F(SaveOver, AReadOnlySettingsFileShowsTheFailureNotSaved) {
    ASSERT_TRUE(save_settings(default_settings(), file()));
    ASSERT_EQ(::chmod(file().c_str(), 0444), 0);
    const std::string before = test::read_text(file());
    SettingsApp app = start();
    app.edited_settings.appearance.theme = Theme::Dark;
    save_now(app, 2.0);
    ASSERT_TRUE(app.save_error);
    EXPECT_EQ(*app.save_error, file().string() + ": read-only");
    EXPECT_FALSE(app.saved_at) << "no \"Saved\" over a file that was not written";
    EXPECT_EQ(test::read_text(file()), before);
    EXPECT_EQ(app.saved_settings, default_settings());
}

TEST_F(SaveOver, ALinkedSettingsFileStaysALink) {
    const fs::path dotfiles = dir / "dotfiles" / "zentaruko.toml";
    ASSERT_TRUE(save_settings(default_settings(), dotfiles));
    fs::create_directories(file().parent_path());
    fs::create_symlink(dotfiles, file());
    SettingsApp app = start();
    app.edited_settings.language = LanguageSetting::De;
    save_now(app, 2.0);
    ASSERT_FALSE(app.save_error) << *app.save_error;
    EXPECT_TRUE(app.saved_at);
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(load_settings(dotfiles)->language, LanguageSetting::De);
}

}  // namespace
}  // namespace zk
