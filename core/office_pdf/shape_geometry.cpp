/*
 * Turns shape geometry written in XML into outlines, as steps placed in a box of a given width and
 * height. Control runs from a public entry through outline_of, which evaluates the named guides in
 * order and then builds one path for each path element. Guide values feed both later formulas and
 * the coordinates, radii and angles of the steps, so the guides must be complete before a path is
 * built. Presets come from a table of XML text that is parsed on first use and kept, and from
 * there they take the same way as a file's own geometry. Curves leave as cubic steps, whether they
 * came in as cubic, quadratic or arc.
 */
#include "core/office_pdf/shape_geometry.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "core/office_pdf/ooxml.hpp"
#include "platform/text.hpp"

namespace zk::office {

namespace {

// Angles of the geometry language are in 60,000ths of a degree.
constexpr double ANGLE_UNIT = 60000.0;
// Multiplying by this takes a file angle to radians, and dividing by it goes back, as at2 does.
// For example 5400000 is 90 degrees, or pi / 2.
constexpr double RADIANS = M_PI / 180.0 / ANGLE_UNIT;
// A file's own guides and steps beyond these are left out.
constexpr std::size_t MAX_GUIDES = 4096;
// Counted by PathBuilder::add for each path, not for the shape as a whole. One arcTo can use up to
// four steps of it.
constexpr std::size_t MAX_STEPS = 65536;

// Applied to whatever enters the guide table or leaves a formula, so that one overflow or NaN
// becomes 0 there instead of spreading through the guides computed from it.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0; }

// The guide values of one shape: the box's own names, then the adjust
// values and guides in the order they are given.
class Guides {
public:
    // The seeded names cover edges, centres, fractions of the sides and of the shorter side (ss),
    // and fixed angles. A 200 by 100 box gives hc = 100, ss = 100 and ssd6 = 16.67. The cd names
    // don't depend on the box: cd4 is a quarter turn, 5400000, and 3cd4 is three of them,
    // 16200000.
    Guides(double w, double h) {
        const double ss = std::min(w, h), ls = std::max(w, h);
        // These are ordinary entries, so a guide read later under the same name replaces the box's
        // value for the formulas and points that follow.
        values_ = {{"l", 0},           {"t", 0},          {"r", w},          {"b", h},          {"w", w},
                   {"h", h},           {"hc", w / 2},     {"vc", h / 2},     {"wd2", w / 2},    {"wd3", w / 3},
                   {"wd4", w / 4},     {"wd5", w / 5},    {"wd6", w / 6},    {"wd8", w / 8},    {"wd10", w / 10},
                   {"wd32", w / 32},   {"hd2", h / 2},    {"hd3", h / 3},    {"hd4", h / 4},    {"hd5", h / 5},
                   {"hd6", h / 6},     {"hd8", h / 8},    {"hd10", h / 10},  {"ss", ss},        {"ls", ls},
                   {"ssd2", ss / 2},   {"ssd4", ss / 4},  {"ssd6", ss / 6},  {"ssd8", ss / 8},  {"ssd16", ss / 16},
                   {"ssd32", ss / 32}, {"cd2", 10800000}, {"cd4", 5400000},  {"cd8", 2700000},  {"3cd4", 16200000},
                   {"3cd8", 8100000},  {"5cd8", 13500000}, {"7cd8", 18900000}};
    }

    // Resolves one token of a formula or of a point or arc attribute, as a guide name or else as a
    // number. A token that is neither gives 0, and so does a guide that is defined only further
    // down the list.
    double value(std::string_view token) const {
        // The name lookup has to come before the number parse because some names start with a
        // digit: 3cd4 read as a number would stop after the 3.
        if (auto it = values_.find(token); it != values_.end()) return it->second;
        double v = 0;
        const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
        // The whole token must be consumed, so 12x is 0 and not 12. The finite check matters
        // because from_chars also accepts the words inf and nan.
        return ec == std::errc() && end == token.data() + token.size() ? finite_or_zero(v) : 0;
    }

    void set(std::string name, double v) {
        // The extra 64 leaves room for the 38 names seeded by the constructor on top of a full
        // list of guides. The limit is on the table's total size, over all the lists read into it.
        if (values_.size() < MAX_GUIDES + 64) values_[std::move(name)] = finite_or_zero(v);
    }
    bool has(std::string_view name) const { return values_.find(name) != values_.end(); }

    // One formula: an operator and up to three operands.
    double formula(std::string_view text) const {
        // Slot 0 takes the operator and slots 1 to 3 the operands x, y and z. Further pieces are
        // dropped, and empty pieces from repeated spaces don't use up a slot.
        std::string_view parts[4];
        std::size_t n = 0;
        for (std::string_view piece : split_at(text, ' '))
            if (!piece.empty() && n < 4) parts[n++] = piece;
        if (n == 0) return 0;
        const std::string_view op = parts[0];
        // Missing operands count as 0, so each operator can be computed without checking how many
        // were given.
        const double x = n > 1 ? value(parts[1]) : 0, y = n > 2 ? value(parts[2]) : 0, z = n > 3 ? value(parts[3]) : 0;
        auto div = [](double a, double b) { return b == 0 ? 0.0 : a / b; };
        double r = 0;
        // Operands aren't always in the order one expects. pin holds y between x and z, so "pin 0
        // 60000 50000" is 50000, and the lower bound is tested first. "?:" picks y only when x is
        // above 0, so 0 picks z. at2 takes the horizontal part first: "at2 1 1" is 2700000, or 45
        // degrees. cat2 and sat2 scale x by the cosine and sine of the direction (y, z): with 100,
        // 3 and 4 they give 60 and 80. An unknown operator leaves r at 0.
        if (op == "*/") r = div(x * y, z);
        else if (op == "+-") r = x + y - z;
        else if (op == "+/") r = div(x + y, z);
        else if (op == "?:") r = x > 0 ? y : z;
        else if (op == "abs") r = std::fabs(x);
        else if (op == "at2") r = std::atan2(y, x) / RADIANS;
        else if (op == "cat2") r = x * std::cos(std::atan2(z, y));
        else if (op == "sat2") r = x * std::sin(std::atan2(z, y));
        else if (op == "cos") r = x * std::cos(y * RADIANS);
        else if (op == "sin") r = x * std::sin(y * RADIANS);
        else if (op == "tan") r = x * std::tan(y * RADIANS);
        else if (op == "max") r = std::max(x, y);
        else if (op == "min") r = std::min(x, y);
        else if (op == "mod") r = std::sqrt(x * x + y * y + z * z);
        else if (op == "pin") r = y < x ? x : y > z ? z : y;
        else if (op == "sqrt") r = x > 0 ? std::sqrt(x) : 0;
        else if (op == "val") r = x;
        // Catches what the zero-divisor test can't, such as a product that overflows or the
        // infinite result of squaring huge operands in mod.
        return finite_or_zero(r);
    }

