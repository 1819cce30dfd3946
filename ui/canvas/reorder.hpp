#pragma once
// Rows that the user puts in order: a row only records which two places to
// swap, the list's owner swaps them after all rows of the frame are drawn.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zk {

// Two neighbouring places (0-based, as shown), or none.
struct SwapRequest {
    std::optional<std::pair<std::size_t, std::size_t>> places;
    bool operator==(const SwapRequest&) const = default;
};

inline bool can_move_up(std::size_t i) { return i > 0; }
inline bool can_move_down(std::size_t i, std::size_t n) { return i + 1 < n; }
// Records the move when it is allowed; gives whether it was.
bool request_move_up(SwapRequest& request, std::size_t i);
bool request_move_down(SwapRequest& request, std::size_t i, std::size_t n);

// Swaps the two places of a set request inside the list; gives whether it did.
template <class T>
bool apply_swap(std::vector<T>& order, const SwapRequest& request) {
    if (!request.places) return false;
    const auto [a, b] = *request.places;
    if (a >= order.size() || b >= order.size()) return false;
    std::swap(order[a], order[b]);
    return true;
}

// The path's last component as valid UTF-8 (empty when it has none).
std::string row_file_name(const std::filesystem::path& path);

// A clip thumbnail of the picture's size fitted into 64 x 40 points.
struct ThumbFit {
    float width = 0;
    float height = 0;
};
ThumbFit clip_thumb_fit(float picture_width, float picture_height);

}  // namespace zk
