#pragma once
// Shape outlines of slides: custom geometry (paths of moves, lines, curves
// and arcs, with guide formulas) and the common preset shapes, which are
// written here in the same geometry language.
#include <optional>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "core/office_pdf/office_model.hpp"

namespace zk::office {

// The paths of an a:custGeom in a box of w x h points; empty when it holds none.
std::vector<ShapePath> custom_outline(const pugi::xml_node& cust_geom, double w, double h);

// The outline of the preset shape `name` with the adjust values of its
// a:avLst; nothing when the preset is not one of those known here.
std::optional<std::vector<ShapePath>> preset_outline(std::string_view name, const pugi::xml_node& av_list, double w,
                                                     double h);

}  // namespace zk::office
