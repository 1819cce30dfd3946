#pragma once
// Short notices to the user as desktop notifications, waiting for the user
// to click or close one. Every call keeps its own outcome, so notices shown
// at the same time never see each other's answers.
#include <chrono>
#include <string>
#include <string_view>

namespace zk {

enum class NoticeOutcome {
    Clicked,
    Dismissed,   // closed by the user, or by the server when it expired
    TimedOut,    // our own wait ran out; the notice was withdrawn
    Unavailable, // no session bus or no notification server
};

// Shows `text` and waits up to `limit` for the outcome. With `want_click`
// the notice offers its default action, so a click reads as Clicked.
NoticeOutcome show_notice(std::string_view text, bool want_click, std::chrono::milliseconds limit);

// The resident process's form: waits 120 s when a click is wanted, else
// 10 s; true only when a click was wanted and the user clicked.
bool show_balloon(std::string_view text, bool want_click);

// The body as sent: invalid UTF-8 replaced, cut after 255 UTF-16 units
// (never inside a character).
std::string notice_body_text(std::string_view text);

}  // namespace zk
