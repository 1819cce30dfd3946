#pragma once
// The fixture of the real-window editor tests: one X session for the suite,
// a temporary folder, and `zentaruko edit TOOL FILE` run in its automatic
// apply mode (silent sound device, a snapshot of the window) giving the
// report's status, "OK PATH" when it saved. Needs zk_codec linked.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "tests/support/temp_dir.hpp"
#include "tests/support/x_session.hpp"

namespace zk::test {

class EditorWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (XSession::xvfb_installed()) session_ = std::make_unique<XSession>();
    }
    static void TearDownTestSuite() { session_.reset(); }
    void SetUp() override {
        if (!session_) GTEST_SKIP() << XSession::missing_reason();
        ASSERT_TRUE(session_->ok()) << "Xvfb is installed but did not start";
    }
    std::string autoapply(const std::string& tool, const std::filesystem::path& file, const std::string& snapshot) {
        const std::filesystem::path report = dir / ("report-" + std::to_string(++runs_));
        const std::map<std::string, std::string> env{{"ZENTARUKO_AUTOAPPLY", report.string()},
                                                     {"ZENTARUKO_SNAPSHOT", (dir / snapshot).string()},
                                                     {"SDL_AUDIODRIVER", "dummy"}};
        const int code = session_->run({ZK_BINARY_DIR "/bin/zentaruko", "edit", tool, file.string()}, env,
                                       std::chrono::seconds(180), dir / "out");
        const std::string line = std::filesystem::exists(report) ? read_text(report) : "";
        EXPECT_EQ(code, 0) << line << read_text(dir / "out");
        const auto tab = line.rfind('\t');
        return tab == std::string::npos ? line : line.substr(tab + 1);
    }
    std::optional<Snapshot> snapshot(const std::string& name) const { return Snapshot::read(dir / name); }

    static inline std::unique_ptr<XSession> session_;
    TempDir temp_{"editor-windows"};
    std::filesystem::path dir = temp_.path();
    int runs_ = 0;
};

}  // namespace zk::test
