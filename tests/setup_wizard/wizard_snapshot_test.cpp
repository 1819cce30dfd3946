// Every page of the wizard as a snapshot under Xvfb, in English, Tajik and
// Japanese: the PNGs are left in the test's folder to be looked at.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/x_session.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;

TEST(WizardSnapshots, EveryPageInThreeLanguages) {
    test::XSession x;
    if (!x.ok()) GTEST_SKIP() << test::XSession::missing_reason();
    const fs::path out = fs::current_path() / "snapshots";
    fs::create_directories(out);
    for (const char* language : {"en", "tg", "ja"}) {
        for (const char* page : {"language", "maintenance", "welcome", "agreement", "privacy", "components", "ready",
                                 "uninstall", "progress", "finished", "removed", "error"}) {
            const fs::path png = out / (std::string(page) + "-" + language + ".png");
            fs::remove(png);
            SCOPED_TRACE(png.string());
            const int code = x.run({ZK_WIZARD_DEMO}, {{"LANGUAGE", language},
                                                      {"ZENTARUKO_SNAPSHOT", png.string()},
                                                      {"ZENTARUKO_SNAPSHOT_PAGE", page},
                                                      {"ZENTARUKO_SNAPSHOT_THEME", "dark"}});
            EXPECT_EQ(code, 0);
            auto shot = test::Snapshot::read(png);
            ASSERT_TRUE(shot);
            EXPECT_EQ(shot->width(), 700u);
            EXPECT_EQ(shot->height(), 560u);
            // Something is drawn in the page and in the steps panel.
            EXPECT_GT(shot->count_unlike(228, 28, 672, 200, shot->at(690, 10)), 200u);
            EXPECT_GT(shot->count_unlike(22, 22, 178, 60, shot->at(5, 300)), 50u);
        }
    }
}

}  // namespace
}  // namespace zk
