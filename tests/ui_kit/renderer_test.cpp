// The renderer choice with a fake window runner and a fake clock: which
// renderers are tried, what becomes of the marker and what the log says.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/env.hpp"
#include "tests/support/temp_dir.hpp"
#include "ui/kit/renderer.hpp"

namespace zk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::hours;

constexpr auto DAY = hours(24);

struct Case {
    const char* what;
    std::optional<std::chrono::seconds> marker_age;  // none: no marker
    std::optional<std::string> variable;            // ZENTARUKO_RENDERER
    bool opengl_works, software_works;
    std::vector<Renderer> tried;
    bool succeeds;
    bool marker_after;
    const char* log_holds;
    bool software_flag;
    bool no_display = false;  // the failures are for want of a display
};

class RendererChoice : public test::TempDirTest {};

TEST_F(RendererChoice, Table) {
    const Case cases[] = {
        {"no marker, OpenGL works", std::nullopt, std::nullopt, true, true, {Renderer::OpenGl}, true, false,
         "starting on OpenGL", false},
        {"a marker 2 days old skips OpenGL", 2 * DAY, std::nullopt, true, true, {Renderer::Software}, true, true,
         "OpenGL skipped (no usable driver on an earlier start)", true},
        {"a marker 4 days old is ignored, and a good run deletes it", 4 * DAY, std::nullopt, true, true,
         {Renderer::OpenGl}, true, false, "starting on OpenGL", false},
        {"a marker of exactly 3 days is too old", 3 * DAY, std::nullopt, true, true, {Renderer::OpenGl}, true, false,
         "starting on OpenGL", false},
        {"a marker from the future is ignored", -std::chrono::seconds(DAY), std::nullopt, true, true,
         {Renderer::OpenGl}, true, false, "starting on OpenGL", false},
        {"OpenGL fails: marker written, software next", std::nullopt, std::nullopt, false, true,
         {Renderer::OpenGl, Renderer::Software}, true, true,
         "OpenGL failed to start: no GL 3 here; trying the software renderer next", true},
        {"remembered verdict but software fails: OpenGL again, marker gone", 1 * DAY, std::nullopt, true, false,
         {Renderer::Software, Renderer::OpenGl}, true, false,
         "software renderer failed after a remembered OpenGL failure", false},
        {"asked for software, which fails: no retry", std::nullopt, "software", true, false, {Renderer::Software},
         false, false, "OpenGL skipped", true},
        {"asked for OpenGL: the marker is not looked at", 1 * DAY, "opengl", true, true, {Renderer::OpenGl}, true,
         false, "starting on OpenGL", false},
        {"any other value counts as no choice, yet stops the retry", 1 * DAY, "vulkan", true, false,
         {Renderer::Software}, false, true, "OpenGL skipped", true},
        {"both fail", std::nullopt, std::nullopt, false, false, {Renderer::OpenGl, Renderer::Software}, false, true,
         "OpenGL failed to start", true},
        {"no display: no software try, no marker", std::nullopt, std::nullopt, false, false, {Renderer::OpenGl},
         false, false, "starting on OpenGL", false, true},
    };
    const auto now = std::chrono::system_clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path state = dir / c.what;
        test::EnvGuard env;
        env.set("XDG_STATE_HOME", state.string());
        env.set("ZENTARUKO_RENDERER", c.variable);
        env.set("ZENTARUKO_TIMING", std::nullopt);
        const fs::path marker = state / "zentaruko" / "renderer-software";
        ASSERT_EQ(renderer_marker_path(), marker);
        if (c.marker_age) {
            test::write_text(marker, "x");
            fs::last_write_time(marker, fs::file_time_type::clock::from_sys(now - *c.marker_age));
        }

        std::vector<Renderer> tried;
        int factory_calls = 0;
        RendererSeams seams;
        seams.now = [&] { return now; };
        seams.run = [&](const WindowOptions& o, const AppCreator&) -> WindowResult {
            tried.push_back(o.renderer);
            const bool works = o.renderer == Renderer::OpenGl ? c.opengl_works : c.software_works;
            if (works) return {};
            return std::unexpected(
                WindowError{o.renderer == Renderer::OpenGl ? "no GL 3 here" : "no renderer", c.no_display});
        };
        std::vector<Renderer> stepped;
        const OptionsStep step = [&](const WindowOptions& o, Renderer r) {
            stepped.push_back(r);
            WindowOptions full = o;
            full.title += "+";
            return full;
        };
        WindowOptions options;
        options.title = "t";
        const auto result = choose_renderer("Zentaruko", options, step, [&] {
            ++factory_calls;
            return AppCreator();
        }, seams);

        EXPECT_EQ(result.has_value(), c.succeeds);
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(stepped, c.tried);
        EXPECT_EQ(factory_calls, int(c.tried.size()));
        EXPECT_EQ(fs::exists(marker), c.marker_after);
        EXPECT_EQ(software_renderer_in_use(), c.software_flag);
        const std::string log = test::read_text(state / "zentaruko" / "zentaruko.log");
        EXPECT_NE(log.find(c.log_holds), std::string::npos) << log;
        if (c.marker_after && !c.marker_age) {
            // written by this start: fresh by the system clock
            const auto written = fs::file_time_type::clock::to_sys(fs::last_write_time(marker));
            EXPECT_LT(std::chrono::abs(std::chrono::system_clock::now() - written), hours(1));
        }
    }
}

TEST_F(RendererChoice, MarkerAgeAndRequests) {
    const auto now = std::chrono::system_clock::now();
    auto at = [&](std::chrono::seconds age) { return fs::file_time_type::clock::from_sys(now - age); };
    EXPECT_TRUE(renderer_marker_recent(at(0s), now));
    EXPECT_TRUE(renderer_marker_recent(at(259'199s), now));
    EXPECT_FALSE(renderer_marker_recent(at(259'200s), now));
    EXPECT_FALSE(renderer_marker_recent(at(-1s), now));

    EXPECT_EQ(renderer_request_from(nullptr), RendererRequest::Unset);
    EXPECT_EQ(renderer_request_from("opengl"), RendererRequest::OpenGl);
    EXPECT_EQ(renderer_request_from("software"), RendererRequest::Software);
    EXPECT_EQ(renderer_request_from("Software"), RendererRequest::Unset);
    EXPECT_EQ(renderer_request_from("\xff"), RendererRequest::Unset);

    test::EnvGuard env;
    env.set("XDG_STATE_HOME", std::nullopt);
    env.set("HOME", std::nullopt);
    EXPECT_EQ(renderer_marker_path(), std::nullopt);
    forget_renderer_failure();  // nothing to delete, nothing fails
}

}  // namespace
}  // namespace zk
