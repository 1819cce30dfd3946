/*
 * Describes the requests of three edits as plain data: making a file smaller, changing chosen
 * metadata, and removing all of it that can go. A default-made record is a request with nothing
 * specified, and fields() gives each member its presence, its range and its spelling on the
 * command line. The records check nothing themselves; they only carry what the readers and the
 * edits work from.
 */
#pragma once
// Records of the three edits that take any picture, video, sound file or PDF.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ops/params/describe.hpp"

namespace zk {

// The optional members keep "not asked for" apart from a number, so an unset limit never has to be
// written as 0.
struct Compress {
    bool strong = false;
    // Share and size are two ways to state one target, and the command line has a single option
    // for both: "--target 50%" fills this field with 50, "--target 2MB" fills target_mb. The name
    // "target_mb" given to spelled_share_or_size must match that field's name exactly.
    std::optional<double> target_percent;
    std::optional<double> target_mb;
    // The least value is 16. With no highest value the range is not closed, so the edit checks it,
    // and in_pixels makes the command line refuse less than 16 as well.
    std::optional<std::uint32_t> max_side;
    bool half = false;
    std::optional<std::uint32_t> video_height;

    static constexpr std::string_view record_name = "Compress";
    static constexpr std::string_view description =
        "Make a file smaller: a preset, optionally a target size, optionally smaller pictures or video. "
        "A result that misses its target is still written and listed in `over_target` in the answer.";
    // Each chained call returns a changed copy of the field, so its result has to be used; range
    // and spelling can be set in either order.
    static constexpr auto fields() {
        return std::tuple{
            defaulted("strong", &Compress::strong, "Smaller files, lower quality (the default is balanced)."),
            optional("target_percent", &Compress::target_percent,
                     "What each result must fit, as a share of the original, 5 to 95 percent.")
                .within(5, 95, 1)
                .spelled_share_or_size("--target", "target_mb"),
            optional("target_mb", &Compress::target_mb, "Or as a size in megabytes.").above(0),
            optional("max_side", &Compress::max_side, "Pictures: the longest side at most this many pixels.")
                .at_least(16)
                .in_pixels(),
            defaulted("half", &Compress::half, "Pictures: half the width and height."),
            optional("video_height", &Compress::video_height,
                     "Video: at most this many pixels high (1080, 720, 480...).")
                .at_least(16)
                .spelled("--height")
                .in_pixels(),
        };
    }
    bool operator==(const Compress&) const = default;
};

// The flags, the removals and the new texts can all be given in one request. `set` is a map, so it
// holds one text for each name and is walked in name order, not in the order the user wrote;
// `remove` keeps the user's order and any repeats.
struct MetadataChange {
    bool remove_all = false;
    bool remove_camera = false;
    std::vector<std::string> remove;
    std::map<std::string, std::string> set;

    static constexpr std::string_view record_name = "MetadataChange";
    static constexpr std::string_view description =
        "Change the metadata of a picture, video, sound file or PDF. Fields are named `group/key`, as "
        "`inspect` lists them for that file (`exif/Model`, `gps/GPSLatitude`, `file/Title`); `group/key#2` is "
        "the second field of that name. Only fields the file has can be changed or removed; none is added, and "
        "fields not named stay as they are.";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("remove_all", &MetadataChange::remove_all,
                      "Remove everything that can be removed (a photo keeps its orientation)."),
            defaulted("remove_camera", &MetadataChange::remove_camera,
                      "Remove what names the camera and the place: make, model, software, maker notes, owner, serial numbers, "
                      "the lens and the whole GPS position. Dates and exposure settings stay (`remove` takes them)."),
            defaulted("remove", &MetadataChange::remove, "Fields to remove."),
            defaulted("set", &MetadataChange::set,
                      "New texts for fields the file has, by the names `inspect` lists for it, such as "
                      "`{\"exif/Artist\": \"Jane Roe\"}` on a photo with an Artist field; a name the file lacks is "
                      "refused, and only text fields can be set."),
        };
    }
    bool operator==(const MetadataChange&) const = default;
};

// With an empty tuple, for_each_field calls nothing and field_count is 0. Having no data, two of
// these always compare equal.
struct StripMetadata {
    static constexpr std::string_view record_name = "StripMetadata";
    static constexpr std::string_view description =
        "Remove every metadata field that can be removed; a photo keeps only its orientation, so it still shows "
        "the right way up. No parameters.";
    static constexpr auto fields() { return std::tuple<>{}; }
    bool operator==(const StripMetadata&) const = default;
};

}  // namespace zk
