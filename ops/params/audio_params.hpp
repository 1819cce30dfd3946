#pragma once
// Parameter records of the audio edits.
#include <string_view>
#include <tuple>

#include "ops/params/describe.hpp"

namespace zk {

struct AudioTrim {
    static constexpr std::string_view record_name = "AudioTrim";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct AudioNormalize {
    static constexpr std::string_view record_name = "AudioNormalize";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct AudioBleep {
    static constexpr std::string_view record_name = "AudioBleep";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct AudioChannels {
    static constexpr std::string_view record_name = "AudioChannels";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct AudioVisualize {
    static constexpr std::string_view record_name = "AudioVisualize";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct AudioFade {
    static constexpr std::string_view record_name = "AudioFade";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

struct AudioBitrate {
    static constexpr std::string_view record_name = "AudioBitrate";
    static constexpr std::string_view description = "";
    static constexpr auto fields() { return std::tuple<>{}; }
};

}  // namespace zk
