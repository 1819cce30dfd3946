// The desktop's appearance read from a portal of the test's own on a
// private session bus: the answers it gives and the palettes they make.
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/appearance/appearance.hpp"
#include "tests/support/env.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/theme/theme.hpp"

using namespace std::chrono_literals;

namespace {

struct PortalAnswers {
    std::optional<std::uint32_t> color_scheme;
    std::optional<zk::PortalAccent> accent;
    bool has_read_one = true;  // older portals only have Read
    bool silent = false;       // takes the call and never answers
};

class FakePortal {
public:
    explicit FakePortal(PortalAnswers answers) : answers_(answers) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        ready_cv_.wait(lock, [&] { return ready_; });
    }
    ~FakePortal() {
        stop_ = true;
        thread_.join();
    }
    bool ok() const { return ok_; }

private:
    static int answer(sd_bus_message* m, FakePortal* self, bool wrapped) {
        const char* ns = nullptr;
        const char* key = nullptr;
        if (sd_bus_message_read(m, "ss", &ns, &key) < 0) return -EINVAL;
        const PortalAnswers& a = self->answers_;
        if (a.silent) {
            self->unanswered_.push_back(sd_bus_message_ref(m));
            return 1;
        }
        const std::string_view k = key;
        if (std::string_view(ns) == "org.freedesktop.appearance" && k == "color-scheme" && a.color_scheme)
            return wrapped ? sd_bus_reply_method_return(m, "v", "v", "u", *a.color_scheme)
                           : sd_bus_reply_method_return(m, "v", "u", *a.color_scheme);
        if (std::string_view(ns) == "org.freedesktop.appearance" && k == "accent-color" && a.accent)
            return wrapped ? sd_bus_reply_method_return(m, "v", "v", "(ddd)", a.accent->red, a.accent->green,
                                                        a.accent->blue)
                           : sd_bus_reply_method_return(m, "v", "(ddd)", a.accent->red, a.accent->green,
                                                        a.accent->blue);
        return sd_bus_reply_method_errorf(m, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
    }
    static int read_one(sd_bus_message* m, void* user, sd_bus_error* error) {
        auto* self = static_cast<FakePortal*>(user);
        if (!self->answers_.has_read_one)
            return sd_bus_error_setf(error, SD_BUS_ERROR_UNKNOWN_METHOD, "No such method ReadOne");
        return answer(m, self, false);
    }
    static int read(sd_bus_message* m, void* user, sd_bus_error*) {
        return answer(m, static_cast<FakePortal*>(user), true);
    }

    void run() {
        static const sd_bus_vtable vtable[] = {SD_BUS_VTABLE_START(0),
                                               SD_BUS_METHOD("ReadOne", "ss", "v", read_one, 0),
                                               SD_BUS_METHOD("Read", "ss", "v", read, 0), SD_BUS_VTABLE_END};
        sd_bus* bus = nullptr;
        sd_bus_slot* slot = nullptr;
        ok_ = sd_bus_open_user(&bus) >= 0 &&
              sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/portal/desktop",
                                       "org.freedesktop.portal.Settings", vtable, this) >= 0 &&
              sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) >= 0;
        {
            std::lock_guard lock(mutex_);
            ready_ = true;
        }
        ready_cv_.notify_all();
        while (ok_ && !stop_) {
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            sd_bus_wait(bus, 20'000);
        }
        for (auto* m : unanswered_) sd_bus_message_unref(m);
        sd_bus_slot_unref(slot);
        sd_bus_flush_close_unref(bus);
    }

    PortalAnswers answers_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_cv_;
    bool ready_ = false;
    std::atomic<bool> ok_ = false;
    std::atomic<bool> stop_ = false;
    std::vector<sd_bus_message*> unanswered_;
};

zk::Appearance follow_desktop() {
    zk::Appearance a;
    a.theme = zk::Theme::System;
    a.accent = "system";
    return a;
}

class PortalTest : public ::testing::Test {
protected:
    zk::test::PrivateBus bus_;
};

TEST_F(PortalTest, AnswersMakeThePalette) {
    struct Case {
        const char* name;
        PortalAnswers answers;
        bool want_dark;
        const char* want_accent;
    };
    const zk::PortalAccent blue{0.0, 120 / 255.0, 215 / 255.0};
    const zk::PortalAccent green{52 / 255.0, 199 / 255.0, 89 / 255.0};
    const std::vector<Case> cases = {
        {"dark", {1u, {}}, true, "#FF8A1F"},
        {"light", {2u, {}}, false, "#FF8A1F"},
        {"no preference", {0u, {}}, true, "#FF8A1F"},
        {"an accent", {2u, blue}, false, "#0073CE"},
        {"an accent, old portal", {2u, green, false}, false, "#34C759"},
        {"the portal's unset accent", {1u, zk::PortalAccent{-1, -1, -1}}, true, "#FF8A1F"},
        {"nothing", {}, true, "#FF8A1F"},
    };
    ASSERT_TRUE(bus_.ok());
    for (const auto& c : cases) {
        FakePortal portal(c.answers);
        ASSERT_TRUE(portal.ok()) << c.name;
        const auto p = zk::desktop_theme(follow_desktop());
        EXPECT_EQ(p.dark, c.want_dark) << c.name;
        EXPECT_EQ(zk::color_to_hex(p.accent), c.want_accent) << c.name;
    }
}

TEST_F(PortalTest, RawAnswersComeBackAsSent) {
    ASSERT_TRUE(bus_.ok());
    FakePortal portal({2u, zk::PortalAccent{0.25, 0.5, 0.75}});
    ASSERT_TRUE(portal.ok());
    const auto d = zk::read_desktop_appearance();
    EXPECT_EQ(d.color_scheme, 2u);
    ASSERT_TRUE(d.accent);
    EXPECT_DOUBLE_EQ(d.accent->red, 0.25);
    EXPECT_DOUBLE_EQ(d.accent->green, 0.5);
    EXPECT_DOUBLE_EQ(d.accent->blue, 0.75);
}

TEST_F(PortalTest, NoPortalGivesTheDefaults) {
    ASSERT_TRUE(bus_.ok());
    const auto d = zk::read_desktop_appearance();
    EXPECT_FALSE(d.color_scheme);
    EXPECT_FALSE(d.accent);
    const auto p = zk::desktop_theme(follow_desktop());
    EXPECT_TRUE(p.dark);
    EXPECT_EQ(zk::color_to_hex(p.accent), "#FF8A1F");
}

TEST_F(PortalTest, APortalThatNeverAnswersGivesTheDefaultsOnceTheTimeIsUp) {
    ASSERT_TRUE(bus_.ok());
    FakePortal portal({1u, zk::PortalAccent{0, 0, 1}, true, true});
    ASSERT_TRUE(portal.ok());
    const auto d = zk::read_desktop_appearance(100ms);
    EXPECT_FALSE(d.color_scheme);
    EXPECT_FALSE(d.accent);
}

TEST(PortalWithoutBus, NoSessionBusGivesTheDefaults) {
    zk::test::TempDir runtime;
    zk::test::EnvGuard env;
    env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    env.set("XDG_RUNTIME_DIR", runtime.path().string());
    const auto d = zk::read_desktop_appearance();
    EXPECT_FALSE(d.color_scheme);
    EXPECT_FALSE(d.accent);
}

}  // namespace
