/*
 * Holds the settings of the audio edits, from trimming and loudness to fades and bitrate. The
 * member initialisers are the defaults, and fields() ties each member to its public name, help
 * text and allowed values, so changing an initialiser changes the default for JSON and the command
 * line alike. A range given with within() is closed and goes to the shared range check, while one
 * given with at_least() is left to the edit.
 */
#pragma once
// Parameter records of the audio edits.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ops/params/describe.hpp"
#include "ops/params/shared_params.hpp"

namespace zk {

// Nothing in the record ties `to` to `from`, or `auto` to either of them; how they combine is for
// the edit to settle. On the command line both times may be written as a clock time, so "1:30" is
// 90 seconds.
struct AudioTrim {
    double from = 0.0;
    // Unset means up to the end of the file, which a plain number could not express, as 0 is
    // itself a time.
    std::optional<double> to;
    // The underscore is needed because auto is a C++ keyword; users see the name "auto" from
    // fields().
    bool auto_ = false;
    bool shorten_pauses = false;

    static constexpr std::string_view record_name = "AudioTrim";
    static constexpr std::string_view description = "Keep one section of a sound file, in its own format.";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("from", &AudioTrim::from, "Start, in seconds.").at_least(0).in_seconds(),
            optional("to", &AudioTrim::to, "End, in seconds; the end of the file when left out.").in_seconds(),
            defaulted("auto", &AudioTrim::auto_,
                      "Instead of `from` and `to`: cut the silence at both ends (below -50 dB)."),
            defaulted("shorten_pauses", &AudioTrim::shorten_pauses, "Shorten pauses inside to half a second."),
        };
    }
    bool operator==(const AudioTrim&) const = default;
};

// All three values are negative or small decibel figures where nearer to 0 is louder, except
// `lra`, which is a width. within() takes the lower bound first, so -30 comes before -5. Its last
// argument is the step of a slider: 0.5 for loudness and range, 0.1 for the peak.
struct AudioNormalize {
    double lufs = -16.0;
    double lra = 11.0;
    double peak = -1.5;

    static constexpr std::string_view record_name = "AudioNormalize";
    static constexpr std::string_view description = "Even out the loudness, to a target in LUFS, in the same format.";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("lufs", &AudioNormalize::lufs,
                      "Target loudness, -30 to -5 LUFS (-16: podcasts and online video; -14: music services).")
                .within(-30, -5, 0.5),
            defaulted("lra", &AudioNormalize::lra, "Loudness range allowed, 1 to 20 LU.").within(1, 20, 0.5),
            defaulted("peak", &AudioNormalize::peak, "Highest true peak, -9 to 0 dBTP.").within(-9, 0, 0.1),
        };
    }
    bool operator==(const AudioNormalize&) const = default;
};

// Left out, `at` is an empty list, which names no section to replace.
struct AudioBleep {
    std::vector<Span> at;

    static constexpr std::string_view record_name = "AudioBleep";
    static constexpr std::string_view description = "Replace sections with a beep; the rest and the format stay.";
    static constexpr auto fields() {
        return std::tuple{defaulted("at", &AudioBleep::at, "The sections to replace with a beep.")};
    }
    bool operator==(const AudioBleep&) const = default;
};

// The default is two channels at unchanged volume. "--mono" writes true and "--stereo" writes
// false to the same field, so they are one setting with two flags. Each volume is a factor from 0
// to 2, both ends allowed: 0.5 halves the side and 0 silences it.
struct AudioChannels {
    bool mono = false;
    float left = 1.0f;
    float right = 1.0f;

    static constexpr std::string_view record_name = "AudioChannels";
    static constexpr std::string_view description = "Make a sound file mono or stereo, with a volume for each side, in the same format.";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("mono", &AudioChannels::mono, "One channel (`true`) or two.").spelled_both("--mono", "--stereo"),
            defaulted("left", &AudioChannels::left, "Volume of the left channel, 0 to 2 (1: as it is).")
                .within(0, 2, 0.05),
            defaulted("right", &AudioChannels::right, "Volume of the right channel, 0 to 2.").within(0, 2, 0.05),
        };
    }
    bool operator==(const AudioChannels&) const = default;
};

// The picture size of a visualization.
enum class Shape : std::uint8_t { Landscape, Portrait, Square };

// Ties each value to the word users write. A new Shape needs a line here and a larger array count,
// or word_of returns an empty word for it. Because every word has a description, each gets its own
// "const" alternative in the schema.
template <>
struct WordList<Shape> {
    static constexpr std::string_view name = "Shape";
    static constexpr std::string_view description = "The picture of a visualization.";
    static constexpr std::array<Word<Shape>, 3> words{{
        {"landscape", Shape::Landscape, "1920 \u00d7 1080."},
        {"portrait", Shape::Portrait, "1080 \u00d7 1920."},
        {"square", Shape::Square, "1080 \u00d7 1080."},
    }};
};

// `shape` is given no text of its own in fields(), so its field carries no description beside that
// of the word list. `color` is an ordinary string, and its form is stated only in the help text.
struct AudioVisualize {
    bool still = false;
    Shape shape = Shape::Landscape;
    std::string color = "#f97316";

    static constexpr std::string_view record_name = "AudioVisualize";
    static constexpr std::string_view description =
        "The sound's waveform as bars: a video that lights them up as it plays, or a still picture.";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("still", &AudioVisualize::still, "A PNG instead of an MP4 with the sound."),
            defaulted("shape", &AudioVisualize::shape),
            defaulted("color", &AudioVisualize::color, "The bars' colour, `#rrggbb`."),
        };
    }
    bool operator==(const AudioVisualize&) const = default;
};

// Both lengths start at 0, which at_least(0) allows, so either fade can be asked for without the
// other. The record does not know how long the sound is and cannot compare the fades with it.
struct AudioFade {
    double fade_in = 0.0;
    double fade_out = 0.0;

    static constexpr std::string_view record_name = "AudioFade";
    static constexpr std::string_view description = "Fade the sound in at the start, out at the end, or both, in the same format.";
    static constexpr auto fields() {
        return std::tuple{
            defaulted("fade_in", &AudioFade::fade_in, "How long the fade in lasts, in seconds.")
                .at_least(0)
                .in_seconds(),
            defaulted("fade_out", &AudioFade::fade_out, "How long the fade out lasts, in seconds.")
                .at_least(0)
                .in_seconds(),
        };
    }
    bool operator==(const AudioFade&) const = default;
};

// Both ends of the range are allowed: 8 and 512 pass, 7 and 513 are refused. The record knows
// nothing of the file's format, so whether a bitrate applies at all cannot be decided from it.
struct AudioBitrate {
    std::uint32_t kbps = 128;

    static constexpr std::string_view record_name = "AudioBitrate";
    static constexpr std::string_view description =
        "Encode the sound again at a bitrate, in the same format. WAV, FLAC and AIFF have no bitrate.";
    static constexpr auto fields() {
        return std::tuple{defaulted(
            "kbps", &AudioBitrate::kbps,
            "Kilobits per second, 8 to 512 (64: speech; 128: music online; 320: the most MP3 holds).")
                              .within(8, 512, 1)};
    }
    bool operator==(const AudioBitrate&) const = default;
};

}  // namespace zk
