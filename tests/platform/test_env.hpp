#pragma once
// A fresh temporary folder per test with HOME and the XDG variables pointed
// into it; the previous environment comes back at the end.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/env.hpp"
#include "tests/support/temp_dir.hpp"

namespace zk::test {

class TempHome : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("HOME", (root / "home").string());
        env.set("XDG_STATE_HOME", (root / "state").string());
        env.set("XDG_CONFIG_HOME", (root / "config").string());
        env.set("TMPDIR", (root / "tmp").string());
        std::filesystem::create_directories(root / "tmp");
    }
    std::filesystem::path state() const { return root / "state" / "zentaruko"; }

    TempDir temp_;
    const std::filesystem::path root = temp_.path();
    EnvGuard env;
};

}  // namespace zk::test
