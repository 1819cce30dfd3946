#pragma once
// The Bleep track without the window system: the sections to be beeped as
// blocks on a bar, what the pointer is over, and one frame of pointer and
// key input applied to the section list. A section's end is exclusive where
// sound is concerned; the pointer treats both ends as inside.
#include <cstddef>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "ops/params/shared_params.hpp"
#include "ui/canvas/pointer.hpp"
#include "ui/canvas/shapes.hpp"
#include "ui/media/shapes.hpp"

namespace zk {

inline constexpr double SHORTEST_SECTION = 0.05;

enum class SectionEdge { Start, End };

struct CreateDrag {
    std::size_t index = 0;
    double anchor = 0.0;
    bool operator==(const CreateDrag&) const = default;
};
struct MoveDrag {
    std::size_t index = 0;
    double offset = 0.0;  // time under the pointer less the section's start
    bool operator==(const MoveDrag&) const = default;
};
struct ResizeDrag {
    std::size_t index = 0;
    SectionEdge edge = SectionEdge::Start;
    bool operator==(const ResizeDrag&) const = default;
};
using BleepDrag = std::variant<std::monostate, CreateDrag, MoveDrag, ResizeDrag>;

struct EdgeHit {
    std::size_t index = 0;
    SectionEdge edge = SectionEdge::Start;
    bool operator==(const EdgeHit&) const = default;
};
struct BodyHit {
    std::size_t index = 0;
    double offset = 0.0;
    bool operator==(const BodyHit&) const = default;
};
using SectionHit = std::variant<std::monostate, EdgeHit, BodyHit>;

// What is under x on a track from `left` to `right` showing `duration`
// seconds: an edge within a third of its block (3 to 14 px) first, then the
// first body holding the time, in list order.
SectionHit hit_section(std::span<const Span> sections, double duration, float left, float right, float x);

// The three fields of the editor the track works on.
struct BleepTrackState {
    std::vector<Span>& sections;
    std::optional<std::size_t>& selected;
    BleepDrag& drag;
};

// One frame's input on the track: the primary button's drag and click as
// the canvases read them, and a secondary click.
struct BleepTrackInput {
    CanvasPointer pointer;
    bool secondary_click = false;
};

struct BleepTrackFrame {
    std::optional<CursorShape> cursor;
    bool stop_playback = false;  // a drag started
};

BleepTrackFrame bleep_track_step(const BleepTrackState& state, const BleepTrackInput& input, double duration,
                                 float left, float right);

// The blocks and grips of the sections on the track's rectangle, and the
// centres of the blocks wide enough to carry the "Bleep" label.
struct BleepTrackPaint {
    MediaShapes shapes;
    std::vector<Vec2> label_centres;
};
BleepTrackPaint bleep_track_shapes(std::span<const Span> sections, std::optional<std::size_t> selected,
                                   double duration, MediaRect track, Color accent);

}  // namespace zk
