#include "ui/editor/bleep/bleep_track.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <numeric>

#include "ui/media/range_track.hpp"

namespace zk {

namespace {

constexpr float BLOCK_INSET = 4;
constexpr float BLOCK_RADIUS = 6;
constexpr float GRIP_INSET = 6;
constexpr float GRIP_HALF = 9;
constexpr float LABEL_WIDER_THAN = 60;

std::optional<std::size_t> drag_index(const BleepDrag& drag) {
    return std::visit(
        [](const auto& d) -> std::optional<std::size_t> {
            if constexpr (std::is_same_v<std::decay_t<decltype(d)>, std::monostate>) return std::nullopt;
            else return d.index;
        },
        drag);
}

void set_drag_index(BleepDrag& drag, std::size_t index) {
    std::visit(
        [index](auto& d) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(d)>, std::monostate>) d.index = index;
        },
        drag);
}

std::optional<std::size_t> hit_index(const SectionHit& hit) {
    if (const auto* e = std::get_if<EdgeHit>(&hit)) return e->index;
    if (const auto* b = std::get_if<BodyHit>(&hit)) return b->index;
    return std::nullopt;
}

// Removes the sections `gone` says, keeping a running drag on its own
// section (or ending it when that one went) and clearing the selection.
template <class Gone>
void remove_sections(const BleepTrackState& s, Gone gone) {
    const std::optional<std::size_t> dragged = drag_index(s.drag);
    std::size_t kept = 0;
    bool drag_lost = false;
    for (std::size_t i = 0; i < s.sections.size(); ++i) {
        if (gone(s.sections[i])) {
            if (dragged == i) drag_lost = true;
            continue;
        }
        if (dragged == i) set_drag_index(s.drag, kept);
        s.sections[kept++] = s.sections[i];
    }
    if (kept == s.sections.size()) return;
    s.sections.resize(kept);
    s.selected.reset();
    if (drag_lost) s.drag = std::monostate{};
}

void drag_to(Span& section, const BleepDrag& drag, double t, double d) {
    if (const auto* c = std::get_if<CreateDrag>(&drag)) {
        section.from = std::min(c->anchor, t);
        section.to = std::max(c->anchor, t);
    } else if (const auto* m = std::get_if<MoveDrag>(&drag)) {
        const double length = section.to - section.from;
        section.from = std::min(std::max(d - length, 0.0), std::max(t - m->offset, 0.0));
        section.to = section.from + length;
    } else if (const auto* r = std::get_if<ResizeDrag>(&drag)) {
        if (r->edge == SectionEdge::End) section.to = std::min(std::max(t, section.from + SHORTEST_SECTION), d);
        else section.from = std::max(std::min(t, section.to - SHORTEST_SECTION), 0.0);
    }
}

// After a drag: the too short sections go (and the selection with them),
// the rest are put in order of their starts, the selection following its
// section.
void settle_sections(const BleepTrackState& s) {
    // An edge held at the shortest length is 0.05 s apart give or take a
    // rounding, and stays.
    remove_sections(s, [](const Span& x) { return x.to - x.from < SHORTEST_SECTION - 1e-9; });
    if (s.sections.size() < 2) return;
    std::vector<std::size_t> order(s.sections.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::strong_order(s.sections[a].from, s.sections[b].from) < 0;
    });
    std::vector<Span> sorted;
    sorted.reserve(order.size());
    std::optional<std::size_t> selected;
    for (std::size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(s.sections[order[i]]);
        if (s.selected == order[i]) selected = i;
    }
    s.sections = std::move(sorted);
    s.selected = selected;
}

}  // namespace

