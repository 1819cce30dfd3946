#include "platform/appearance/appearance.hpp"

#include <systemd/sd-bus.h>

#include <memory>
#include <string_view>

namespace zk {
namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";

struct BusUnref {
    void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct CallError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~CallError() { sd_bus_error_free(&error); }
    bool is(const char* name) const { return sd_bus_error_has_name(&error, name); }
};

enum class Answer { Value, NoKey, Gone };

class PortalReader {
public:
    PortalReader(sd_bus* bus, std::chrono::steady_clock::time_point deadline) : bus_(bus), deadline_(deadline) {}

    // The reply of one key, positioned at its value (variants already
    // entered); none when the key is missing or the portal did not answer.
    Answer read(const char* key, Message& reply) {
        if (gone_) return Answer::Gone;
        // ReadOne is the current method; portals before its introduction
        // only have Read, which wraps the value in one more variant.
        for (const char* method : {"ReadOne", "Read"}) {
            const auto left = deadline_ - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) break;
            sd_bus_message* raw = nullptr;
            if (sd_bus_message_new_method_call(bus_, &raw, kService, kPath, kInterface, method) < 0) break;
            Message call(raw);
            if (sd_bus_message_append(call.get(), "ss", kNamespace, key) < 0) break;
            CallError error;
            sd_bus_message* answer = nullptr;
            const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
            const int r = sd_bus_call(bus_, call.get(), static_cast<std::uint64_t>(usec > 0 ? usec : 1), &error.error,
                                      &answer);
            if (r >= 0) {
                reply.reset(answer);
                return Answer::Value;
            }
            if (error.is(SD_BUS_ERROR_UNKNOWN_METHOD)) continue;
            if (error.is("org.freedesktop.portal.Error.NotFound")) return Answer::NoKey;
            break;
        }
        // No portal, no answer in time, or a broken bus: ask nothing more.
        gone_ = true;
        return Answer::Gone;
    }

private:
    sd_bus* bus_;
    std::chrono::steady_clock::time_point deadline_;
    bool gone_ = false;
};

// Enters every variant around the value; true when the value that follows
// has the signature `want`.
bool enter_variants(sd_bus_message* m, std::string_view want) {
    for (int depth = 0; depth < 4; ++depth) {
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(m, &type, &contents) <= 0) return false;
        if (type != SD_BUS_TYPE_VARIANT) return false;
        if (contents && want == contents) return sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents) > 0;
        if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents) <= 0) return false;
    }
    return false;
}

}  // namespace

DesktopAppearance read_desktop_appearance(std::chrono::milliseconds timeout) {
    DesktopAppearance out;
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0) return out;
    Bus bus(raw);
    PortalReader portal(bus.get(), std::chrono::steady_clock::now() + timeout);

    Message reply;
    if (portal.read("color-scheme", reply) == Answer::Value && enter_variants(reply.get(), "u")) {
        std::uint32_t scheme = 0;
        if (sd_bus_message_read(reply.get(), "u", &scheme) > 0) out.color_scheme = scheme;
    }
    reply.reset();
    if (portal.read("accent-color", reply) == Answer::Value && enter_variants(reply.get(), "(ddd)")) {
        PortalAccent accent;
        if (sd_bus_message_read(reply.get(), "(ddd)", &accent.red, &accent.green, &accent.blue) > 0)
            out.accent = accent;
    }
    return out;
}

}  // namespace zk
