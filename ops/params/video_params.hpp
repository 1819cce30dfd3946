/*
 * Holds the options of each video edit as a value record, with no processing of its own. fields()
 * gives the names, texts, ranges and flag spellings, from which SchemaGen builds a document: a
 * range becomes bounds, and a nested record or list of records becomes a reference into "$defs".
 * No field here is required, so an empty object fits each schema and the member initialisers are
 * the published defaults. Changing an initialiser therefore changes the schema as well as the
 * behaviour of a default-constructed record.
 */
#pragma once
// Parameter records of the video edits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ops/params/describe.hpp"
#include "ops/params/shared_params.hpp"

namespace zk {

// Both switches start as true and their flags name the opposite, so `--fast` stands for `exact:
// false` and `--no-audio` for `keep_audio: false`. A new switch that starts as true needs such a
// spelling to be turned off by a bare flag.
struct VideoTrim {
    double from = 0.0;
    std::optional<double> to;
    bool exact = true;
    bool keep_audio = true;

    static constexpr std::string_view record_name = "VideoTrim";
    static constexpr std::string_view description =
        "Keep one section of a video. An exact cut is encoded again as MP4; `exact: false` copies the streams as "
        "they are, in the input's own format.";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("from", &VideoTrim::from, "Start, in seconds.").at_least(0).in_seconds(),
            optional("to", &VideoTrim::to, "End, in seconds; the end of the video when left out.").in_seconds(),
            defaulted("exact", &VideoTrim::exact,
                      "Re-encode for a cut on the exact frame (MP4). `false` copies the streams: fast, but cut at "
                      "the nearest key frame, in the input's own format.")
                .spelled_opposite("--fast"),
            defaulted("keep_audio", &VideoTrim::keep_audio, "Keep the sound (`false` leaves it out).")
                .spelled_opposite("--no-audio"),
        };
    }
    bool operator==(const VideoTrim&) const = default;
};

// The order is crop, turn, scale, so `size` is measured on the turned picture: an area of 1920 by
// 1080 turned by 90 is 1080 by 1920 before it is scaled. Swapping width and height for the turn is
// up to whoever fills in `size`.
struct VideoCrop {
    // Left out, it is published as {"x": 0, "y": 0, "w": 0, "h": 0}; once given, it needs all four
    // members, because Area marks them as required.
    Area area;
    std::uint32_t turn = 0;
    // Size is a record, so its schema is a reference, and null is allowed through an "anyOf"
    // around it rather than a longer "type" list.
    std::optional<Size> size;

    static constexpr std::string_view record_name = "VideoCrop";
    static constexpr std::string_view description =
        "Crop a video to an area, then turn it, then optionally scale it to an exact size; encoded again as MP4.";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("area", &VideoCrop::area,
                      "The part to keep, in pixels; rounded down to even numbers, as H.264 needs."),
            defaulted("turn", &VideoCrop::turn, "Clockwise turn after cropping: 0, 90, 180 or 270."),
            optional("size", &VideoCrop::size,
                     "Scale the result to this size at the end, e.g. 1080 \u00d7 1350 for an Instagram portrait "
                     "post; rounded down to even numbers, as H.264 needs."),
        };
    }
    bool operator==(const VideoCrop&) const = default;
};

struct VideoSpeed {
    // The default must stay inside the range given in fields(), or the schema would publish a
    // default that it refuses. At 2, ten seconds of video last five; at 0.5 they last twenty.
    double factor = 1.0;
    bool keep_pitch = true;

    static constexpr std::string_view record_name = "VideoSpeed";
    static constexpr std::string_view description = "Play faster or slower.";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("factor", &VideoSpeed::factor, "0.25 to 4: 2 is twice as fast.").within(0.25, 4, 0.05),
            defaulted("keep_pitch", &VideoSpeed::keep_pitch,
                      "Keep the voices' pitch (`false`: they get higher or lower with the speed).")
                .spelled_opposite("--change-pitch"),
        };
    }
    bool operator==(const VideoSpeed&) const = default;
};

// Two ways to say the same thing: for a video of 60 seconds, `parts` 4 means the cuts that `at`
// [15, 30, 45] would name. The record can hold both or neither, so the choice between them is told
// by the descriptions and not by the schema.
struct VideoSplit {
    std::vector<double> at;
    // The range replaces the minimum of 0 that an unsigned type gets, giving 2 to 50 as whole
    // numbers. Null still fits, as JSON Schema applies number bounds to numbers only.
    std::optional<std::uint32_t> parts;

