#pragma once
// Parameter records of the video edits.
#include <string_view>
#include <tuple>

#include "ops/params/describe.hpp"

namespace zk {

struct VideoTrim {
    static constexpr std::string_view record_name = "VideoTrim";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct VideoCrop {
    static constexpr std::string_view record_name = "VideoCrop";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct VideoSpeed {
    static constexpr std::string_view record_name = "VideoSpeed";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct VideoSplit {
    static constexpr std::string_view record_name = "VideoSplit";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct VideoFrames {
    static constexpr std::string_view record_name = "VideoFrames";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct VideoJoin {
    static constexpr std::string_view record_name = "VideoJoin";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct VideoRedact {
    static constexpr std::string_view record_name = "VideoRedact";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct VideoResize {
    static constexpr std::string_view record_name = "VideoResize";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct VideoMute {
    static constexpr std::string_view record_name = "VideoMute";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct VideoSubtitles {
    static constexpr std::string_view record_name = "VideoSubtitles";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

}  // namespace zk
