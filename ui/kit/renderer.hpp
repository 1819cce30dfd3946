#pragma once
// The choice of renderer for a window start, with the remembered verdict
// (the marker "renderer-software") when OpenGL failed on this machine.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/time_stamp.hpp"
#include "ui/kit/window.hpp"

namespace zk {

inline constexpr std::string_view RENDERER_MARKER_NAME = "renderer-software";
inline constexpr std::uint64_t RENDERER_MARKER_LIFETIME_SECONDS = 259'200;  // 3 days

// The state folder's "renderer-software", or none without a state folder.
std::optional<std::filesystem::path> renderer_marker_path();
// Deletes the marker; a missing file or any error is ignored.
void forget_renderer_failure();

// Whether this process's window runs on the second renderer; the overlay
// reads it as its software look.
bool software_renderer_in_use();

// ZENTARUKO_RENDERER: "opengl" or "software"; anything else is no choice.
enum class RendererRequest : std::uint8_t { Unset, OpenGl, Software };
RendererRequest renderer_request_from(const char* value);

// The marker is a recent verdict: 0 <= now - modified < 3 days.
bool renderer_marker_recent(std::filesystem::file_time_type modified, SystemTime now);

// The window runner and the clock behind choose_renderer, replaceable in tests.
struct RendererSeams {
    std::function<WindowResult(const WindowOptions&, const AppCreator&)> run = run_window;
    std::function<SystemTime()> now = [] { return std::chrono::system_clock::now(); };
};

WindowResult choose_renderer(std::string_view app_name, const WindowOptions& options, const OptionsStep& options_step,
                             const AppFactory& factory, const RendererSeams& seams = {});

}  // namespace zk
