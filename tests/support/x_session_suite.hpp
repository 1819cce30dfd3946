#pragma once
// A test suite whose tests share one X session: started before the first
// test (when Xvfb is installed), ended after the last; a test skips when
// there is none.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/x_session.hpp"

namespace zk::test {

class XSessionSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (XSession::xvfb_installed()) session_ = std::make_unique<XSession>();
    }
    static void TearDownTestSuite() { session_.reset(); }
    void SetUp() override {
        if (!session_) GTEST_SKIP() << XSession::missing_reason();
        ASSERT_TRUE(session_->ok()) << "Xvfb is installed but did not start";
    }
    static inline std::unique_ptr<XSession> session_;
};

}  // namespace zk::test