    // The a:gd children of a list, each a name and a formula.
    void read(const pugi::xml_node& list, bool keep_set) {
        // Evaluates each formula at once and stores the result, so a guide sees only the names set
        // before it and the order of the list matters. With keep_set, a name already in the table
        // keeps its value, which is how defaults give way to values read earlier. The box's own
        // names count as already set too.
        std::size_t count = 0;
        for (pugi::xml_node gd : list.children()) {
            // The counter goes up only for gd elements, since the name test comes first. Other
            // children are passed over without using the allowance.
            if (local_name(gd) != "gd" || ++count > MAX_GUIDES) continue;
            std::string name = gd.attribute("name").value();
            if (keep_set && has(name)) continue;
            set(std::move(name), formula(gd.attribute("fmla").value()));
        }
    }

private:
    // The transparent comparator lets find take a string_view, so looking up a token doesn't build
    // a string each time.
    std::map<std::string, double, std::less<>> values_;
};

// Collects the steps of a single path. It tracks the current point in scaled box units, because
// quadratic curves and arcs are given relative to where the previous step ended. Use one builder
// for each path: feed the elements to step in document order, then call take once.
class PathBuilder {
public:
    PathBuilder(const Guides& g, double sx, double sy) : g_(g), sx_(sx), sy_(sy) {}

    // Scaling happens here, after the guide lookup, so named guides and literal numbers in a point
    // are both taken in the path's own coordinate space.
    void point(const pugi::xml_node& pt, double& x, double& y) const {
        x = g_.value(pt.attribute("x").value()) * sx_;
        y = g_.value(pt.attribute("y").value()) * sy_;
    }

    void add(PathStep step) {
        // At the limit the step isn't stored, but the current point below still moves on with it.
        if (path_.steps.size() < MAX_STEPS) path_.steps.push_back(step);
        // A Close step carries no end point of its own. Taking x and y from it would lose the
        // position, so step sets the current point itself after a close.
        if (step.kind != PathStep::Kind::Close) cx_ = step.x, cy_ = step.y;
    }

    // Translates one child element of a path. An element with an unknown name or too few points
    // adds nothing and leaves the current point where it was; surplus points are ignored.
    void step(const pugi::xml_node& n) {
        const auto name = local_name(n);
        // Only pt children count, so the indexes below are positions among the points and not
        // among all child nodes.
        std::vector<pugi::xml_node> pts;
        for (pugi::xml_node p : n.children())
            if (local_name(p) == "pt") pts.push_back(p);
        PathStep s;
        if ((name == "moveTo" || name == "lnTo") && !pts.empty()) {
            s.kind = name == "moveTo" ? PathStep::Kind::Move : PathStep::Kind::Line;
            point(pts[0], s.x, s.y);
            // Remembers where the subpath began, in scaled units, for the close that may follow.
            if (s.kind == PathStep::Kind::Move) sx0_ = s.x, sy0_ = s.y;
            add(s);
        } else if (name == "cubicBezTo" && pts.size() >= 3) {
            s.kind = PathStep::Kind::Cubic;
            point(pts[0], s.x1, s.y1);
            point(pts[1], s.x2, s.y2);
            point(pts[2], s.x, s.y);
            add(s);
        } else if (name == "quadBezTo" && pts.size() >= 2) {
            // A quadratic curve as the cubic one that draws it.
            double qx = 0, qy = 0;
            // The control point is kept apart from the step because both cubic control points
            // derive from it: each lies two thirds of the way from its own end of the curve toward
            // it. From x = 0 with control 30 and end 60, x1 is 20 and x2 is 60 - 20 = 40. The end
            // point must be read before x2 and y2 use it, and cx_ and cy_ must still hold the
            // start, so add comes last.
            point(pts[0], qx, qy);
            s.kind = PathStep::Kind::Cubic;
            point(pts[1], s.x, s.y);
            s.x1 = cx_ + 2.0 / 3.0 * (qx - cx_);
            s.y1 = cy_ + 2.0 / 3.0 * (qy - cy_);
            s.x2 = s.x + 2.0 / 3.0 * (qx - s.x);
            s.y2 = s.y + 2.0 / 3.0 * (qy - s.y);
            add(s);
        } else if (name == "arcTo") {
            // The radii are lengths and are scaled by axis like the points, while the angles go
            // through unscaled. A circle in path coordinates therefore becomes an ellipse when the
            // two scales differ.
            arc(g_.value(n.attribute("wR").value()) * sx_, g_.value(n.attribute("hR").value()) * sy_,
                g_.value(n.attribute("stAng").value()), g_.value(n.attribute("swAng").value()));
        } else if (name == "close") {
            s.kind = PathStep::Kind::Close;
            add(s);
            // Drawing that goes on after a close without a new moveTo starts from the first point
            // of the closed subpath.
            cx_ = sx0_, cy_ = sy0_;
        }
    }

