#pragma once
// The eighteen photo sliders (light, colour and detail), applied in one fixed
// order in 32-bit floats.
#include "codec/picture.hpp"

namespace zk {

// All 0 is the picture as it is. Two-sided values are held to their range
// (exposure -3..3, hue -180..180, the others -100..100); sharpness,
// noise_reduction and grain are held at 100 and do nothing at 0 or below.
struct Adjustments {
    float exposure = 0;
    float brightness = 0;
    float contrast = 0;
    float highlights = 0;
    float shadows = 0;
    float whites = 0;
    float blacks = 0;
    float gamma = 0;
    float temperature = 0;
    float tint = 0;
    float saturation = 0;
    float vibrance = 0;
    float hue = 0;
    float clarity = 0;
    float sharpness = 0;
    float noise_reduction = 0;
    float grain = 0;
    float dehaze = 0;
};

// An RGBA picture of the same size; alpha is copied. It is written into
// `spare` when that is an 8-bit RGBA picture of the size, else into new
// memory: a preview adjusted over and over keeps one block.
Picture adjust_image(const Picture& picture, const Adjustments& adjustments, Picture spare = {});

}  // namespace zk
