#include "ops/compress_options/compress_options.hpp"

#include "platform/text.hpp"

#include <fmt/format.h>

namespace zk {

std::string CompressFieldError::text() const { return fmt::format("`{}`: {}", field, message); }

std::expected<CompressOptions, CompressFieldError> compress_options(bool strong, std::optional<double> target_percent,
                                                                    std::optional<double> target_mb,
                                                                    std::optional<std::uint32_t> max_side, bool half,
                                                                    std::optional<std::uint32_t> video_height) {
    auto fail = [](std::string field, std::string message) {
        return std::unexpected(CompressFieldError{std::move(field), std::move(message)});
    };
    CompressOptions o;
    o.strong = strong;
    if (target_percent && target_mb) return fail("target_mb", "give `target_percent` or `target_mb`, not both");
    if (target_percent) {
        // Written so that a NaN fails too.
        if (!(*target_percent >= 5.0 && *target_percent <= 95.0))
            return fail("target_percent", fmt::format("{}: use 5 to 95", shortest_decimal(*target_percent)));
        o.target_kind = TargetKind::Percent;
        o.target_value = *target_percent;
    } else if (target_mb) {
        if (!(*target_mb > 0.0)) return fail("target_mb", fmt::format("{}: must be more than 0", shortest_decimal(*target_mb)));
        o.target_kind = TargetKind::Megabytes;
        o.target_value = *target_mb;
    }
    if (max_side && half) return fail("half", "give `max_side` or `half`, not both");
    if (max_side) {
        if (*max_side < 16) return fail("max_side", fmt::format("{}: use 16 pixels or more", *max_side));
        o.picture_size = *max_side;
    } else if (half) {
        o.picture_size = 1;
    }
    if (video_height) {
        if (*video_height < 16) return fail("video_height", fmt::format("{}: use 16 pixels or more", *video_height));
        o.video_height = *video_height & ~1u;
    }
    return o;
}

}  // namespace zk