    // An arc of the ellipse with radii (a, b) that passes through the
    // current point at the start angle, as cubic curves of at most a
    // quarter turn each. The angles are those seen from the centre; the
    // curve is drawn by the ellipse's own parameter.
    void arc(double a, double b, double start, double sweep) {
        // More than a full turn would only draw over itself. The clamp also bounds the number of
        // pieces below.
        sweep = std::clamp(sweep, -21600000.0, 21600000.0);
        // Finds the t for which (a cos t, b sin t) lies in the direction of the given angle. With
        // a = 200, b = 100 and 45 degrees, t is about 63.4 degrees and the point is about (89.4,
        // 89.4), which is on the 45 degree line. For a circle the two angles agree.
        auto parameter = [&](double angle) {
            const double r = angle * RADIANS;
            return std::atan2(a * std::sin(r), b * std::cos(r));
        };
        const double t0 = parameter(start);
        // atan2 answers within plus or minus pi, so the end may come out on the wrong side of the
        // start and needs a turn added or taken away to follow the sign of the sweep. Starting at
        // 180 degrees with a sweep of 90, t0 is pi and t1 is -pi / 2; adding a turn gives 3 pi /
        // 2, a quarter further on.
        double t1 = parameter(start + sweep);
        // A full turn ends at the parameter it started from, so the difference would be about 0
        // and the ellipse would vanish. It is set outright instead.
        if (std::fabs(sweep) >= 21600000.0) t1 = t0 + (sweep > 0 ? 2 * M_PI : -2 * M_PI);
        else if (sweep > 0 && t1 < t0) t1 += 2 * M_PI;
        else if (sweep < 0 && t1 > t0) t1 -= 2 * M_PI;
        // The centre isn't given in the file. It follows from requiring that the current point be
        // the ellipse's point at t0, so a wrong current point shifts the whole arc.
        const double ox = cx_ - a * std::cos(t0), oy = cy_ - b * std::sin(t0);
        // The small tolerance stops rounding from splitting an exact quarter turn in two. A sweep
        // of 0 still makes one piece, whose points all fall on the current point.
        const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(t1 - t0) / (M_PI / 2) - 1e-9)));
        // k is the usual length of the control arms for a cubic that follows an arc of dt, about
        // 0.5523 for a quarter turn. It has the sign of dt, so the same formulas serve both
        // directions.
        const double dt = (t1 - t0) / pieces, k = 4.0 / 3.0 * std::tan(dt / 4);
        double t = t0;
        for (int i = 0; i < pieces; ++i, t += dt) {
            const double u = t + dt;
            PathStep s;
            s.kind = PathStep::Kind::Cubic;
            // The first control point goes from the start along the tangent there, the second from
            // the end back along the tangent at u. This makes neighbouring pieces meet smoothly.
            s.x1 = ox + a * (std::cos(t) - k * std::sin(t));
            s.y1 = oy + b * (std::sin(t) + k * std::cos(t));
            s.x2 = ox + a * (std::cos(u) + k * std::sin(u));
            s.y2 = oy + b * (std::sin(u) - k * std::cos(u));
            s.x = ox + a * std::cos(u);
            s.y = oy + b * std::sin(u);
            add(s);
        }
    }

    // Moves the path out, so the builder shouldn't be given more steps afterwards.
    ShapePath take() { return std::move(path_); }

private:
    // Held by reference: the guide table must outlive the builder, and both are locals of
    // outline_of.
    const Guides& g_;
    double sx_, sy_;
    // The current point and the start of the open subpath, in scaled units. Both begin at the
    // origin, which is where a path without a moveTo would start.
    double cx_ = 0, cy_ = 0, sx0_ = 0, sy0_ = 0;
    ShapePath path_;
};

// Shared by custom and preset shapes. own_adjust holds adjust values kept outside the geometry and
// may be a null node, which reads as an empty list.
std::vector<ShapePath> outline_of(const pugi::xml_node& geom, const pugi::xml_node& own_adjust, double w, double h) {
    Guides g(w, h);
    // The file's adjust values first: the shape's defaults only fill in the others.
    g.read(own_adjust, false);
    // With a file value of 30000 for adj, the default of 16667 is skipped here; without one, the
    // default goes in. This must come before gdLst, whose formulas use the adjust values.
    g.read(child(geom, "avLst"), true);
    // Computed guides replace entries of the same name, so an outside adjust value can't override
    // a guide that the shape computes.
    g.read(child(geom, "gdLst"), false);
    std::vector<ShapePath> out;
    for (pugi::xml_node path : child(geom, "pathLst").children()) {
        if (local_name(path) != "path") continue;
        // A path may declare its own coordinate size, which is stretched to the box. With w =
        // 21600 in a box 216 wide the scale is 0.01, so x = 3475 lands at 34.75. A size that is
        // absent, zero or negative leaves the scale at 1, and the coordinates are then taken as
        // box units.
        const double pw = attr_number(path, "w").value_or(0), ph = attr_number(path, "h").value_or(0);
        PathBuilder b(g, pw > 0 ? w / pw : 1, ph > 0 ? h / ph : 1);
        for (pugi::xml_node step : path.children()) b.step(step);
        ShapePath p = b.take();
        p.filled = attr_text(path, "fill") != "none";
        const auto stroke = attr_text(path, "stroke");
        p.stroked = stroke != "0" && stroke != "false";
        // Paths that produced no steps are left out, so the result can be an empty list.
        if (!p.steps.empty()) out.push_back(std::move(p));
    }
    return out;
}

