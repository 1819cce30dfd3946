#include "ui/kit/renderer.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <system_error>

#include "platform/folders.hpp"
#include "platform/io.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "platform/timing/timing.hpp"

namespace zk {
namespace fs = std::filesystem;
namespace {

std::atomic<bool> g_software{false};

constexpr std::string_view SKIPPED_LINE = "OpenGL skipped (no usable driver on an earlier start)";

void write_marker() {
    auto folder = prepare_state_folder();
    if (!folder) return;
    (void)write_file(*folder / RENDERER_MARKER_NAME,
                     "OpenGL is unusable on this machine; windows start on the software renderer\n");
}

bool marker_says_skip(SystemTime now) {
    auto path = renderer_marker_path();
    if (!path) return false;
    std::error_code ec;
    const auto modified = fs::last_write_time(*path, ec);
    return !ec && renderer_marker_recent(modified, now);
}

WindowResult run_on(Renderer renderer, const WindowOptions& options, const OptionsStep& step, const AppFactory& factory,
                    const RendererSeams& seams) {
    WindowOptions full = step ? step(options, renderer) : options;
    full.renderer = renderer;
    return seams.run(full, factory());
}

}  // namespace

std::optional<fs::path> renderer_marker_path() {
    auto folder = state_folder_or_none();
    if (!folder) return std::nullopt;
    return *folder / RENDERER_MARKER_NAME;
}

void forget_renderer_failure() {
    auto path = renderer_marker_path();
    if (!path) return;
    std::error_code ec;
    fs::remove(*path, ec);
}

bool software_renderer_in_use() { return g_software.load(); }

RendererRequest renderer_request_from(const char* value) {
    if (!value || !is_valid_utf8(value)) return RendererRequest::Unset;
    const std::string_view text(value);
    if (text == "software") return RendererRequest::Software;
    if (text == "opengl") return RendererRequest::OpenGl;
    return RendererRequest::Unset;
}

bool renderer_marker_recent(fs::file_time_type modified, SystemTime now) {
    const auto modified_sys = std::chrono::file_clock::to_sys(modified);
    const auto age = now - modified_sys;
    return age >= std::chrono::seconds(0) && age < std::chrono::seconds(RENDERER_MARKER_LIFETIME_SECONDS);
}

WindowResult choose_renderer(std::string_view /*app_name*/, const WindowOptions& options,
                             const OptionsStep& options_step, const AppFactory& factory,
                             const RendererSeams& seams) {
    const char* variable = std::getenv("ZENTARUKO_RENDERER");
    const RendererRequest request = renderer_request_from(variable);
    const bool variable_given = variable && is_valid_utf8(variable);

    bool opengl_skipped = false;
    if (request == RendererRequest::Software) {
        log_timing(SKIPPED_LINE);
        opengl_skipped = true;
    } else if (request == RendererRequest::Unset && marker_says_skip(seams.now())) {
        log_timing(SKIPPED_LINE);
        opengl_skipped = true;
    }

    if (!opengl_skipped) {
        log_timing("starting on OpenGL");
        g_software = false;
        auto ran = run_on(Renderer::OpenGl, options, options_step, factory, seams);
        if (ran) {
            forget_renderer_failure();
            return ran;
        }
        // Not OpenGL's fault: nothing to remember, and no renderer would do.
        if (ran.error().no_display) return ran;
        append_log_line(fmt::format("OpenGL failed to start: {}; trying the software renderer next", ran.error().text));
        write_marker();
    }

    g_software = true;
    log_timing("starting on the software renderer");
    auto ran = run_on(Renderer::Software, options, options_step, factory, seams);
    if (!ran && opengl_skipped && !variable_given) {
        append_log_line(fmt::format(
            "software renderer failed after a remembered OpenGL failure: {}; trying OpenGL again", ran.error().text));
        forget_renderer_failure();
        g_software = false;
        return run_on(Renderer::OpenGl, options, options_step, factory, seams);
    }
    return ran;
}

}  // namespace zk
