#pragma once
#include <optional>
// The bitrate editor without its drawing: the seven choices, whether the
// file's format has a bitrate at all, the size estimate and the
// `audio_bitrate` job.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "ui/editor/audio/audio_model.hpp"
#include "ui/editor/framework/factory_table.hpp"

namespace zk {

inline constexpr std::array<std::uint32_t, 7> BITRATE_CHOICES{64, 96, 128, 160, 192, 256, 320};
inline constexpr std::uint32_t BITRATE_START = 128;

// Whether the engine encodes this file's container with a bitrate or
// quality argument (by its extension, any case).
bool format_has_bitrate(const std::filesystem::path& file);
// kbps x seconds x 125 bytes, cut to a whole number; 0 without a duration.
std::uint64_t bitrate_size_estimate(std::uint32_t kbps, double seconds);

class BitrateModel : public AudioEditorModel {
public:
    BitrateModel(std::filesystem::path input, ToolInventory tools, AudioOutputHost* audio,
               std::optional<std::string> refusal = std::nullopt);
    BitrateModel(const EditorStart& start, AudioOutputHost* audio);

    TextKey title_key() const override { return 191; }
    EditorSize window_size() const override { return {600, 500}; }
    TextKey apply_key() const override { return 22; }
    bool ready() const override { return has_sound() && has_bitrate_; }
    void reset() override { kbps_ = BITRATE_START; }
    BuiltJob build_job(const EditorContext& context) const override;

    bool has_bitrate() const { return has_bitrate_; }
    std::uint32_t kbps() const { return kbps_; }
    // The preview plays the file as it is: the choice does not stop it.
    void choose(std::uint32_t kbps) { kbps_ = kbps; }
    // "About 4.8 MB".
    std::string estimate_text(Language language) const;

private:
    std::uint32_t kbps_ = BITRATE_START;
    bool has_bitrate_ = false;
};

}  // namespace zk
