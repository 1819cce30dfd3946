#include <cstdlib>

#include <fmt/format.h>

#include "platform/sensor/sensor.hpp"

namespace zk {

std::string debug_form(const SensorEvent& event) {
    return fmt::format("{}(DragStart {{ x: {}, y: {} }})",
                       event.kind == SensorEvent::Kind::DragStarted ? "DragStarted" : "RingKeyDuringDrag", event.at.x,
                       event.at.y);
}

std::int32_t drag_distance_for(std::int32_t system_threshold) { return 2 * std::max(system_threshold, 4); }

void SensorState::press(std::int32_t x, std::int32_t y, std::optional<std::uint32_t> client) {
    press_x_ = x;
    press_y_ = y;
    press_client_ = client;
    pressed_on_file_view_ = client.has_value();
    distance_passed_ = false;
    selection_taken_ = false;
    reported_ = false;
    dragging_ = false;
}

std::optional<SensorEvent> SensorState::report_if_ready(std::int32_t x, std::int32_t y) {
    if (!pressed_on_file_view_ || reported_ || !distance_passed_ || !selection_taken_) return std::nullopt;
    reported_ = true;
    dragging_ = true;
    return SensorEvent{SensorEvent::Kind::DragStarted, {x, y}};
}

std::optional<SensorEvent> SensorState::motion(std::int32_t x, std::int32_t y) {
    if (!wants_motion()) return std::nullopt;
    // The larger axis, not the Euclidean length.
    const std::int64_t dx = std::llabs(std::int64_t{x} - press_x_), dy = std::llabs(std::int64_t{y} - press_y_);
    if (std::max(dx, dy) > drag_distance_) distance_passed_ = true;
    return report_if_ready(x, y);
}

std::optional<SensorEvent> SensorState::selection_taken(std::uint32_t client, std::int32_t x, std::int32_t y) {
    if (!pressed_on_file_view_ || reported_ || press_client_ != client) return std::nullopt;
    selection_taken_ = true;
    return report_if_ready(x, y);
}

void SensorState::release() {
    pressed_on_file_view_ = false;
    dragging_ = false;
}

std::optional<SensorEvent> SensorState::ring_key(std::int32_t x, std::int32_t y) const {
    if (!dragging_) return std::nullopt;
    return SensorEvent{SensorEvent::Kind::RingKeyDuringDrag, {x, y}};
}

}  // namespace zk
