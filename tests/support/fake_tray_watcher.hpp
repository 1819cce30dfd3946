/*
 * The two classes stand at the two ends of a tray item's life. FakeTrayWatcher serves the registry
 * from a worker thread, which alone uses its bus connection; handlers change the item list under
 * the mutex and then signal `changed_`, on which the waiting methods sleep. TrayHost has no
 * thread: its methods are blocking calls from the test's own thread, addressed to the name given
 * to it. A test usually waits for an item, passes that name to a TrayHost, and after the program
 * ends waits for the list to be empty.
 */
#pragma once
// A StatusNotifierWatcher of the test's own on the session bus (start a
// private one first): it records the items that register and drops those
// whose owner leaves the bus; and the calls a tray host makes on an item and
// its menu. Link libsystemd.
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zk::test {

class FakeTrayWatcher {
public:
    FakeTrayWatcher() {
        thread_ = std::thread([this] { run(); });
        // Waits until run() has claimed the name or failed, so ok() has its final value when the
        // constructor returns.
        std::unique_lock lock(mutex_);
        ready_cv_.wait(lock, [&] { return ready_; });
    }
    ~FakeTrayWatcher() {
        stop_ = true;
        thread_.join();
    }
    bool ok() const { return ok_; }
    std::vector<std::string> items() {
        std::lock_guard lock(mutex_);
        return items_;
    }
    // The first item to register within the limit, or none.
    std::optional<std::string> wait_for_item(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // An item that is already there is returned at once; with several, it is the oldest still
        // registered.
        if (!changed_.wait_for(lock, limit, [&] { return !items_.empty(); })) return std::nullopt;
        return items_.front();
    }
    // True at once if nothing has registered yet, so wait for the item first when its departure is
    // what is tested.
    bool wait_until_empty(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return items_.empty(); });
    }

