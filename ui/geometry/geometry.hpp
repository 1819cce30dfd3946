#pragma once
// The wheel's shapes in logical points: sector outlines with rounded
// corners, their triangles (ear clipping) and a copy cut along the middle
// line for vertical gradients, the cache that keeps them between frames,
// where a sector's label sits and which item a pointer position picks.
// Plain arithmetic: no window, no toolkit.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace zk {

struct Vec2 {
    float x = 0;
    float y = 0;
    bool operator==(const Vec2&) const = default;
};

// Lengths of the wheel at scale 1, in points.
inline constexpr float WHEEL_BACKDROP_RADIUS = 192;
inline constexpr float WHEEL_OUTER_RADIUS = 180;
inline constexpr float WHEEL_HOVER_GROWTH = 5;
inline constexpr float WHEEL_INNER_RADIUS = 84;
inline constexpr float WHEEL_CENTRE_RADIUS = 78;
inline constexpr float WHEEL_PROGRESS_RADIUS = 69;
inline constexpr float WHEEL_SIDE_SETBACK = 4.5F;
inline constexpr float WHEEL_CORNER_RADIUS = 14;
inline constexpr float WHEEL_DEAD_ZONE = WHEEL_INNER_RADIUS * 0.85F;
inline constexpr float WHEEL_HIT_LIMIT = 206;
inline constexpr std::uint8_t WHEEL_HOVER_STEPS = 12;

// Centre and scale of one drawn wheel.
struct WheelFrame {
    Vec2 centre;
    float s = 1;
};

struct SectorKey {
    std::uint64_t index = 0;  // 0: the sector that starts at the top
    std::uint64_t count = 1;
    std::uint32_t scale_milli = 0;
    std::uint8_t hover_step = 0;  // 0..12, twelfths of the hover amount
    bool operator==(const SectorKey&) const = default;
};

// s · 1000 truncated toward zero, clamped to the 32-bit range (0 below).
std::uint32_t scale_milli(float s);
// The hover amount 0..1 in twelfths, rounded half away from zero.
std::uint8_t hover_step(float h);

struct SectorMesh {
    std::vector<Vec2> points;
    std::vector<std::uint32_t> triangles;  // index triples into points
    // One closed path for a sector; for a full ring the outer circle, then
    // the inner circle in reverse order.
    std::vector<std::vector<Vec2>> outlines;
    std::vector<std::vector<Vec2>> normals;  // per outline, unit, pointing out of the shape
    // The same shape with every triangle that crosses y = (min_y + max_y) / 2
    // cut along that line, so a colour linear in y on each side is exact.
    std::vector<Vec2> split_points;
    std::vector<std::uint32_t> split_triangles;
    float min_y = 0;
    float max_y = 0;
};

struct SectorKeyHash {
    std::size_t operator()(const SectorKey& key) const noexcept;
};

// Meshes by key for one wheel whose centre stays put for the cache's life.
// Used on the GUI thread only; entries are never evicted.
class SectorMeshCache {
public:
    std::size_t size() const { return meshes_.size(); }

private:
    friend const SectorMesh& wheel_layout(SectorMeshCache&, const WheelFrame&, std::size_t, std::size_t,
                                          std::uint8_t);
    std::unordered_map<SectorKey, SectorMesh, SectorKeyHash> meshes_;
    bool borrowed_ = false;
};

// The cached mesh of a sector, built on a miss. The reference stays valid
// as long as the cache (map nodes do not move).
const SectorMesh& wheel_layout(SectorMeshCache& cache, const WheelFrame& frame, std::size_t index,
                               std::size_t count, std::uint8_t hover_step);

// The mesh of one sector without the cache.
SectorMesh build_sector_mesh(const WheelFrame& frame, std::size_t index, std::size_t count,
                             std::uint8_t hover_step);

// Completes a mesh from its points, triangles and outlines: normals, the
// vertical extent and the split copy.
SectorMesh polygon_mesh(std::vector<Vec2> points, std::vector<std::uint32_t> triangles,
                        std::vector<std::vector<Vec2>> outlines);

// Σ (x_i · y_(i+1) − y_i · x_(i+1)) over the closed path: twice the signed area.
double shoelace_sum(std::span<const Vec2> path);

// Ear clipping of one simple closed outline; index triples into it.
std::vector<std::uint32_t> ear_clip(std::span<const Vec2> outline);

// Points of an arc about `centre` from `from` to `to` the short way, about
// one segment per 3 points of arc length, both ends included.
std::vector<Vec2> sample_arc(Vec2 centre, Vec2 from, Vec2 to);

// The item under the pointer: the ring between the dead zone and the outer
// limit belongs to the items, gaps and hover growth ignored. count ≥ 1.
std::optional<std::size_t> wheel_item_at(const WheelFrame& frame, std::size_t count, Vec2 pointer);

// Where a sector's label is centred for the hover amount h (0..1).
Vec2 label_anchor(const WheelFrame& frame, std::size_t index, std::size_t count, float h);
// The label angle: the middle of the sector, the top for a single item.
double label_angle(std::size_t index, std::size_t count);

}  // namespace zk
