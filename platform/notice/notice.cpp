#include "platform/notice/notice.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace zk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr std::size_t kMaxUtf16Units = 255;

struct BusCloser {
    sd_bus* bus = nullptr;
    ~BusCloser() {
        if (bus) sd_bus_flush_close_unref(bus);
    }
};

struct SlotCloser {
    sd_bus_slot* slot = nullptr;
    ~SlotCloser() { sd_bus_slot_unref(slot); }
};

struct ErrorCloser {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~ErrorCloser() { sd_bus_error_free(&error); }
};

struct MessageCloser {
    sd_bus_message* m = nullptr;
    ~MessageCloser() { sd_bus_message_unref(m); }
};

// Signals may arrive before Notify's reply tells us our id, so they are
// kept until the id is known; these belong to this call only.
struct Heard {
    std::uint32_t id;
    NoticeOutcome outcome;
};

int on_signal(sd_bus_message* m, void* user, sd_bus_error*) {
    auto* heard = static_cast<std::vector<Heard>*>(user);
    std::uint32_t id = 0;
    if (sd_bus_message_is_signal(m, kInterface, "ActionInvoked")) {
        const char* key = nullptr;
        if (sd_bus_message_read(m, "us", &id, &key) >= 0) heard->push_back({id, NoticeOutcome::Clicked});
    } else if (sd_bus_message_is_signal(m, kInterface, "NotificationClosed")) {
        std::uint32_t reason = 0;
        if (sd_bus_message_read(m, "uu", &id, &reason) >= 0) heard->push_back({id, NoticeOutcome::Dismissed});
    }
    return 0;
}

bool server_has_markup(sd_bus* bus) {
    ErrorCloser error;
    MessageCloser reply;
    if (sd_bus_call_method(bus, kService, kPath, kInterface, "GetCapabilities", &error.error, &reply.m, "") < 0)
        return false;
    char** caps = nullptr;
    if (sd_bus_message_read_strv(reply.m, &caps) < 0) return false;
    bool markup = false;
    for (char** c = caps; c && *c; ++c) {
        if (std::string_view(*c) == "body-markup") markup = true;
        free(*c);
    }
    free(caps);
    return markup;
}

// Markup-capable servers would read "<" and "&" as markup.
std::string escape_markup(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string notice_body_text(std::string_view text) {
    std::string out;
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool valid = len != 0 && i + len <= text.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto cb = static_cast<unsigned char>(text[i + k]);
            if ((cb & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (cb & 0x3F);
        }
        if (valid) {
            static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = cp >= kMin[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        }
        const std::size_t need = valid && cp > 0xFFFF ? 2 : 1;
        if (units + need > kMaxUtf16Units) break;
        units += need;
        if (valid) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

NoticeOutcome show_notice(std::string_view text, bool want_click, std::chrono::milliseconds limit) {
    BusCloser bus;
    if (sd_bus_open_user(&bus.bus) < 0) return NoticeOutcome::Unavailable;

    std::vector<Heard> heard;
    SlotCloser match;
    if (sd_bus_match_signal(bus.bus, &match.slot, nullptr, kPath, kInterface, nullptr, &on_signal, &heard) < 0)
        return NoticeOutcome::Unavailable;

    std::string body = notice_body_text(text);
    if (server_has_markup(bus.bus)) body = escape_markup(body);

    ErrorCloser error;
    MessageCloser reply;
    int r = want_click ? sd_bus_call_method(bus.bus, kService, kPath, kInterface, "Notify", &error.error, &reply.m,
                                            "susssasa{sv}i", "Zentaruko", 0u, "zentaruko", "Zentaruko", body.c_str(),
                                            2, "default", "Open", 0, -1)
                       : sd_bus_call_method(bus.bus, kService, kPath, kInterface, "Notify", &error.error, &reply.m,
                                            "susssasa{sv}i", "Zentaruko", 0u, "zentaruko", "Zentaruko", body.c_str(),
                                            0, 0, -1);
    std::uint32_t id = 0;
    if (r < 0 || sd_bus_message_read(reply.m, "u", &id) < 0) return NoticeOutcome::Unavailable;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (const auto& h : heard)
            if (h.id == id) return h.outcome;
        heard.clear();
        r = sd_bus_process(bus.bus, nullptr);
        if (r < 0) return NoticeOutcome::Unavailable;
        if (r > 0) continue;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        if (sd_bus_wait(bus.bus, static_cast<std::uint64_t>(left.count())) < 0) return NoticeOutcome::Unavailable;
    }
    // Nobody answered in time: take the notice away again.
    sd_bus_call_method(bus.bus, kService, kPath, kInterface, "CloseNotification", nullptr, nullptr, "u", id);
    return NoticeOutcome::TimedOut;
}

bool show_balloon(std::string_view text, bool want_click) {
    const auto limit = want_click ? std::chrono::seconds(120) : std::chrono::seconds(10);
    return show_notice(text, want_click, limit) == NoticeOutcome::Clicked && want_click;
}

}  // namespace zk
