#pragma once
// A private home for one test: HOME in a temporary folder, the XDG and app
// variables cleared, and a stand-in zentaruko-cli on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/ai_apps/catalogue.hpp"
#include "tests/support/env.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk::test {

class AiHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = temp_.path() / "home dir";
        fs::create_directories(home);
        bin = temp_.path() / "bin";
        write_script(bin / "zentaruko-cli", "exit 0\n");
        env_.set("HOME", home.string());
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "CODEX_HOME", "COPILOT_HOME",
                              "CLAUDE_CONFIG_DIR"})
            env_.set(v, std::nullopt);
        env_.set("PATH", bin.string() + ":/usr/bin:/bin");
        reload();
    }
    void reload() {
        auto d = ai_app_dirs();
        ASSERT_TRUE(d);
        dirs = *d;
        auto s = find_cli();
        ASSERT_TRUE(s);
        launch = *s;
    }
    static unsigned mode_of(const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    // The names in a folder that start with PREFIX.
    static std::vector<std::string> names_starting(const fs::path& folder, const std::string& prefix) {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path().filename().string());
        return out;
    }

    TempDir temp_{"ai-apps"};
    EnvGuard env_;
    fs::path home, bin;
    AiAppDirs dirs;
    McpServerSpec launch;
};

}  // namespace zk::test
