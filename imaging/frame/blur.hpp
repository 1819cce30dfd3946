#pragma once
// Three rounds of running-sum box averages, across then down: close to a
// Gaussian blur whose spread grows with the radius, at a cost that does not.
#include <cstdint>
#include <span>
#include <vector>

namespace zk {

// A blurred copy of a plane of width x height floats (row by row); edges
// repeat their outermost sample.
std::vector<float> box_blur(std::span<const float> plane, std::uint32_t width, std::uint32_t height,
                            std::uint32_t radius);

// The same blur written back into the plane, with one scratch plane.
void box_blur_in_place(std::vector<float>& plane, std::uint32_t width, std::uint32_t height, std::uint32_t radius);

}  // namespace zk