// The guides of the shapes cut from an ellipse between two angles, which
// stand for "$ARC" in the presets below.
constexpr std::string_view ARC_GUIDES =
    R"(<gd name="stAng" fmla="pin 0 adj1 21599999"/><gd name="enAng" fmla="pin 0 adj2 21599999"/>)"
    R"(<gd name="sw1" fmla="+- enAng 0 stAng"/><gd name="sw2" fmla="+- sw1 21600000 0"/><gd name="swAng" fmla="?: sw1 sw1 sw2"/>)"
    R"(<gd name="wt1" fmla="sin wd2 stAng"/><gd name="ht1" fmla="cos hd2 stAng"/><gd name="dx1" fmla="cat2 wd2 ht1 wt1"/>)"
    R"(<gd name="dy1" fmla="sat2 hd2 ht1 wt1"/><gd name="x1" fmla="+- hc dx1 0"/><gd name="y1" fmla="+- vc dy1 0"/>)";

// The preset shapes, in the geometry language of custom shapes.
struct Preset {
    // The key for the lookup. It views a string literal, so the maps in preset_geometry can hold
    // it without a copy.
    std::string_view name;
    // Holds the lists side by side without a root element. Where $ARC stands, the shared guides
    // pin both angles below a full turn and add a turn when their difference isn't positive: from
    // 16200000 to 0 gives -16200000 and so a sweep of 5400000, and equal angles give the whole
    // ellipse. Their x1 and y1 use the same angle conversion as PathBuilder::arc, so the arc's
    // derived centre falls on hc, vc.
    std::string_view xml;
};

