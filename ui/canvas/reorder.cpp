/*
 * Records swaps of neighbouring rows and prepares a row's file name and thumbnail size; a refused
 * move leaves the request as it was.
 */
#include "ui/canvas/reorder.hpp"

#include <algorithm>

#include "platform/text.hpp"

namespace zk {

bool request_move_up(SwapRequest& request, std::size_t i) {
    if (!can_move_up(i)) return false;
    request.places = {i, i - 1};
    return true;
}

bool request_move_down(SwapRequest& request, std::size_t i, std::size_t n) {
    if (!can_move_down(i, n)) return false;
    request.places = {i, i + 1};
    return true;
}

std::string row_file_name(const std::filesystem::path& path) {
    return to_valid_utf8(path.filename().native());
}

ThumbFit clip_thumb_fit(float w, float h) {
    if (!(w > 0) || !(h > 0)) return {};
    // The smaller factor wins, so 1920 by 1080 becomes 64 by 36.
    const float s = std::min(64 / w, 40 / h);
    return {w * s, h * s};
}

}  // namespace zk
