#pragma once
// A fresh temporary folder per test with HOME and the XDG variables pointed
// into it; the previous environment comes back at the end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace zk::test {

class EnvGuard {
public:
    void set(const char* name, const std::optional<std::string>& value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class TempHome : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "zk-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        root = templ;
        env.set("HOME", (root / "home").string());
        env.set("XDG_STATE_HOME", (root / "state").string());
        env.set("XDG_CONFIG_HOME", (root / "config").string());
        env.set("TMPDIR", (root / "tmp").string());
        std::filesystem::create_directories(root / "tmp");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path state() const { return root / "state" / "zentaruko"; }

    std::filesystem::path root;
    EnvGuard env;
};

}  // namespace zk::test
