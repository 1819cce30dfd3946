// Notices answered by a notification server of the test's own, on a private
// session bus started for the test.
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/notice/notice.hpp"
#include "tests/support/private_bus.hpp"

using namespace std::chrono_literals;
using zk::NoticeOutcome;

namespace {

// What the server does with a notice is written at the start of its body:
// "click:MS", "dismiss:MS", "expire:MS", or nothing (no answer).
class FakeNotificationServer {
public:
    FakeNotificationServer() {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        ready_cv_.wait(lock, [&] { return ready_; });
    }
    ~FakeNotificationServer() {
        stop_ = true;
        thread_.join();
    }
    bool ok() const { return ok_; }
    std::vector<std::string> bodies() {
        std::lock_guard lock(mutex_);
        return bodies_;
    }
    std::vector<std::uint32_t> closed_by_client() {
        std::lock_guard lock(mutex_);
        return closed_by_client_;
    }
    bool markup = false;

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::uint32_t id;
        bool click;
        std::uint32_t reason;
    };

    static int notify(sd_bus_message* m, void* user, sd_bus_error*) {
        auto* self = static_cast<FakeNotificationServer*>(user);
        const char *app, *icon, *summary, *body;
        std::uint32_t replaces;
        sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
        char** actions = nullptr;
        sd_bus_message_read_strv(m, &actions);
        bool has_default = false;
        for (char** a = actions; a && *a; ++a) {
            if (std::string_view(*a) == "default") has_default = true;
            free(*a);
        }
        free(actions);
        std::string text = body;
        std::uint32_t id;
        {
            std::lock_guard lock(self->mutex_);
            id = ++self->next_id_;
            self->bodies_.push_back(text);
            auto colon = text.find(':');
            auto after = [&] { return std::chrono::milliseconds(std::stoi(text.substr(colon + 1))); };
            auto now = std::chrono::steady_clock::now();
            // A click on a notice without actions just closes it.
            if (text.rfind("click:", 0) == 0) {
                if (has_default) self->pending_.push_back({now + after(), id, true, 0});
                self->pending_.push_back({now + after(), id, false, 2});
            } else if (text.rfind("dismiss:", 0) == 0) {
                self->pending_.push_back({now + after(), id, false, 2});
            } else if (text.rfind("expire:", 0) == 0) {
                self->pending_.push_back({now + after(), id, false, 1});
            }
        }
        return sd_bus_reply_method_return(m, "u", id);
    }
    static int close_notification(sd_bus_message* m, void* user, sd_bus_error*) {
        auto* self = static_cast<FakeNotificationServer*>(user);
        std::uint32_t id = 0;
        sd_bus_message_read(m, "u", &id);
        std::lock_guard lock(self->mutex_);
        self->closed_by_client_.push_back(id);
        return sd_bus_reply_method_return(m, "");
    }
    static int capabilities(sd_bus_message* m, void* user, sd_bus_error*) {
        auto* self = static_cast<FakeNotificationServer*>(user);
        return self->markup ? sd_bus_reply_method_return(m, "as", 2, "actions", "body-markup")
                            : sd_bus_reply_method_return(m, "as", 1, "actions");
    }
    static int server_info(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "ssss", "fake", "test", "1", "1.2");
    }

    void run() {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, 0),
            SD_BUS_METHOD("CloseNotification", "u", "", close_notification, 0),
            SD_BUS_METHOD("GetCapabilities", "", "as", capabilities, 0),
            SD_BUS_METHOD("GetServerInformation", "", "ssss", server_info, 0),
            SD_BUS_VTABLE_END};
        sd_bus* bus = nullptr;
        sd_bus_slot* slot = nullptr;
        ok_ = sd_bus_open_user(&bus) >= 0 &&
              sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                       vtable, this) >= 0 &&
              sd_bus_request_name(bus, "org.freedesktop.Notifications", 0) >= 0;
        {
            std::lock_guard lock(mutex_);
            ready_ = true;
        }
        ready_cv_.notify_all();
        while (ok_ && !stop_) {
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            std::vector<Pending> due;
            {
                std::lock_guard lock(mutex_);
                auto now = std::chrono::steady_clock::now();
                for (auto it = pending_.begin(); it != pending_.end();) {
                    if (it->due <= now) {
                        due.push_back(*it);
                        it = pending_.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            for (const auto& p : due) {
                if (p.click)
                    sd_bus_emit_signal(bus, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                       "ActionInvoked", "us", p.id, "default");
                else
                    sd_bus_emit_signal(bus, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                       "NotificationClosed", "uu", p.id, p.reason);
            }
            sd_bus_wait(bus, 10'000);
        }
        sd_bus_slot_unref(slot);
        if (bus) sd_bus_flush_close_unref(bus);
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_cv_;
    bool ready_ = false;
    std::atomic<bool> ok_{false};
    std::atomic<bool> stop_{false};
    std::uint32_t next_id_ = 0;
    std::vector<Pending> pending_;
    std::vector<std::string> bodies_;
    std::vector<std::uint32_t> closed_by_client_;
};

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
    EXPECT_FALSE(zk::show_balloon("click:50", false));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(zk::show_balloon("click:50", true));

    EXPECT_EQ(zk::show_notice("silent", true, 300ms), NoticeOutcome::TimedOut);
    EXPECT_EQ(server.closed_by_client(), std::vector<std::uint32_t>{6});
}

TEST_F(Notice, OverlappingNoticesKeepTheirOwnOutcome) {
    FakeNotificationServer server;
    ASSERT_TRUE(server.ok());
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
    EXPECT_EQ(bodies[0], "expire:0 &lt;b&gt;&amp;" + std::string(255 - 13, 'a'));
}

TEST(NoticeBody, CutCountsUtf16UnitsAndRepairsUtf8) {
    EXPECT_EQ(zk::notice_body_text(std::string(300, 'x')).size(), 255u);
    // U+1F600 takes two units: 127 of them fill 254 units, the 128th does not fit.
    std::string emoji;
    for (int i = 0; i < 130; ++i) emoji += "\xF0\x9F\x98\x80";
    EXPECT_EQ(zk::notice_body_text(emoji).size(), 127u * 4u);
    EXPECT_EQ(zk::notice_body_text("a\xFF" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(zk::notice_body_text("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
