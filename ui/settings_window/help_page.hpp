#pragma once
// The help: six short sections with a live drawing of the wheel, shown as
// the Help page and inside the help panel, and the problem report that
// ends it.
#include <map>
#include <optional>
#include <utility>

#include "ui/geometry/geometry.hpp"
#include "ui/kit/widgets.hpp"

namespace zk {

struct PageContext;

// The demo wheel's sector meshes; made again when its centre moves (the
// page scrolled), as the cache holds meshes for one centre.
struct DemoWheelCache {
    SectorMeshCache cache;
    std::optional<Vec2> centre;
};
// One cache per window the help is drawn in (the page and the panel).
struct HelpMemory {
    std::map<ImGuiID, DemoWheelCache> wheels;
};

void help_page(PageContext& page);
// The help panel's inner layout; true when its close button was clicked.
bool help_panel_content(PageContext& page);
// The last help section: the problem report.
void report_form(PageContext& page);

// Tests: where the report's buttons were drawn in the last frame (0 report
// a problem, 1 open the log folder, 2 copy log, 3 the panel's close button,
// 4 the top edge of the panel's content).
std::optional<std::pair<ImVec2, ImVec2>> help_button(int which);

}  // namespace zk
