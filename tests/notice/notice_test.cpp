// Notices answered by a notification server of the test's own, on a private
// session bus started for the test.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "platform/notice/notice.hpp"
#include "tests/support/fake_notifications.hpp"
#include "tests/support/private_bus.hpp"

using namespace std::chrono_literals;
using zk::NoticeOutcome;
using zk::test::FakeNotificationServer;

namespace {

// Shows notices over D-Bus and checks which outcome the caller gets back. The suite shares one
// private bus, whose constructor makes it this process's session bus, and a test that needs
// answers starts its own fake server on it. The text of a notice tells that server how to react,
// such as "click:50" or "silent".
class Notice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bus_ = new zk::test::PrivateBus;
        if (!bus_->ok()) GTEST_SKIP() << "dbus-daemon did not start";
    }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }
    static inline zk::test::PrivateBus* bus_ = nullptr;
};

TEST_F(Notice, NoServerMeansUnavailable) {
    // The bus is running, but nobody on it offers the notification service.
    EXPECT_EQ(zk::show_notice("click:0", true, 2s), NoticeOutcome::Unavailable);
    EXPECT_FALSE(zk::show_balloon("click:0", true));
}

TEST_F(Notice, OutcomesAndWithdrawal) {
    FakeNotificationServer server;
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(zk::show_notice("click:0", true, 5s), NoticeOutcome::Clicked);
    EXPECT_EQ(zk::show_notice("dismiss:50", true, 5s), NoticeOutcome::Dismissed);
    EXPECT_EQ(zk::show_notice("expire:50", true, 5s), NoticeOutcome::Dismissed);
    // A click ends the wait even without a wanted click, but is no click.
    auto start = std::chrono::steady_clock::now();
    // Returns true only for a click the caller asked for.
    EXPECT_FALSE(zk::show_balloon("click:50", false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(zk::show_balloon("click:50", true));

    EXPECT_EQ(zk::show_notice("silent", true, 300ms), NoticeOutcome::TimedOut);
    // The silent notice is the sixth shown to this server, after three notices and two balloons.
    // Only the one that timed out is withdrawn by the client.
    EXPECT_EQ(server.closed_by_client(), std::vector<std::uint32_t>{6});
}

TEST_F(Notice, OverlappingNoticesKeepTheirOwnOutcome) {
    FakeNotificationServer server;
    ASSERT_TRUE(server.ok());
    // Separate threads keep three notices open at once, so an answer given to the wrong one would
    // swap the outcomes.
    auto clicked = std::async(std::launch::async, [] { return zk::show_notice("click:400", true, 5s); });
    auto dismissed = std::async(std::launch::async, [] { return zk::show_notice("dismiss:100", true, 5s); });
    auto silent = std::async(std::launch::async, [] { return zk::show_notice("silent", true, 900ms); });
    EXPECT_EQ(dismissed.get(), NoticeOutcome::Dismissed);
    EXPECT_EQ(clicked.get(), NoticeOutcome::Clicked);
    EXPECT_EQ(silent.get(), NoticeOutcome::TimedOut);
}

TEST_F(Notice, BodyIsCutAndEscaped) {
    FakeNotificationServer server;
    server.markup = true;
    ASSERT_TRUE(server.ok());
    std::string text = "expire:0 <b>&" + std::string(300, 'a');
    EXPECT_EQ(zk::show_notice(text, false, 5s), NoticeOutcome::Dismissed);
    auto bodies = server.bodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The cut comes before the escaping: the prefix has 13 characters, so 242 of the letters fit
    // into 255, and the escapes may make the result longer.
    EXPECT_EQ(bodies[0], "expire:0 &lt;b&gt;&amp;" + std::string(255 - 13, 'a'));
}

TEST(NoticeBody, CutCountsUtf16UnitsAndRepairsUtf8) {
    EXPECT_EQ(zk::notice_body_text(std::string(300, 'x')).size(), 255u);
    // U+1F600 takes two units: 127 of them fill 254 units, the 128th does not fit.
    std::string emoji;
    for (int i = 0; i < 130; ++i) emoji += "\xF0\x9F\x98\x80";
    EXPECT_EQ(zk::notice_body_text(emoji).size(), 127u * 4u);
    // Each broken byte becomes U+FFFD. The literal is split because "b" would otherwise be read as
    // a hex digit.
    EXPECT_EQ(zk::notice_body_text("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(zk::notice_body_text("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
