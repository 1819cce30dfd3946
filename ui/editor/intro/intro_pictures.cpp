#include "ui/editor/intro/intro_pictures.hpp"

#include <array>

// Start and end of each picture, placed by the generated assembly file.
#define ZK_INTRO(tool)                                                                     \
    extern "C" const std::uint8_t zk_intro_##tool##_light[], zk_intro_##tool##_light_end[]; \
    extern "C" const std::uint8_t zk_intro_##tool##_dark[], zk_intro_##tool##_dark_end[];
#define ZK_INTRO_TOOLS(X)                                                                                          \
    X(crop) X(join) X(photo) X(speed) X(split) X(bleep) X(redact) X(frames) X(collage) X(annotate) X(channels)     \
    X(compress) X(metadata) X(normalize) X(merge_pdf) X(background) X(trim_video) X(crop_video) X(trim_audio)      \
    X(visualizer) X(redact_video) X(organize_pdf)
ZK_INTRO_TOOLS(ZK_INTRO)

namespace zk {

namespace {
struct Entry {
    std::string_view tool;
    std::span<const std::uint8_t> light, dark;
};
#define ZK_ENTRY(tool)                                                                                               \
    Entry{#tool,                                                                                                     \
          {zk_intro_##tool##_light, static_cast<std::size_t>(zk_intro_##tool##_light_end - zk_intro_##tool##_light)}, \
          {zk_intro_##tool##_dark, static_cast<std::size_t>(zk_intro_##tool##_dark_end - zk_intro_##tool##_dark)}},
const std::array ENTRIES{ZK_INTRO_TOOLS(ZK_ENTRY)};
#define ZK_NAME(tool) std::string_view(#tool),
constexpr std::array NAMES{ZK_INTRO_TOOLS(ZK_NAME)};
}  // namespace

std::span<const std::string_view> intro_picture_tools() { return NAMES; }

std::span<const std::uint8_t> intro_picture_jpeg(std::string_view tool, bool dark) {
    for (const Entry& e : ENTRIES)
        if (e.tool == tool) return dark ? e.dark : e.light;
    return {};
}

}  // namespace zk
