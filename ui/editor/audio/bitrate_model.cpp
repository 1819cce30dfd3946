#include "ui/editor/audio/bitrate_model.hpp"

#include <algorithm>
#include <cmath>

#include "core/media/encoding.hpp"
#include "platform/text.hpp"
#include "ui/editor/framework/form_texts.hpp"

namespace zk {

namespace {
constexpr TextKey TEXT_ABOUT = 206;
}  // namespace

bool format_has_bitrate(const std::filesystem::path& file) {
    const std::string ext = typed_extension(file.extension().string());
    const ArgList args = audio_args_for_container(ext);
    return std::ranges::any_of(args, [](const std::string& a) { return a == "-b:a" || a == "-q:a"; });
}

std::uint64_t bitrate_size_estimate(std::uint32_t kbps, double seconds) {
    const double bytes = double(kbps) * seconds * 125.0;
    if (!(bytes > 0)) return 0;
    return static_cast<std::uint64_t>(std::min(bytes, 1e18));
}

BitrateModel::BitrateModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
                           std::optional<std::string> refusal)
    : AudioEditorModel(std::move(input), std::move(tools), audio, std::move(refusal)), has_bitrate_(format_has_bitrate(input_)) {}

BitrateModel::BitrateModel(const EditorStart& start, AudioOutputHost* audio)
    : BitrateModel(start.files.front(), start.tools, audio, sound_only_refusal(start)) {}

BuiltJob BitrateModel::build_job(const EditorContext& context) const {
    AudioBitrate edit;
    edit.kbps = kbps_;
    return submit(context, Edit{edit});
}

std::string BitrateModel::estimate_text(Language language) const {
    return text_with_value(language, TEXT_ABOUT, format_file_size(bitrate_size_estimate(kbps_, duration())));
}

}  // namespace zk
