/*
 * A worker thread owns the bus connection and does all the talking, while the test reads copies of
 * the lists under the mutex. Each Notify call is recorded, put to the `Decide` function and turned
 * into pending signals with a due time; the loop in run() sends those that have come due. The
 * constructor returns once the service name is held or the attempt has failed, so ok() should be
 * checked before a client is started.
 */
#pragma once
// A notification server of the test's own on the session bus (start a
// private one first): it records every notice and answers it as told.
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zk::test {

// What the server does with each notice: click it, close it as the user
// would, let it expire, or leave it unanswered, after a delay.
struct NoticeAnswer {
    enum Kind { None, Click, Dismiss, Expire } kind = None;
    std::chrono::milliseconds after{0};
};

// By default the answer is written at the start of the body: "click:MS",
// "dismiss:MS", "expire:MS", or nothing (no answer).
inline NoticeAnswer answer_from_body(const std::string& text) {
    auto colon = text.find(':');
    // Called only once a prefix has matched, so ordinary text never reaches stoi, which throws
    // without a number. "click:50 Saved" has its colon at 5, and stoi reads 50 and stops at the
    // space.
    auto after = [&] { return std::chrono::milliseconds(std::stoi(text.substr(colon + 1))); };
    if (text.rfind("click:", 0) == 0) return {NoticeAnswer::Click, after()};
    if (text.rfind("dismiss:", 0) == 0) return {NoticeAnswer::Dismiss, after()};
    if (text.rfind("expire:", 0) == 0) return {NoticeAnswer::Expire, after()};
    return {};
}

class FakeNotificationServer {
public:
    using Decide = std::function<NoticeAnswer(const std::string& body)>;
    explicit FakeNotificationServer(Decide decide = answer_from_body) : decide_(std::move(decide)) {
        // Started in the body and not in the initializer list, because thread_ is declared before
        // the mutex and the flags that run() uses.
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        ready_cv_.wait(lock, [&] { return ready_; });
    }
    ~FakeNotificationServer() {
        // The loop sees the flag after its current wait, which lasts 10 ms at most.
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
    // Set it before a client asks for the capabilities, as the server thread reads it without the
    // lock.
    bool markup = false;

private:
    // One signal to send at `due`: ActionInvoked when `click` is set, and `reason` is then unused;
    // otherwise NotificationClosed with `reason`, 1 for expired and 2 for dismissed by the user.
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
        // The strings read here belong to the message, so the body is copied before it is kept.
        // The hints and the timeout that follow the actions are not read, and `replaces` has no
        // effect: each notice gets a new id, from 1 up.
        sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
        char** actions = nullptr;
        // This call allocates the array and its strings, so both are freed by hand below.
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
            // The function runs with the mutex held, so it must not call bodies() or
            // closed_by_client(), which would lock it again.
            const NoticeAnswer answer = self->decide_(text);
            const auto due = std::chrono::steady_clock::now() + answer.after;
            // A click on a notice without actions just closes it.
            switch (answer.kind) {
                case NoticeAnswer::Click:
                    // Both entries have the same due time and are sent in the order of the vector,
                    // so the client hears of the action before the closing.
                    if (has_default) self->pending_.push_back({due, id, true, 0});
                    self->pending_.push_back({due, id, false, 2});
                    break;
                case NoticeAnswer::Dismiss: self->pending_.push_back({due, id, false, 2}); break;
                case NoticeAnswer::Expire: self->pending_.push_back({due, id, false, 1}); break;
                case NoticeAnswer::None: break;
            }
        }
        // Signals are sent from run() after this handler is done, so even with a delay of 0 the
        // client gets the id before any signal about it.
        return sd_bus_reply_method_return(m, "u", id);
    }
    static int close_notification(sd_bus_message* m, void* user, sd_bus_error*) {
        auto* self = static_cast<FakeNotificationServer*>(user);
        std::uint32_t id = 0;
        sd_bus_message_read(m, "u", &id);
        std::lock_guard lock(self->mutex_);
        // The request is just noted: no NotificationClosed is sent for it, and an answer already
        // pending for the id still goes out.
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
        // Static because sd-bus keeps a pointer to the table for as long as the object is
        // registered.
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, 0),
            SD_BUS_METHOD("CloseNotification", "u", "", close_notification, 0),
            SD_BUS_METHOD("GetCapabilities", "", "as", capabilities, 0),
            SD_BUS_METHOD("GetServerInformation", "", "ssss", server_info, 0),
            SD_BUS_VTABLE_END};
        sd_bus* bus = nullptr;
        sd_bus_slot* slot = nullptr;
        // The name is asked for last, so a client that finds it also finds the object. With flags
        // 0 the request fails when another server holds the name, and ok() is then false.
        ok_ = sd_bus_open_user(&bus) >= 0 &&
              sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                       vtable, this) >= 0 &&
              sd_bus_request_name(bus, "org.freedesktop.Notifications", 0) >= 0;
        {
            // Set on failure too, or the constructor would wait for ever.
            std::lock_guard lock(mutex_);
            ready_ = true;
        }
        ready_cv_.notify_all();
        while (ok_ && !stop_) {
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            // Due entries are moved out under the lock and sent after it is released, so the
            // test's reads do not wait on the bus.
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
            // The limit is in microseconds: at 10 ms a turn, pending answers and stop_ are looked
            // at often enough even on a quiet bus.
            sd_bus_wait(bus, 10'000);
        }
        sd_bus_slot_unref(slot);
        if (bus) sd_bus_flush_close_unref(bus);
    }

    Decide decide_;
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

}  // namespace zk::test