SectionHit hit_section(std::span<const Span> sections, double duration, float left, float right, float x) {
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const float xs = time_to_x(left, right, sections[i].from, duration);
        const float xe = time_to_x(left, right, sections[i].to, duration);
        const float radius = std::clamp((xe - xs) / 3, 3.0f, 14.0f);
        if (std::abs(x - xs) < radius) return EdgeHit{i, SectionEdge::Start};
        if (std::abs(x - xe) < radius) return EdgeHit{i, SectionEdge::End};
    }
    const double t = x_to_time(left, right, x, duration);
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (sections[i].from <= t && t <= sections[i].to) return BodyHit{i, t - sections[i].from};
    return std::monostate{};
}

BleepTrackFrame bleep_track_step(const BleepTrackState& s, const BleepTrackInput& input, double d, float left,
                                 float right) {
    BleepTrackFrame frame;
    const CanvasPointer& p = input.pointer;
    auto time_at = [&](float x) { return x_to_time(left, right, x, d); };

    if (p.hovered && p.position) {
        const SectionHit hit = hit_section(s.sections, d, left, right, p.position->x);
        frame.cursor = std::holds_alternative<EdgeHit>(hit)   ? CursorShape::ResizeHorizontal
                       : std::holds_alternative<BodyHit>(hit) ? CursorShape::OpenHand
                                                              : CursorShape::Crosshair;
    }

    if (p.drag_started) {
        const std::optional<Vec2> at = p.press_origin ? p.press_origin : p.position;
        if (at) {
            const SectionHit hit = hit_section(s.sections, d, left, right, at->x);
            if (const auto* e = std::get_if<EdgeHit>(&hit)) {
                s.drag = ResizeDrag{e->index, e->edge};
            } else if (const auto* b = std::get_if<BodyHit>(&hit)) {
                s.drag = MoveDrag{b->index, b->offset};
            } else {
                const double t = time_at(at->x);
                s.sections.push_back({t, t});
                s.drag = CreateDrag{s.sections.size() - 1, t};
            }
            s.selected = drag_index(s.drag);
            frame.stop_playback = true;
        }
    }

    if (p.dragging && p.position) {
        if (const auto i = drag_index(s.drag); i && *i < s.sections.size())
            drag_to(s.sections[*i], s.drag, time_at(p.position->x), d);
    }

    if (p.drag_stopped) {
        s.drag = std::monostate{};
        settle_sections(s);
    }

    if (p.clicked) {
        s.selected = p.position ? hit_index(hit_section(s.sections, d, left, right, p.position->x)) : std::nullopt;
    }

    if (input.secondary_click && p.position) {
        const double t = time_at(p.position->x);
        remove_sections(s, [t](const Span& x) { return x.from <= t && t <= x.to; });
        s.selected.reset();
    }

    if (s.selected && *s.selected < s.sections.size() && !p.typing && p.delete_presses + p.backspace_presses > 0) {
        const std::size_t gone = *s.selected;
        std::size_t i = 0;
        remove_sections(s, [&](const Span&) { return i++ == gone; });
    }
    return frame;
}

BleepTrackPaint bleep_track_shapes(std::span<const Span> sections, std::optional<std::size_t> selected,
                                   double duration, MediaRect track, Color accent) {
    BleepTrackPaint paint;
    const Color faint = scale_color(accent, 0.7f);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const float xs = time_to_x(track.left, track.right, sections[i].from, duration);
        const float xe = time_to_x(track.left, track.right, sections[i].to, duration);
        const MediaRect block{xs, track.top + BLOCK_INSET, xe, track.bottom - BLOCK_INSET};
        paint.shapes.push_back(FillRect{block, BLOCK_RADIUS, selected == i ? accent : faint});
        const float cy = (block.top + block.bottom) / 2;
        for (float x : {xs + GRIP_INSET, xe - GRIP_INSET})
            paint.shapes.push_back(LineSegment{x, cy - GRIP_HALF, x, cy + GRIP_HALF, 2, WHITE});
        if (xe - xs > LABEL_WIDER_THAN) paint.label_centres.push_back({(xs + xe) / 2, cy});
    }
    return paint;
}

}  // namespace zk