    static constexpr std::string_view record_name = "VideoSplit";
    static constexpr std::string_view description = "Cut a video into clips.";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("at", &VideoSplit::at, "Where to cut, in seconds."),
            optional("parts", &VideoSplit::parts, "Instead of `at`: this many clips of equal length (2 to 50).")
                .within(2, 50, 1),
        };
    }
    bool operator==(const VideoSplit&) const = default;
};

struct VideoFrames {
    std::vector<double> at;
    // Zero itself is excluded, which the schema writes as "exclusiveMinimum", since a step of 0
    // would never move on. A step of 2 means the moments 0, 2, 4 and so on.
    std::optional<double> every;

    static constexpr std::string_view record_name = "VideoFrames";
    static constexpr std::string_view description = "Save frames of a video as PNG pictures.";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("at", &VideoFrames::at, "The moments, in seconds."),
            optional("every", &VideoFrames::every,
                     "Instead of `at`: one frame every this many seconds, from the start.")
                .above(0)
                .in_seconds(),
        };
    }
    bool operator==(const VideoFrames&) const = default;
};

// No options, so the schema has neither "properties" nor "required" and accepts only an empty
// object. The videos and their order come from outside the record, and two of these records always
// compare equal.
struct VideoJoin {
    static constexpr std::string_view record_name = "VideoJoin";
    static constexpr std::string_view description =
        "Join videos one after another, in the order given, into one MP4; each is fitted to the first one's size.";
    static constexpr auto fields() { return std::tuple<>{}; }
    bool operator==(const VideoJoin&) const = default;
};

// The times sit in each TimedArea, so areas can come and go independently, while `blur` and
// `color` hold for the whole list. With `blur` set, `color` is not used, though it keeps its value
// and still counts in ==.
struct VideoRedact {
    std::vector<TimedArea> areas;
    bool blur = false;
    std::string color = "#000000";

    static constexpr std::string_view record_name = "VideoRedact";
    static constexpr std::string_view description = "Cover areas of a video, each for a stretch of time.";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("areas", &VideoRedact::areas, "The areas to cover, each with its stretch of time.")
                .spelled("--area"),
            defaulted("blur", &VideoRedact::blur, "Blur the areas instead of filling them with `color`."),
            defaulted("color", &VideoRedact::color, "The fill, `#rrggbb`."),
        };
    }
    bool operator==(const VideoRedact&) const = default;
};

// One number alone sets the scale; with both, the smaller scale wins. A picture of 1920 by 1080
// with `width` 960 and `height` 720 has scales 0.5 and 0.67, so it becomes 960 by 540.
struct VideoResize {
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;

    static constexpr std::string_view record_name = "VideoResize";
    static constexpr std::string_view description =
        "Change a video's size, keeping its proportions; the numbers are rounded to even ones, as H.264 needs. "
        "Encoded again as MP4.";
    static constexpr auto fields() {
        return std::tuple{
            optional("width", &VideoResize::width,
                     "The width in pixels. With `height` too: the result fits inside both.")
                .within(16, 8192, 1),
            optional("height", &VideoResize::height, "The height in pixels (1080, 720, 480...).")
                .within(16, 8192, 1),
        };
    }
    bool operator==(const VideoResize&) const = default;
};

// Empty like VideoJoin, yet still a type of its own, so that the edit has a name and a description
// to publish.
struct VideoMute {
    static constexpr std::string_view record_name = "VideoMute";
    static constexpr std::string_view description =
        "A copy of a video without its sound; the picture is copied as it is, not encoded again.";
    static constexpr auto fields() { return std::tuple<>{}; }
    bool operator==(const VideoMute&) const = default;
};

struct VideoSubtitles {
    std::string file;
    // Relative to a picture 288 lines high, so the letters grow with the video: 20 comes to 75
    // lines at a height of 1080, as 1080 / 288 is 3.75. Empty is not a size of 0, which the range
    // refuses; it leaves an ASS file's own size in force.
    std::optional<std::uint32_t> size;

    static constexpr std::string_view record_name = "VideoSubtitles";
    static constexpr std::string_view description =
        "Draw subtitles into the picture, so they show in every player; encoded again as MP4. Needs an `FFmpeg` "
        "with the `subtitles` filter (libass).";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("file", &VideoSubtitles::file, "The subtitles: an SRT, VTT, ASS or SSA file in UTF-8."),
            optional("size", &VideoSubtitles::size,
                     "The size of the letters, 1 to 200 (of a picture 288 lines high, whatever its real size). "
                     "An ASS file's own size when left out.")
                .within(1, 200, 1),
        };
    }
    bool operator==(const VideoSubtitles&) const = default;
};

}  // namespace zk