private:
    static int register_item(sd_bus_message* m, void* user, sd_bus_error*) {
        auto* self = static_cast<FakeTrayWatcher*>(user);
        const char* service = nullptr;
        sd_bus_message_read(m, "s", &service);
        {
            std::lock_guard lock(self->mutex_);
            // Kept exactly as sent, and a repeated registration is listed twice. The string is
            // later compared with bus names in owner_changed(), so an item that registers an
            // object path is not dropped when its owner leaves.
            self->items_.push_back(service);
        }
        self->changed_.notify_all();
        return sd_bus_reply_method_return(m, "");
    }
    static int register_host(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }
    static int owner_changed(sd_bus_message* m, void* user, sd_bus_error*) {
        auto* self = static_cast<FakeTrayWatcher*>(user);
        const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
        // A name with a new owner has just appeared or changed hands; only an empty new owner
        // means it left the bus. An item "org.example.Item" is removed on (that name, ":1.9", "").
        if (new_owner && *new_owner) return 0;
        {
            std::lock_guard lock(self->mutex_);
            std::erase(self->items_, std::string(name));
        }
        self->changed_.notify_all();
        return 0;
    }
    static int get_items(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* user,
                         sd_bus_error*) {
        auto* self = static_cast<FakeTrayWatcher*>(user);
        std::lock_guard lock(self->mutex_);
        // `r` carries the first error through the steps below: once it is negative, the rest is
        // skipped and the error is returned to sd-bus.
        int r = sd_bus_message_open_container(reply, 'a', "s");
        for (const auto& i : self->items_)
            if (r >= 0) r = sd_bus_message_append(reply, "s", i.c_str());
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r;
    }
    // Says that a host is there even if none has registered, since register_host() records
    // nothing.
    static int get_true(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "b", 1);
    }
    static int get_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                           sd_bus_error*) {
        return sd_bus_message_append(reply, "i", 0);
    }

    void run() {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", register_item, 0),
            SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", register_host, 0),
            SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", get_items, 0, 0),
            SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_PROPERTY("ProtocolVersion", "i", get_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
            SD_BUS_VTABLE_END};
        sd_bus* bus = nullptr;
        sd_bus_slot* slot = nullptr;
        sd_bus_slot* match = nullptr;
        // The match on NameOwnerChanged is in place before the name is requested, so an item
        // cannot register and leave unnoticed in between. As the chain stops at the first failure,
        // the name is not taken unless all the rest works.
        ok_ = sd_bus_open_user(&bus) >= 0 &&
              sd_bus_add_object_vtable(bus, &slot, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", vtable,
                                       this) >= 0 &&
              sd_bus_match_signal(bus, &match, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameOwnerChanged", owner_changed, this) >= 0 &&
              sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0) >= 0;
        {
            std::lock_guard lock(mutex_);
            // Also set when the setup failed, to release the constructor.
            ready_ = true;
        }
        ready_cv_.notify_all();
        while (ok_ && !stop_) {
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            // At most 20 ms, given in microseconds, so that the destructor's join is not held up
            // by a quiet bus.
            sd_bus_wait(bus, 20'000);
        }
        // The slots are released before the connection they are attached to, and the last call
        // sends what is still queued before closing.
        sd_bus_slot_unref(match);
        sd_bus_slot_unref(slot);
        if (bus) sd_bus_flush_close_unref(bus);
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_cv_, changed_;
    bool ready_ = false;
    std::atomic<bool> ok_{false};
    std::atomic<bool> stop_{false};
    std::vector<std::string> items_;
};

// The calls of a tray host, each on a connection of its own.
class TrayHost {
public:
    // The connection opened here serves all calls of this object. `item` is used as the
    // destination of each, so it has to be a bus name, as wait_for_item() returns for items that
    // register one.
    explicit TrayHost(std::string item) : item_(std::move(item)) { sd_bus_open_user(&bus_); }
    ~TrayHost() {
        if (bus_) sd_bus_flush_close_unref(bus_);
    }
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    bool activate() { return call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", "ii", 10, 10); }
    bool click(std::int32_t id) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // The variant in "isvu" takes two arguments, its type "s" and its value "", so five values
        // follow four type letters; the last is the timestamp.
        const int r = sd_bus_call_method(bus_, item_.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event", &error,
                                         &reply, "isvu", id, "clicked", "s", "", 0u);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return r >= 0;
    }
    // The answer of AboutToShow for the root: whether the menu changed.
    std::optional<bool> about_to_show() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::optional<bool> out;
        // An int and not a bool, because sd-bus stores a "b" as an int and would write past a
        // smaller variable.
        int changed = 0;
        if (sd_bus_call_method(bus_, item_.c_str(), "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", &error,
                               &reply, "i", 0) >= 0 &&
            sd_bus_message_read(reply, "b", &changed) >= 0)
            out = changed != 0;
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return out;
    }
    // (id, label) of the root's children, from GetLayout.
    std::vector<std::pair<std::int32_t, std::string>> menu() {
        std::vector<std::pair<std::int32_t, std::string>> out;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* m = nullptr;
        // Asks for the children of item 0, the root, to any depth (-1); the final 0 is the length
        // of an empty list of property names, which asks for all properties. A failed call gives
        // an empty menu.
        if (sd_bus_call_method(bus_, item_.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout", &error, &m,
                               "iias", 0, -1, 0) < 0) {
            sd_bus_error_free(&error);
            return out;
        }
        std::uint32_t revision = 0;
        std::int32_t root = 0;
        sd_bus_message_read(m, "u", &revision);
        // Containers must be entered and left in the order they are nested: the root's struct,
        // then its array of children, where each child is a variant around another struct of the
        // same shape.
        sd_bus_message_enter_container(m, 'r', "ia{sv}av");
        sd_bus_message_read(m, "i", &root);
        sd_bus_message_skip(m, "a{sv}");
        sd_bus_message_enter_container(m, 'a', "v");
        while (sd_bus_message_enter_container(m, 'v', "(ia{sv}av)") > 0) {
            sd_bus_message_enter_container(m, 'r', "ia{sv}av");
            std::int32_t id = 0;
            sd_bus_message_read(m, "i", &id);
            // Stays empty for an entry that sends no label, as a separator may do.
            std::string label;
            sd_bus_message_enter_container(m, 'a', "{sv}");
            while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                const char* key = nullptr;
                sd_bus_message_read(m, "s", &key);
                if (std::string_view(key) == "label") {
                    const char* text = nullptr;
                    sd_bus_message_read(m, "v", "s", &text);
                    label = text;
                } else {
                    // The value must be consumed even when it is not wanted, since a container
                    // cannot be left with unread content.
                    sd_bus_message_skip(m, "v");
                }
                sd_bus_message_exit_container(m);
            }
            sd_bus_message_exit_container(m);
            // The child's own children are passed over, so submenus do not appear in the result.
            sd_bus_message_skip(m, "av");
            // Leaves the struct and then the variant around it. A child (5, {"enabled": true,
            // "label": "Quit"}, []) ends up as (5, "Quit").
            sd_bus_message_exit_container(m);
            sd_bus_message_exit_container(m);
            out.emplace_back(id, label);
        }
        sd_bus_message_unref(m);
        return out;
    }
    // A property of the item, as text; `type` is "s" or "o".
    std::string item_string(const char* property, const char* type = "s") {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const char* value = nullptr;
        std::string out;
        // `type` serves both to check the property and to read it, and has to be a type that
        // sd-bus reads as a string pointer. An empty result can mean a failed call as well as an
        // empty property.
        if (sd_bus_get_property(bus_, item_.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", property,
                                &error, &reply, type) >= 0 &&
            sd_bus_message_read(reply, type, &value) >= 0)
            out = value;
        // `value` points into the reply, so it is copied to `out` before this releases it.
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return out;
    }

private:
    template <class... Args>
    bool call(const char* path, const char* interface, const char* method, const char* types, Args... args) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int r = sd_bus_call_method(bus_, item_.c_str(), path, interface, method, &error, &reply, types, args...);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return r >= 0;
    }
    std::string item_;
    sd_bus* bus_ = nullptr;
};

}  // namespace zk::test