// For roundRect in a 200 by 100 box, the default adj gives x1 = 100 * 16667 / 100000 = 16.667 and
// x2 = 183.333. The path starts at (0, 16.667), and its first arc, from cd2 over cd4, ends at
// (16.667, 0). In a new entry, put guides after those they use and move to the arc's start before
// an arcTo. donut sweeps its inner ring the opposite way, which keeps the hole under both the
// nonzero and the even-odd fill rule.
constexpr Preset PRESETS[] = {
    {"roundRect",
     R"(<avLst><gd name="adj" fmla="val 16667"/></avLst><gdLst><gd name="a" fmla="pin 0 adj 50000"/>)"
     R"(<gd name="x1" fmla="*/ ss a 100000"/><gd name="x2" fmla="+- r 0 x1"/><gd name="y2" fmla="+- b 0 x1"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="l" y="x1"/></moveTo><arcTo wR="x1" hR="x1" stAng="cd2" swAng="cd4"/>)"
     R"(<lnTo><pt x="x2" y="t"/></lnTo><arcTo wR="x1" hR="x1" stAng="3cd4" swAng="cd4"/><lnTo><pt x="r" y="y2"/></lnTo>)"
     R"(<arcTo wR="x1" hR="x1" stAng="0" swAng="cd4"/><lnTo><pt x="x1" y="b"/></lnTo>)"
     R"(<arcTo wR="x1" hR="x1" stAng="cd4" swAng="cd4"/><close/></path></pathLst>)"},
    {"flowChartAlternateProcess",
     R"(<gdLst><gd name="x2" fmla="+- r 0 ssd6"/><gd name="y2" fmla="+- b 0 ssd6"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="l" y="ssd6"/></moveTo><arcTo wR="ssd6" hR="ssd6" stAng="cd2" swAng="cd4"/>)"
     R"(<lnTo><pt x="x2" y="t"/></lnTo><arcTo wR="ssd6" hR="ssd6" stAng="3cd4" swAng="cd4"/><lnTo><pt x="r" y="y2"/></lnTo>)"
     R"(<arcTo wR="ssd6" hR="ssd6" stAng="0" swAng="cd4"/><lnTo><pt x="ssd6" y="b"/></lnTo>)"
     R"(<arcTo wR="ssd6" hR="ssd6" stAng="cd4" swAng="cd4"/><close/></path></pathLst>)"},
    {"round1Rect",
     R"(<avLst><gd name="adj" fmla="val 16667"/></avLst><gdLst><gd name="a" fmla="pin 0 adj 50000"/>)"
     R"(<gd name="dx1" fmla="*/ ss a 100000"/><gd name="x1" fmla="+- r 0 dx1"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="l" y="t"/></moveTo><lnTo><pt x="x1" y="t"/></lnTo>)"
     R"(<arcTo wR="dx1" hR="dx1" stAng="3cd4" swAng="cd4"/><lnTo><pt x="r" y="b"/></lnTo><lnTo><pt x="l" y="b"/></lnTo>)"
     R"(<close/></path></pathLst>)"},
    {"round2SameRect",
     R"(<avLst><gd name="adj1" fmla="val 16667"/><gd name="adj2" fmla="val 0"/></avLst>)"
     R"(<gdLst><gd name="a1" fmla="pin 0 adj1 50000"/><gd name="a2" fmla="pin 0 adj2 50000"/>)"
     R"(<gd name="tx1" fmla="*/ ss a1 100000"/><gd name="tx2" fmla="+- r 0 tx1"/><gd name="bx1" fmla="*/ ss a2 100000"/>)"
     R"(<gd name="bx2" fmla="+- r 0 bx1"/><gd name="by1" fmla="+- b 0 bx1"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="tx1" y="t"/></moveTo><lnTo><pt x="tx2" y="t"/></lnTo>)"
     R"(<arcTo wR="tx1" hR="tx1" stAng="3cd4" swAng="cd4"/><lnTo><pt x="r" y="by1"/></lnTo>)"
     R"(<arcTo wR="bx1" hR="bx1" stAng="0" swAng="cd4"/><lnTo><pt x="bx1" y="b"/></lnTo>)"
     R"(<arcTo wR="bx1" hR="bx1" stAng="cd4" swAng="cd4"/><lnTo><pt x="l" y="tx1"/></lnTo>)"
     R"(<arcTo wR="tx1" hR="tx1" stAng="cd2" swAng="cd4"/><close/></path></pathLst>)"},
    {"snip1Rect",
     R"(<avLst><gd name="adj" fmla="val 16667"/></avLst><gdLst><gd name="a" fmla="pin 0 adj 50000"/>)"
     R"(<gd name="dx1" fmla="*/ ss a 100000"/><gd name="x1" fmla="+- r 0 dx1"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="l" y="t"/></moveTo><lnTo><pt x="x1" y="t"/></lnTo><lnTo><pt x="r" y="dx1"/></lnTo>)"
     R"(<lnTo><pt x="r" y="b"/></lnTo><lnTo><pt x="l" y="b"/></lnTo><close/></path></pathLst>)"},
    {"flowChartTerminator",
     R"(<pathLst><path w="21600" h="21600"><moveTo><pt x="3475" y="0"/></moveTo><lnTo><pt x="18125" y="0"/></lnTo>)"
     R"(<arcTo wR="3475" hR="10800" stAng="3cd4" swAng="cd2"/><lnTo><pt x="3475" y="21600"/></lnTo>)"
     R"(<arcTo wR="3475" hR="10800" stAng="cd4" swAng="cd2"/><close/></path></pathLst>)"},
    {"triangle",
     R"(<avLst><gd name="adj" fmla="val 50000"/></avLst><gdLst><gd name="a" fmla="pin 0 adj 100000"/>)"
     R"(<gd name="x1" fmla="*/ w a 100000"/></gdLst><pathLst><path><moveTo><pt x="l" y="b"/></moveTo>)"
     R"(<lnTo><pt x="x1" y="t"/></lnTo><lnTo><pt x="r" y="b"/></lnTo><close/></path></pathLst>)"},
    {"flowChartExtract",
     R"(<pathLst><path><moveTo><pt x="l" y="b"/></moveTo><lnTo><pt x="hc" y="t"/></lnTo><lnTo><pt x="r" y="b"/></lnTo>)"
     R"(<close/></path></pathLst>)"},
    {"rtTriangle",
     R"(<pathLst><path><moveTo><pt x="l" y="b"/></moveTo><lnTo><pt x="l" y="t"/></lnTo><lnTo><pt x="r" y="b"/></lnTo>)"
     R"(<close/></path></pathLst>)"},
    {"diamond",
     R"(<pathLst><path><moveTo><pt x="l" y="vc"/></moveTo><lnTo><pt x="hc" y="t"/></lnTo><lnTo><pt x="r" y="vc"/></lnTo>)"
     R"(<lnTo><pt x="hc" y="b"/></lnTo><close/></path></pathLst>)"},
    {"flowChartDecision",
     R"(<pathLst><path><moveTo><pt x="l" y="vc"/></moveTo><lnTo><pt x="hc" y="t"/></lnTo><lnTo><pt x="r" y="vc"/></lnTo>)"
     R"(<lnTo><pt x="hc" y="b"/></lnTo><close/></path></pathLst>)"},
    {"parallelogram",
     R"(<avLst><gd name="adj" fmla="val 25000"/></avLst><gdLst><gd name="maxAdj" fmla="*/ 100000 w ss"/>)"
     R"(<gd name="a" fmla="pin 0 adj maxAdj"/><gd name="x2" fmla="*/ ss a 100000"/><gd name="x6" fmla="+- r 0 x2"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="l" y="b"/></moveTo><lnTo><pt x="x2" y="t"/></lnTo><lnTo><pt x="r" y="t"/></lnTo>)"
     R"(<lnTo><pt x="x6" y="b"/></lnTo><close/></path></pathLst>)"},
    {"trapezoid",
     R"(<avLst><gd name="adj" fmla="val 25000"/></avLst><gdLst><gd name="maxAdj" fmla="*/ 50000 w ss"/>)"
     R"(<gd name="a" fmla="pin 0 adj maxAdj"/><gd name="x2" fmla="*/ ss a 100000"/><gd name="x3" fmla="+- r 0 x2"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="l" y="b"/></moveTo><lnTo><pt x="x2" y="t"/></lnTo><lnTo><pt x="x3" y="t"/></lnTo>)"
     R"(<lnTo><pt x="r" y="b"/></lnTo><close/></path></pathLst>)"},
    {"pentagon",
     R"(<gdLst><gd name="swd2" fmla="*/ wd2 105146 100000"/><gd name="shd2" fmla="*/ hd2 110557 100000"/>)"
     R"(<gd name="svc" fmla="*/ vc 110557 100000"/><gd name="dx1" fmla="cos swd2 1080000"/>)"
     R"(<gd name="dx2" fmla="cos swd2 18360000"/><gd name="dy1" fmla="sin shd2 1080000"/><gd name="dy2" fmla="sin shd2 18360000"/>)"
     R"(<gd name="x1" fmla="+- hc 0 dx1"/><gd name="x2" fmla="+- hc 0 dx2"/><gd name="x3" fmla="+- hc dx2 0"/>)"
     R"(<gd name="x4" fmla="+- hc dx1 0"/><gd name="y1" fmla="+- svc 0 dy1"/><gd name="y2" fmla="+- svc 0 dy2"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="x1" y="y1"/></moveTo><lnTo><pt x="hc" y="t"/></lnTo><lnTo><pt x="x4" y="y1"/></lnTo>)"
     R"(<lnTo><pt x="x3" y="y2"/></lnTo><lnTo><pt x="x2" y="y2"/></lnTo><close/></path></pathLst>)"},
    {"hexagon",
     R"(<avLst><gd name="adj" fmla="val 25000"/></avLst><gdLst><gd name="maxAdj" fmla="*/ 50000 w ss"/>)"
     R"(<gd name="a" fmla="pin 0 adj maxAdj"/><gd name="x1" fmla="*/ ss a 100000"/><gd name="x2" fmla="+- r 0 x1"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="l" y="vc"/></moveTo><lnTo><pt x="x1" y="t"/></lnTo><lnTo><pt x="x2" y="t"/></lnTo>)"
     R"(<lnTo><pt x="r" y="vc"/></lnTo><lnTo><pt x="x2" y="b"/></lnTo><lnTo><pt x="x1" y="b"/></lnTo><close/></path></pathLst>)"},
    {"octagon",
     R"(<avLst><gd name="adj" fmla="val 29289"/></avLst><gdLst><gd name="a" fmla="pin 0 adj 50000"/>)"
     R"(<gd name="x1" fmla="*/ ss a 100000"/><gd name="x2" fmla="+- r 0 x1"/><gd name="y2" fmla="+- b 0 x1"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="l" y="x1"/></moveTo><lnTo><pt x="x1" y="t"/></lnTo><lnTo><pt x="x2" y="t"/></lnTo>)"
     R"(<lnTo><pt x="r" y="x1"/></lnTo><lnTo><pt x="r" y="y2"/></lnTo><lnTo><pt x="x2" y="b"/></lnTo>)"
     R"(<lnTo><pt x="x1" y="b"/></lnTo><lnTo><pt x="l" y="y2"/></lnTo><close/></path></pathLst>)"},
    {"homePlate",
     R"(<avLst><gd name="adj" fmla="val 50000"/></avLst><gdLst><gd name="maxAdj" fmla="*/ 100000 w ss"/>)"
     R"(<gd name="a" fmla="pin 0 adj maxAdj"/><gd name="dx1" fmla="*/ ss a 100000"/><gd name="x1" fmla="+- r 0 dx1"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="l" y="t"/></moveTo><lnTo><pt x="x1" y="t"/></lnTo><lnTo><pt x="r" y="vc"/></lnTo>)"
     R"(<lnTo><pt x="x1" y="b"/></lnTo><lnTo><pt x="l" y="b"/></lnTo><close/></path></pathLst>)"},
    {"chevron",
     R"(<avLst><gd name="adj" fmla="val 50000"/></avLst><gdLst><gd name="maxAdj" fmla="*/ 100000 w ss"/>)"
     R"(<gd name="a" fmla="pin 0 adj maxAdj"/><gd name="x1" fmla="*/ ss a 100000"/><gd name="x2" fmla="+- r 0 x1"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="l" y="t"/></moveTo><lnTo><pt x="x2" y="t"/></lnTo><lnTo><pt x="r" y="vc"/></lnTo>)"
     R"(<lnTo><pt x="x2" y="b"/></lnTo><lnTo><pt x="l" y="b"/></lnTo><lnTo><pt x="x1" y="vc"/></lnTo><close/></path></pathLst>)"},
    {"rightArrow",
     R"(<avLst><gd name="adj1" fmla="val 50000"/><gd name="adj2" fmla="val 50000"/></avLst>)"
     R"(<gdLst><gd name="maxAdj2" fmla="*/ 100000 w ss"/><gd name="a1" fmla="pin 0 adj1 100000"/>)"
     R"(<gd name="a2" fmla="pin 0 adj2 maxAdj2"/><gd name="dx1" fmla="*/ ss a2 100000"/><gd name="x1" fmla="+- r 0 dx1"/>)"
     R"(<gd name="dy1" fmla="*/ h a1 200000"/><gd name="y1" fmla="+- vc 0 dy1"/><gd name="y2" fmla="+- vc dy1 0"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="l" y="y1"/></moveTo><lnTo><pt x="x1" y="y1"/></lnTo><lnTo><pt x="x1" y="t"/></lnTo>)"
     R"(<lnTo><pt x="r" y="vc"/></lnTo><lnTo><pt x="x1" y="b"/></lnTo><lnTo><pt x="x1" y="y2"/></lnTo>)"
     R"(<lnTo><pt x="l" y="y2"/></lnTo><close/></path></pathLst>)"},
    {"leftArrow",
     R"(<avLst><gd name="adj1" fmla="val 50000"/><gd name="adj2" fmla="val 50000"/></avLst>)"
     R"(<gdLst><gd name="maxAdj2" fmla="*/ 100000 w ss"/><gd name="a1" fmla="pin 0 adj1 100000"/>)"
     R"(<gd name="a2" fmla="pin 0 adj2 maxAdj2"/><gd name="x2" fmla="*/ ss a2 100000"/>)"
     R"(<gd name="dy1" fmla="*/ h a1 200000"/><gd name="y1" fmla="+- vc 0 dy1"/><gd name="y2" fmla="+- vc dy1 0"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="l" y="vc"/></moveTo><lnTo><pt x="x2" y="t"/></lnTo><lnTo><pt x="x2" y="y1"/></lnTo>)"
     R"(<lnTo><pt x="r" y="y1"/></lnTo><lnTo><pt x="r" y="y2"/></lnTo><lnTo><pt x="x2" y="y2"/></lnTo>)"
     R"(<lnTo><pt x="x2" y="b"/></lnTo><close/></path></pathLst>)"},
    {"upArrow",
     R"(<avLst><gd name="adj1" fmla="val 50000"/><gd name="adj2" fmla="val 50000"/></avLst>)"
     R"(<gdLst><gd name="maxAdj2" fmla="*/ 100000 h ss"/><gd name="a1" fmla="pin 0 adj1 100000"/>)"
     R"(<gd name="a2" fmla="pin 0 adj2 maxAdj2"/><gd name="y2" fmla="*/ ss a2 100000"/>)"
     R"(<gd name="dx1" fmla="*/ w a1 200000"/><gd name="x1" fmla="+- hc 0 dx1"/><gd name="x2" fmla="+- hc dx1 0"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="l" y="y2"/></moveTo><lnTo><pt x="hc" y="t"/></lnTo><lnTo><pt x="r" y="y2"/></lnTo>)"
     R"(<lnTo><pt x="x2" y="y2"/></lnTo><lnTo><pt x="x2" y="b"/></lnTo><lnTo><pt x="x1" y="b"/></lnTo>)"
     R"(<lnTo><pt x="x1" y="y2"/></lnTo><close/></path></pathLst>)"},
    {"downArrow",
     R"(<avLst><gd name="adj1" fmla="val 50000"/><gd name="adj2" fmla="val 50000"/></avLst>)"
     R"(<gdLst><gd name="maxAdj2" fmla="*/ 100000 h ss"/><gd name="a1" fmla="pin 0 adj1 100000"/>)"
     R"(<gd name="a2" fmla="pin 0 adj2 maxAdj2"/><gd name="dy1" fmla="*/ ss a2 100000"/><gd name="y1" fmla="+- b 0 dy1"/>)"
     R"(<gd name="dx1" fmla="*/ w a1 200000"/><gd name="x1" fmla="+- hc 0 dx1"/><gd name="x2" fmla="+- hc dx1 0"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="l" y="y1"/></moveTo><lnTo><pt x="x1" y="y1"/></lnTo><lnTo><pt x="x1" y="t"/></lnTo>)"
     R"(<lnTo><pt x="x2" y="t"/></lnTo><lnTo><pt x="x2" y="y1"/></lnTo><lnTo><pt x="r" y="y1"/></lnTo>)"
     R"(<lnTo><pt x="hc" y="b"/></lnTo><close/></path></pathLst>)"},
    {"plus",
     R"(<avLst><gd name="adj" fmla="val 25000"/></avLst><gdLst><gd name="a" fmla="pin 0 adj 50000"/>)"
     R"(<gd name="x1" fmla="*/ ss a 100000"/><gd name="x2" fmla="+- r 0 x1"/><gd name="y2" fmla="+- b 0 x1"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="l" y="x1"/></moveTo><lnTo><pt x="x1" y="x1"/></lnTo><lnTo><pt x="x1" y="t"/></lnTo>)"
     R"(<lnTo><pt x="x2" y="t"/></lnTo><lnTo><pt x="x2" y="x1"/></lnTo><lnTo><pt x="r" y="x1"/></lnTo>)"
     R"(<lnTo><pt x="r" y="y2"/></lnTo><lnTo><pt x="x2" y="y2"/></lnTo><lnTo><pt x="x2" y="b"/></lnTo>)"
     R"(<lnTo><pt x="x1" y="b"/></lnTo><lnTo><pt x="x1" y="y2"/></lnTo><lnTo><pt x="l" y="y2"/></lnTo><close/></path></pathLst>)"},
    {"pie",
     R"(<avLst><gd name="adj1" fmla="val 0"/><gd name="adj2" fmla="val 16200000"/></avLst>)"
     "<gdLst>$ARC</gdLst>"
     R"(<pathLst><path><moveTo><pt x="x1" y="y1"/></moveTo><arcTo wR="wd2" hR="hd2" stAng="stAng" swAng="swAng"/>)"
     R"(<lnTo><pt x="hc" y="vc"/></lnTo><close/></path></pathLst>)"},
    {"arc",
     R"(<avLst><gd name="adj1" fmla="val 16200000"/><gd name="adj2" fmla="val 0"/></avLst>)"
     "<gdLst>$ARC</gdLst>"
     R"(<pathLst><path stroke="false"><moveTo><pt x="x1" y="y1"/></moveTo><arcTo wR="wd2" hR="hd2" stAng="stAng" swAng="swAng"/>)"
     R"(<lnTo><pt x="hc" y="vc"/></lnTo><close/></path><path fill="none"><moveTo><pt x="x1" y="y1"/></moveTo>)"
     R"(<arcTo wR="wd2" hR="hd2" stAng="stAng" swAng="swAng"/></path></pathLst>)"},
    {"chord",
     R"(<avLst><gd name="adj1" fmla="val 2700000"/><gd name="adj2" fmla="val 16200000"/></avLst>)"
     "<gdLst>$ARC</gdLst>"
     R"(<pathLst><path><moveTo><pt x="x1" y="y1"/></moveTo><arcTo wR="wd2" hR="hd2" stAng="stAng" swAng="swAng"/>)"
     R"(<close/></path></pathLst>)"},
    {"blockArc",
     R"(<avLst><gd name="adj1" fmla="val 10800000"/><gd name="adj2" fmla="val 0"/><gd name="adj3" fmla="val 25000"/></avLst>)"
     R"(<gdLst><gd name="stAng" fmla="pin 0 adj1 21599999"/><gd name="istAng" fmla="pin 0 adj2 21599999"/>)"
     R"(<gd name="a3" fmla="pin 0 adj3 50000"/><gd name="sw11" fmla="+- istAng 0 stAng"/>)"
     R"(<gd name="sw12" fmla="+- sw11 21600000 0"/><gd name="swAng" fmla="?: sw11 sw11 sw12"/><gd name="iswAng" fmla="+- 0 0 swAng"/>)"
     R"(<gd name="wt1" fmla="sin wd2 stAng"/><gd name="ht1" fmla="cos hd2 stAng"/><gd name="dx1" fmla="cat2 wd2 ht1 wt1"/>)"
     R"(<gd name="dy1" fmla="sat2 hd2 ht1 wt1"/><gd name="x1" fmla="+- hc dx1 0"/><gd name="y1" fmla="+- vc dy1 0"/>)"
     R"(<gd name="dr" fmla="*/ ss a3 100000"/><gd name="iwd2" fmla="+- wd2 0 dr"/><gd name="ihd2" fmla="+- hd2 0 dr"/>)"
     R"(<gd name="wt3" fmla="sin iwd2 istAng"/><gd name="ht3" fmla="cos ihd2 istAng"/><gd name="dx3" fmla="cat2 iwd2 ht3 wt3"/>)"
     R"(<gd name="dy3" fmla="sat2 ihd2 ht3 wt3"/><gd name="x3" fmla="+- hc dx3 0"/><gd name="y3" fmla="+- vc dy3 0"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="x1" y="y1"/></moveTo><arcTo wR="wd2" hR="hd2" stAng="stAng" swAng="swAng"/>)"
     R"(<lnTo><pt x="x3" y="y3"/></lnTo><arcTo wR="iwd2" hR="ihd2" stAng="istAng" swAng="iswAng"/><close/></path></pathLst>)"},
    {"donut",
     R"(<avLst><gd name="adj" fmla="val 25000"/></avLst><gdLst><gd name="a" fmla="pin 0 adj 50000"/>)"
     R"(<gd name="dr" fmla="*/ ss a 100000"/><gd name="iwd2" fmla="+- wd2 0 dr"/><gd name="ihd2" fmla="+- hd2 0 dr"/></gdLst>)"
     R"(<pathLst><path><moveTo><pt x="l" y="vc"/></moveTo><arcTo wR="wd2" hR="hd2" stAng="cd2" swAng="21600000"/><close/>)"
     R"(<moveTo><pt x="dr" y="vc"/></moveTo><arcTo wR="iwd2" hR="ihd2" stAng="cd2" swAng="-21600000"/><close/></path></pathLst>)"},
    {"line",
     R"(<pathLst><path fill="none"><moveTo><pt x="l" y="t"/></moveTo><lnTo><pt x="r" y="b"/></lnTo></path></pathLst>)"},
    {"straightConnector1",
     R"(<pathLst><path fill="none"><moveTo><pt x="l" y="t"/></moveTo><lnTo><pt x="r" y="b"/></lnTo></path></pathLst>)"},
    {"bentConnector3",
     R"(<avLst><gd name="adj1" fmla="val 50000"/></avLst><gdLst><gd name="x1" fmla="*/ w adj1 100000"/></gdLst>)"
     R"(<pathLst><path fill="none"><moveTo><pt x="l" y="t"/></moveTo><lnTo><pt x="x1" y="t"/></lnTo>)"
     R"(<lnTo><pt x="x1" y="b"/></lnTo><lnTo><pt x="r" y="b"/></lnTo></path></pathLst>)"},
};

