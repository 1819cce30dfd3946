#include "core/media/encoding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace zk {

ArgList video_encode_args(std::span<const std::string> capabilities) {
    ArgList args;
    if (has_capability(capabilities, "libx264")) {
        args = {"-c:v", "libx264", "-crf", "21", "-preset", "veryfast"};
    } else if (has_capability(capabilities, "h264_mf")) {
        args = h264_mf_args(75);
    } else {
        args = {"-c:v", "mpeg4", "-q:v", "3"};
    }
    for (const char* a : {"-pix_fmt", "yuv420p", "-movflags", "+faststart"}) args.emplace_back(a);
    return args;
}

std::string even_picture_chain(std::string_view chain) {
    if (chain.empty()) return std::string(EVEN_SIZE_FILTER);
    return fmt::format("{},{}", chain, EVEN_SIZE_FILTER);
}

ArgList h264_mf_args(std::uint32_t quality) {
    return {"-c:v", "h264_mf", "-rate_control", "quality", "-quality", std::to_string(quality)};
}

ArgList audio_args_for_stream(const MediaFacts& input) {
    static constexpr std::string_view copyable[] = {"aac", "mp3", "opus", "alac", "ac3", "eac3", "flac"};
    if (input.audio_codec &&
        std::find(std::begin(copyable), std::end(copyable), *input.audio_codec) != std::end(copyable))
        return {"-c:a", "copy"};
    if (!input.audio_codec && !input.has_audio) return {"-an"};
    return default_audio_args();
}

ArgList default_audio_args() { return {"-c:a", "aac", "-b:a", "192k"}; }

ArgList audio_args_for_container(std::string_view ext) {
    struct Row {
        std::initializer_list<std::string_view> exts;
        std::initializer_list<const char*> args;
    };
    static const Row rows[] = {
        {{"mp3", "avi"}, {"-c:a", "libmp3lame", "-q:a", "2"}},
        {{"m4a", "aac", "mp4", "m4v", "mov", "3gp", "mkv", "mka", "flv", "ts"}, {"-c:a", "aac", "-b:a", "192k"}},
        {{"mpg", "mpeg"}, {"-c:a", "mp2", "-b:a", "192k"}},
        {{"ogg", "oga"}, {"-c:a", "libvorbis", "-q:a", "5"}},
        {{"opus", "webm"}, {"-c:a", "libopus", "-b:a", "128k"}},
        {{"wav"}, {"-c:a", "pcm_s16le"}},
        {{"aif", "aiff"}, {"-c:a", "pcm_s16be"}},
        {{"flac"}, {"-c:a", "flac"}},
        {{"wma", "wmv", "asf"}, {"-c:a", "wmav2", "-b:a", "192k"}},
    };
    for (const auto& r : rows)
        if (std::find(r.exts.begin(), r.exts.end(), ext) != r.exts.end()) return ArgList(r.args.begin(), r.args.end());
    return {};
}

namespace {
double plain_gain(double measured_i, double target_i) {
    const double gain = target_i - measured_i;
    return std::isfinite(gain) ? std::clamp(gain, -30.0, 30.0) : 0.0;
}
}  // namespace

bool plain_gain_fits(double measured_i, double measured_tp, double target_i, double target_tp) {
    return measured_tp + plain_gain(measured_i, target_i) <= target_tp;
}

std::string normalize_filter(double measured_i, double measured_tp, double target_i, double target_lra,
                             double target_tp, const std::optional<LoudnormPass>& first_pass) {
    if (plain_gain_fits(measured_i, measured_tp, target_i, target_tp))
        return fmt::format("volume={:.2f}dB", plain_gain(measured_i, target_i));
    // fmt's "{}" is the shortest text that reads back as the same number.
    std::string filter = fmt::format("loudnorm=I={}:LRA={}:TP={}", target_i, target_lra, target_tp);
    if (first_pass)
        filter += fmt::format(":measured_I={:.2f}:measured_LRA={:.2f}:measured_TP={:.2f}:measured_thresh={:.2f}:offset={:.2f}",
                              first_pass->integrated, first_pass->range, first_pass->true_peak, first_pass->threshold,
                              first_pass->offset);
    return filter;
}

}  // namespace zk
