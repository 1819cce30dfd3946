#include "ops/compress_options/compress_options.hpp"

#include <fmt/format.h>

#include <cmath>

#include "platform/text.hpp"

namespace zk {

EditResult<CompressOptions> compress_options(const Compress& params) {
    auto fail = [](std::string field, std::string message) {
        return std::unexpected(field_error(std::move(field), std::move(message)));
    };
    CompressOptions o;
    o.strong = params.strong;
    if (params.target_percent && params.target_mb)
        return fail("target_mb", "give `target_percent` or `target_mb`, not both");
    if (const auto percent = params.target_percent) {
        // Written so that a NaN fails too.
        if (!(*percent >= 5.0 && *percent <= 95.0))
            return fail("target_percent", fmt::format("{}: use 5 to 95", shortest_decimal(*percent)));
        o.target_kind = TargetKind::Percent;
        o.target_value = *percent;
    } else if (const auto mb = params.target_mb) {
        if (!(*mb > 0.0 && std::isfinite(*mb)))
            return fail("target_mb", fmt::format("{}: must be more than 0", shortest_decimal(*mb)));
        o.target_kind = TargetKind::Megabytes;
        o.target_value = *mb;
    }
    if (params.max_side && params.half) return fail("half", "give `max_side` or `half`, not both");
    if (const auto side = params.max_side) {
        if (*side < 16) return fail("max_side", fmt::format("{}: use 16 pixels or more", *side));
        o.picture_size = *side;
    } else if (params.half) {
        o.picture_size = 1;
    }
    if (const auto height = params.video_height) {
        if (*height < 16) return fail("video_height", fmt::format("{}: use 16 pixels or more", *height));
        o.video_height = *height & ~1u;
    }
    return o;
}

}  // namespace zk