// Returns a pointer into a table that lasts as long as the program, or null for a name that isn't
// in PRESETS. The table is built on the first call, and the language makes the setup of such local
// statics run once even when threads race to it.
const pugi::xml_node* preset_geometry(std::string_view name) {
    static const auto parsed = [] {
        // The documents own the memory behind the nodes handed out, so they must stay alive as
        // long as the roots below. They can't be copied, and the pointer lets each be filled first
        // and then moved into the map.
        std::map<std::string_view, std::unique_ptr<pugi::xml_document>> out;
        for (const Preset& p : PRESETS) {
            auto doc = std::make_unique<pugi::xml_document>();
            // The added g element gives the lists a common parent. Without it the document element
            // would be just the first list, and the others wouldn't be found under it.
            const std::string xml = "<g>" + replace_all(std::string(p.xml), "$ARC", ARC_GUIDES) + "</g>";
            // load_buffer works on its own copy of the text, so the string may go away at the end
            // of the iteration.
            doc->load_buffer(xml.data(), xml.size());
            out.emplace(p.name, std::move(doc));
        }
        return out;
    }();
    // document_element returns its node by value, so the nodes are stored here to give callers an
    // address that stays valid.
    static std::map<std::string_view, pugi::xml_node> roots = [] {
        std::map<std::string_view, pugi::xml_node> out;
        for (const auto& [name, doc] : parsed) out.emplace(name, doc->document_element());
        return out;
    }();
    const auto it = roots.find(name);
    return it == roots.end() ? nullptr : &it->second;
}

}  // namespace

// Custom geometry carries its adjust values in its own avLst, so no outside list is passed and
// those values go in as the defaults.
std::vector<ShapePath> custom_outline(const pugi::xml_node& cust_geom, double w, double h) {
    return outline_of(cust_geom, pugi::xml_node(), w, h);
}

// av_list holds the values the file sets for this use of the preset; names it leaves out take the
// preset's defaults. An unknown preset gives nullopt, which is distinct from an empty list of
// paths, so the caller can choose a fallback.
std::optional<std::vector<ShapePath>> preset_outline(std::string_view name, const pugi::xml_node& av_list, double w,
                                                     double h) {
    const pugi::xml_node* geom = preset_geometry(name);
    if (!geom) return std::nullopt;
    return outline_of(*geom, av_list, w, h);
}

}  // namespace zk::office
