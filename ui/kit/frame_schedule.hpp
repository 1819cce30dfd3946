#pragma once
// When a window's loop draws again without waiting for input. A frame after
// input may change what the next one shows (a click is handled in the frame
// of its release, after parts of that frame were drawn), so frames follow
// until one draws the same as the one before it; a bound keeps a picture
// that changes every frame from drawing without end.
#include <cstdint>
#include <optional>

struct ImDrawData;

namespace zk {

class FrameSchedule {
public:
    // The most frames drawn for one batch of input while each differs from
    // the one before.
    static constexpr std::uint32_t MAX_SETTLING_FRAMES = 30;

    // Input, or a request from another thread (a result it hands over), was
    // handled before the next frame.
    void input() { since_input_ = 0; }
    // A frame was drawn; `picture` stands for all that it drew.
    void drawn(std::uint64_t picture) {
        changed_ = !last_ || *last_ != picture;
        last_ = picture;
        if (since_input_ < MAX_SETTLING_FRAMES) ++since_input_;
    }
    // Whether the next frame comes at once: the first two after input, then
    // while the last one changed, up to the bound.
    bool another_frame() const {
        if (since_input_ < 2) return true;
        return changed_ && since_input_ < MAX_SETTLING_FRAMES;
    }

private:
    std::uint32_t since_input_ = 0;
    std::optional<std::uint64_t> last_;
    bool changed_ = true;
};

// A digest of everything a frame draws: vertices, indices, clip rectangles
// and textures of every command list.
std::uint64_t draw_data_digest(const ImDrawData& data);

}  // namespace zk
