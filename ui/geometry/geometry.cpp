/*
 * Builds the triangle meshes and outlines of a wheel's items and maps pointer positions and labels
 * onto the same angles. Item 0 starts at the top, at -PI/2, and the items follow clockwise with y
 * growing downwards. For two or more items a rounded outline is cut into triangles by ear_clip; a
 * single item becomes a full ring. Both end in polygon_mesh, which adds normals and a second
 * triangle list split at mid-height. wheel_layout keeps finished meshes in the caller's cache,
 * keyed by index, count, scale in thousandths and hover step.
 */
#include "ui/geometry/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/crash.hpp"

namespace zk {
namespace {

constexpr double PI = std::numbers::pi;
constexpr double TAU = 2 * std::numbers::pi;

Vec2 vec(double x, double y) { return {static_cast<float>(x), static_cast<float>(y)}; }

// Twice the signed area of the triangle a, b, c: (0,0), (2,0), (0,2) gives 4, and swapping two
// points flips the sign. The work is done in double to keep precision that float products would
// lose.
double cross(Vec2 a, Vec2 b, Vec2 c) {
    // (b − a) × (c − a)
    return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
           (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

struct Corner {
    Vec2 fillet_centre;  // C
    Vec2 side_point;     // E, where the fillet meets the straight side
    Vec2 arc_point;      // A, where the fillet meets the outer or inner arc
};

// Places a fillet of radius r that touches both the arc of radius rho and a side set back by g
// from the ray at theta. u is the distance of the fillet's centre from the wheel's centre: rho - r
// at the outer arc, rho + r at the inner one.
Corner corner(Vec2 centre, double theta, bool start_side, double rho, double u, double g, double r) {
    // The unit normal of the side, pointing into the sector: towards growing angles on the start
    // side, towards falling ones on the end side.
    const double nx = start_side ? -std::sin(theta) : std::sin(theta);
    const double ny = start_side ? std::cos(theta) : -std::cos(theta);
    const double t = g + r;
    // The distance along the ray, by Pythagoras: u = 5 and t = 3 give 4. The floor of 0 keeps the
    // root real when t is larger than u.
    const double d = std::sqrt(std::max(u * u - t * t, 0.0));
    const double cx = centre.x + d * std::cos(theta) + t * nx;
    const double cy = centre.y + d * std::sin(theta) + t * ny;
    const double len = std::hypot(cx - centre.x, cy - centre.y);
    // Two touching circles meet on the line through their centres, so the fillet's centre is
    // scaled out or in to the length rho.
    const double f = len > 0 ? rho / len : 0;
    return {vec(cx, cy), vec(cx - r * nx, cy - r * ny),
            vec(centre.x + (cx - centre.x) * f, centre.y + (cy - centre.y) * f)};
}

void append(std::vector<Vec2>& out, const std::vector<Vec2>& more) { out.insert(out.end(), more.begin(), more.end()); }

std::vector<Vec2> sector_outline(const WheelFrame& frame, std::size_t index, std::size_t count, std::uint8_t step) {
    const double s = frame.s;
    const double span = TAU / static_cast<double>(count);
    // With four items, item 0 runs from -90 to 0 degrees, the upper right quarter.
    const double start = static_cast<double>(index) * span - PI / 2;
    const double end = static_cast<double>(index + 1) * span - PI / 2;
    const double inner = WHEEL_INNER_RADIUS * s;
    const double outer = WHEEL_OUTER_RADIUS * s + (WHEEL_HOVER_GROWTH * s * step) / WHEEL_HOVER_STEPS;
    const double g = WHEEL_SIDE_SETBACK * s;
    // The radius is held below half the ring's thickness, so the outer and inner fillets of a side
    // do not overlap, and to 0.45 of the inner arc left between the setbacks, so two fit side by
    // side. An inner radius of 40, eight items and g = 1 allow 0.45 * (31.4 - 2), about 13.2. It
    // is at least 0.5.
    const double r =
        std::max(std::min({WHEEL_CORNER_RADIUS * s, (outer - inner) / 2 - 0.5, 0.45 * (inner * span - 2 * g)}), 0.5);
    const Vec2 c = frame.centre;
    const Corner so = corner(c, start, true, outer, outer - r, g, r);
    const Corner si = corner(c, start, true, inner, inner + r, g, r);
    const Corner eo = corner(c, end, false, outer, outer - r, g, r);
    const Corner ei = corner(c, end, false, inner, inner + r, g, r);

    std::vector<Vec2> raw;
    // The pieces go once round the sector: outer arc, end side, inner arc back, start side. The
    // straight sides need no samples, as they are the gaps between neighbouring side points.
    // sample_arc takes the shorter way, which is right here because two or more items keep each
    // arc below half a turn.
    append(raw, sample_arc(c, so.arc_point, eo.arc_point));
    append(raw, sample_arc(eo.fillet_centre, eo.arc_point, eo.side_point));
    append(raw, sample_arc(ei.fillet_centre, ei.side_point, ei.arc_point));
    append(raw, sample_arc(c, ei.arc_point, si.arc_point));
    append(raw, sample_arc(si.fillet_centre, si.arc_point, si.side_point));
    append(raw, sample_arc(so.fillet_centre, so.side_point, so.arc_point));

    std::vector<Vec2> out;
    out.reserve(raw.size());
    for (const Vec2 p : raw) {
        // Neighbouring pieces repeat their shared end point; points closer than 0.01 to the last
        // one kept are dropped.
        if (!out.empty() && std::hypot(static_cast<double>(p.x) - out.back().x,
                                       static_cast<double>(p.y) - out.back().y) < 0.01)
            continue;
        out.push_back(p);
    }
    // The last arc ends where the first began; a repeated closing point
    // would block every ear at that corner and leave a hole in the fill.
    if (out.size() > 1 && std::hypot(static_cast<double>(out.back().x) - out.front().x,
                                     static_cast<double>(out.back().y) - out.front().y) < 0.01)
        out.pop_back();
    return out;
}

SectorMesh full_ring(const WheelFrame& frame, std::uint8_t step) {
    const double s = frame.s;
    const double inner = WHEEL_INNER_RADIUS * s;
    const double outer = WHEEL_OUTER_RADIUS * s + (WHEEL_HOVER_GROWTH * s * step) / WHEEL_HOVER_STEPS;
    // Segments about 3 long on the outer circle, and at least 12: a radius of 100 gives 628.3 / 3,
    // rounded up to 210.
    const auto k = static_cast<std::uint32_t>(std::max(std::ceil(TAU * outer / 3), 12.0));
    std::vector<Vec2> points(2 * static_cast<std::size_t>(k));
    for (std::uint32_t i = 0; i < k; ++i) {
        const double a = i * TAU / k - PI / 2;
        points[i] = vec(frame.centre.x + outer * std::cos(a), frame.centre.y + outer * std::sin(a));
        // The outer points take the indices 0 to k - 1 and the inner ones k to 2k - 1, so k + i
        // lies on the same ray as i.
        points[k + i] = vec(frame.centre.x + inner * std::cos(a), frame.centre.y + inner * std::sin(a));
    }
    std::vector<std::uint32_t> triangles;
    triangles.reserve(6 * static_cast<std::size_t>(k));
    for (std::uint32_t i = 0; i < k; ++i) {
        // The remainder joins the last segment to the first point.
        const std::uint32_t j = (i + 1) % k;
        triangles.insert(triangles.end(), {i, j, k + i, j, k + j, k + i});
    }
    std::vector<Vec2> outer_path(points.begin(), points.begin() + k);
    // The inner path runs backwards, against the outer one, which marks it as a hole for
    // polygon_mesh. The outer path has to come first there.
    std::vector<Vec2> inner_path(points.rbegin(), points.rbegin() + k);
    return polygon_mesh(std::move(points), std::move(triangles), {std::move(outer_path), std::move(inner_path)});
}

// The finishing steps of SplitMix64. Each can be undone, so different inputs stay different, but 0
// maps to 0.
std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

}  // namespace

std::uint32_t scale_milli(float s) {
    const float v = s * 1000.0F;
    // Written this way round so that NaN gives 0 too, along with zero and negative scales.
    if (!(v > 0)) return 0;
    // Converting a float beyond the integer's range is undefined in C++, so large values stop at
    // the maximum. Below that the fraction is cut off: 1.25 gives 1250.
    if (v >= 4294967296.0F) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// Rounding to whole steps lets nearby hover values share one mesh; 1 and above give
// WHEEL_HOVER_STEPS.
std::uint8_t hover_step(float h) {
    const float v = std::round(std::clamp(h, 0.0F, 1.0F) * WHEEL_HOVER_STEPS);
    return static_cast<std::uint8_t>(v);
}

std::size_t SectorKeyHash::operator()(const SectorKey& key) const noexcept {
    // The added constant keeps index 0 from entering the mixer as 0.
    std::uint64_t h = mix64(key.index + 0x9e3779b97f4a7c15ULL);
    h = mix64(h ^ key.count);
    // The step fills the low byte and the scale sits above it: 1250 and 3 give 320003.
    h = mix64(h ^ (static_cast<std::uint64_t>(key.scale_milli) << 8 | key.hover_step));
    return static_cast<std::size_t>(h);
}

// Twice the signed area, positive for a path that runs clockwise with y downwards: the unit square
// (0,0), (1,0), (1,1), (0,1) gives 2. An empty path gives 0.
double shoelace_sum(std::span<const Vec2> path) {
    double sum = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const Vec2 a = path[i];
        const Vec2 b = path[(i + 1) % path.size()];
        sum += static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x;
    }
    return sum;
}

// The radius comes from `from` alone; `to` only sets the end angle.
std::vector<Vec2> sample_arc(Vec2 centre, Vec2 from, Vec2 to) {
    const double radius = std::hypot(static_cast<double>(from.x) - centre.x, static_cast<double>(from.y) - centre.y);
    const double a0 = std::atan2(static_cast<double>(from.y) - centre.y, static_cast<double>(from.x) - centre.x);
    const double a1 = std::atan2(static_cast<double>(to.y) - centre.y, static_cast<double>(to.x) - centre.x);
    // Brought into the half turn either side of 0: from 170 to -170 degrees the difference of -340
    // becomes a sweep of 20.
    double sweep = std::fmod(a1 - a0, TAU);
    if (sweep < 0) sweep += TAU;
    if (sweep > PI) sweep -= TAU;
    // A quarter turn at radius 30 is 47.1 long, which makes 16 segments and 17 points.
    const auto k = static_cast<std::size_t>(std::max(std::ceil(std::abs(sweep) * radius / 3), 2.0));
    std::vector<Vec2> out;
    out.reserve(k + 1);
    for (std::size_t i = 0; i <= k; ++i) {
        const double a = i == k ? a0 + sweep : a0 + static_cast<double>(i) * sweep / static_cast<double>(k);
        out.push_back(vec(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)));
    }
    return out;
}

// Cuts off one convex corner at a time until a triangle is left, so n points give at most n - 2
// triangles. They index the outline as passed in.
std::vector<std::uint32_t> ear_clip(std::span<const Vec2> outline) {
    std::vector<std::uint32_t> triangles;
    if (outline.size() < 3) return triangles;
    std::vector<std::uint32_t> left(outline.size());
    for (std::uint32_t i = 0; i < left.size(); ++i) left[i] = i;
    // The tests below expect a positive winding; only the index list is turned round, not the
    // points.
    if (shoelace_sum(outline) < 0) std::reverse(left.begin(), left.end());
    while (left.size() > 3) {
        bool clipped = false;
        for (std::size_t i = 0; i < left.size(); ++i) {
            const std::uint32_t prev = left[(i + left.size() - 1) % left.size()];
            const std::uint32_t cur = left[i];
            const std::uint32_t next = left[(i + 1) % left.size()];
            const Vec2 a = outline[prev], b = outline[cur], c = outline[next];
            // Skips corners that are flat or bend inwards.
            if (cross(a, b, c) <= 1e-6) continue;
            const bool blocked = std::any_of(left.begin(), left.end(), [&](std::uint32_t v) {
                if (v == prev || v == cur || v == next) return false;
                const Vec2 p = outline[v];
                // A point on the triangle's edge counts as inside, so it blocks the ear as well.
                return cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0;
            });
            if (blocked) continue;
            triangles.insert(triangles.end(), {prev, cur, next});
            left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
            // The erase has shifted the list, so the search starts again from its first corner.
            break;
        }
        // When no corner can be cut, the triangles found so far are returned; without this exit
        // the loop would not end.
        if (!clipped) return triangles;
    }
    triangles.insert(triangles.end(), {left[0], left[1], left[2]});
    return triangles;
}

SectorMesh polygon_mesh(std::vector<Vec2> points, std::vector<std::uint32_t> triangles,
                        std::vector<std::vector<Vec2>> outlines) {
    SectorMesh mesh;
    // One orientation for the whole shape, taken from its outer boundary, so
    // that a hole's reversed path gets normals pointing into the hole.
    const double sigma = !outlines.empty() && shoelace_sum(outlines.front()) < 0 ? -1.0 : 1.0;
    for (const auto& path : outlines) {
        std::vector<Vec2> normals(path.size());
        for (std::size_t m = 0; m < path.size(); ++m) {
            const Vec2 next = path[(m + 1) % path.size()];
            const Vec2 prev = path[(m + path.size() - 1) % path.size()];
            // The normal is the line from the previous to the next point turned by a quarter. At
            // (0,0) of the unit square, with (1,0) next and (0,1) before, it is (-1, -1), pointing
            // outwards.
            const double nx = sigma * (static_cast<double>(next.y) - prev.y);
            const double ny = -sigma * (static_cast<double>(next.x) - prev.x);
            const double len = std::hypot(nx, ny);
            // Neighbours that coincide leave no direction, and the normal stays zero.
            normals[m] = len > 0 ? vec(nx / len, ny / len) : vec(nx, ny);
        }
        mesh.normals.push_back(std::move(normals));
    }
    mesh.min_y = std::numeric_limits<float>::infinity();
    mesh.max_y = -std::numeric_limits<float>::infinity();
    for (const Vec2 p : points) {
        mesh.min_y = std::min(mesh.min_y, p.y);
        mesh.max_y = std::max(mesh.max_y, p.y);
    }

    const double mid = (static_cast<double>(mesh.max_y) + mesh.min_y) / 2;
    // Starting from a copy keeps the old indices valid; crossing points are added behind it.
    mesh.split_points = points;
    mesh.split_triangles.reserve(triangles.size() * 2);
    // A point exactly at mid-height does not count as below.
    auto below = [&](std::uint32_t v) { return mid < points[v].y; };
    auto crossing = [&](std::uint32_t from, std::uint32_t to) {
        const Vec2 a = points[from], b = points[to];
        // The two ends lie on different sides of mid, so their heights differ and the division is
        // defined. For heights 2 and 8 with mid 5, t is 0.5.
        const double t = (mid - a.y) / (static_cast<double>(b.y) - a.y);
        mesh.split_points.push_back(vec(a.x + (static_cast<double>(b.x) - a.x) * t, mid));
        return static_cast<std::uint32_t>(mesh.split_points.size() - 1);
    };
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
        const std::uint32_t v[3] = {triangles[i], triangles[i + 1], triangles[i + 2]};
        const int count = below(v[0]) + below(v[1]) + below(v[2]);
        if (count == 0 || count == 3) {
            mesh.split_triangles.insert(mesh.split_triangles.end(), v, v + 3);
            continue;
        }
        // L is the vertex alone on its side; B and C follow it in winding order.
        const bool lone_below = count == 1;
        std::size_t l = 0;
        while (below(v[l]) != lone_below) ++l;
        const std::uint32_t L = v[l], B = v[(l + 1) % 3], C = v[(l + 2) % 3];
        const std::uint32_t xb = crossing(L, B);
        const std::uint32_t xc = crossing(L, C);
        // The tip at L is one triangle and the four-sided rest is two, all in the winding of the
        // original.
        mesh.split_triangles.insert(mesh.split_triangles.end(), {L, xb, xc, xb, B, C, xb, C, xc});
    }
    // Moved only now, because below and crossing read the points by reference.
    mesh.points = std::move(points);
    mesh.triangles = std::move(triangles);
    mesh.outlines = std::move(outlines);
    return mesh;
}

SectorMesh build_sector_mesh(const WheelFrame& frame, std::size_t index, std::size_t count, std::uint8_t step) {
    step = std::min(step, WHEEL_HOVER_STEPS);
    if (count <= 1) return full_ring(frame, step);
    std::vector<Vec2> outline = sector_outline(frame, index, count, step);
    std::vector<std::uint32_t> triangles = ear_clip(outline);
    std::vector<Vec2> points = outline;
    return polygon_mesh(std::move(points), std::move(triangles), {std::move(outline)});
}

const SectorMesh& wheel_layout(SectorMeshCache& cache, const WheelFrame& frame, std::size_t index, std::size_t count,
                               std::uint8_t step) {
    if (cache.borrowed_) panic("the sector mesh cache was borrowed twice");
    cache.borrowed_ = true;
    // Count and step are clamped before the lookup, so a count of 0 shares the entry of 1. The
    // centre is not part of the key: users of one cache have to share one centre.
    const SectorKey key{index, std::max<std::size_t>(count, 1), scale_milli(frame.s), std::min(step, WHEEL_HOVER_STEPS)};
    auto found = cache.meshes_.find(key);
    if (found == cache.meshes_.end())
        found = cache.meshes_.emplace(key, build_sector_mesh(frame, index, key.count, key.hover_step)).first;
    cache.borrowed_ = false;
    return found->second;
}

std::optional<std::size_t> wheel_item_at(const WheelFrame& frame, std::size_t count, Vec2 pointer) {
    const double dx = static_cast<double>(pointer.x) - frame.centre.x;
    const double dy = static_cast<double>(pointer.y) - frame.centre.y;
    const double rho = std::hypot(dx, dy);
    // Both limits themselves still hit. The setback between two sectors is not left out, so a
    // pointer there gets an item too.
    if (rho < static_cast<double>(WHEEL_DEAD_ZONE * frame.s) || rho > static_cast<double>(WHEEL_HIT_LIMIT * frame.s))
        return std::nullopt;
    // Turned so that 0 is at the top and angles grow clockwise. Straight down is 180 degrees; with
    // three items of 120 each that is 1.5, so item 1.
    double a = std::fmod(std::atan2(dy, dx) + PI / 2, TAU);
    if (a < 0) a += TAU;
    count = std::max<std::size_t>(count, 1);
    const auto item = static_cast<std::size_t>(std::floor(a / (TAU / static_cast<double>(count))));
    // Rounding can bring the angle up to a full turn, which would give an index equal to count.
    return std::min(item, count - 1);
}

double label_angle(std::size_t index, std::size_t count) {
    count = std::max<std::size_t>(count, 1);
    const double span = TAU / static_cast<double>(count);
    const double start = static_cast<double>(index) * span - PI / 2;
    // The middle of a single full-turn item would be at the bottom, so its label goes to the top
    // instead.
    if (count == 1) return start;
    const double end = static_cast<double>(index + 1) * span - PI / 2;
    return (start + end) / 2;
}

Vec2 label_anchor(const WheelFrame& frame, std::size_t index, std::size_t count, float h) {
    const double s = frame.s;
    // Halfway between the inner radius and the outer one as grown by h. Here h is used as it
    // comes, not rounded to a hover step.
    const double radius = (WHEEL_HOVER_GROWTH * s * h + WHEEL_OUTER_RADIUS * s + WHEEL_INNER_RADIUS * s) / 2;
    const double a = label_angle(index, count);
    return vec(frame.centre.x + radius * std::cos(a), frame.centre.y + radius * std::sin(a));
}

}  // namespace zk
