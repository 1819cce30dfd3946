#pragma once
// The 31 edits: their catalogue, the `Edit` value that carries one edit with
// its parameters, and reading an edit object from JSON.
#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/catalog/catalog.hpp"
#include "ops/params/annotate_params.hpp"
#include "ops/params/any_file_params.hpp"
#include "ops/params/audio_params.hpp"
#include "ops/params/image_params.hpp"
#include "ops/params/pdf_params.hpp"
#include "ops/params/video_params.hpp"

namespace zk {

// One row of the edit catalogue.
struct CatalogEntry {
    std::string_view name;    // the "edit" value in JSON, the command word, the tool name
    std::string_view title;   // a short human title
    std::span<const InputKind> kinds;
    std::optional<ToolKind> tool;  // the outside program the edit needs, if any
    bool multi = false;       // two or more files; else exactly one
};

namespace edit_kinds {
inline constexpr InputKind PDF[] = {InputKind::Pdf};
inline constexpr InputKind VIDEO[] = {InputKind::Video};
inline constexpr InputKind AUDIO[] = {InputKind::Audio};
inline constexpr InputKind PICTURE[] = {InputKind::Image};
inline constexpr InputKind ANY[] = {InputKind::Image, InputKind::Video, InputKind::Audio, InputKind::Pdf};
}  // namespace edit_kinds

inline constexpr std::size_t EDIT_COUNT = 31;

// In the order of the `Edit` alternatives.
inline constexpr std::array<CatalogEntry, EDIT_COUNT> EDIT_CATALOG{{
    {"pdf_pages", "Organize pages", edit_kinds::PDF, std::nullopt, false},
    {"pdf_split", "Split into parts", edit_kinds::PDF, std::nullopt, false},
    {"pdf_merge", "Merge", edit_kinds::PDF, std::nullopt, true},
    {"pdf_redact", "Redact", edit_kinds::PDF, ToolKind::Ghostscript, false},
    {"video_trim", "Trim", edit_kinds::VIDEO, ToolKind::FFmpeg, false},
    {"video_crop", "Crop", edit_kinds::VIDEO, ToolKind::FFmpeg, false},
    {"video_speed", "Change the speed", edit_kinds::VIDEO, ToolKind::FFmpeg, false},
    {"video_split", "Split into clips", edit_kinds::VIDEO, ToolKind::FFmpeg, false},
    {"video_frames", "Save frames", edit_kinds::VIDEO, ToolKind::FFmpeg, false},
    {"video_join", "Join", edit_kinds::VIDEO, ToolKind::FFmpeg, true},
    {"video_redact", "Redact", edit_kinds::VIDEO, ToolKind::FFmpeg, false},
    {"video_resize", "Resize", edit_kinds::VIDEO, ToolKind::FFmpeg, false},
    {"video_mute", "Remove the sound", edit_kinds::VIDEO, ToolKind::FFmpeg, false},
    {"video_subtitles", "Draw subtitles", edit_kinds::VIDEO, ToolKind::FFmpeg, false},
    {"audio_trim", "Trim", edit_kinds::AUDIO, ToolKind::FFmpeg, false},
    {"audio_normalize", "Even out the loudness", edit_kinds::AUDIO, ToolKind::FFmpeg, false},
    {"audio_bleep", "Bleep", edit_kinds::AUDIO, ToolKind::FFmpeg, false},
    {"audio_channels", "Channels", edit_kinds::AUDIO, ToolKind::FFmpeg, false},
    {"audio_visualize", "Sound to video", edit_kinds::AUDIO, ToolKind::FFmpeg, false},
    {"audio_fade", "Fade in and out", edit_kinds::AUDIO, ToolKind::FFmpeg, false},
    {"audio_bitrate", "Change the bitrate", edit_kinds::AUDIO, ToolKind::FFmpeg, false},
    {"image_crop", "Crop", edit_kinds::PICTURE, std::nullopt, false},
    {"image_adjust", "Adjust the photo", edit_kinds::PICTURE, std::nullopt, false},
    {"image_frame", "Put on a background", edit_kinds::PICTURE, std::nullopt, false},
    {"image_collage", "Collage", edit_kinds::PICTURE, std::nullopt, true},
    {"image_redact", "Redact", edit_kinds::PICTURE, std::nullopt, false},
    {"image_annotate", "Annotate", edit_kinds::PICTURE, std::nullopt, false},
    {"image_resize", "Resize", edit_kinds::PICTURE, std::nullopt, false},
    {"metadata", "Change the metadata", edit_kinds::ANY, std::nullopt, false},
    // Compress needs FFmpeg or Ghostscript only for some kinds; it checks that itself.
    {"compress", "Compress", edit_kinds::ANY, std::nullopt, false},
    {"strip_metadata", "Remove the metadata", edit_kinds::ANY, std::nullopt, false},
}};

// The edit name of each parameter record.
template <class R>
inline constexpr std::string_view edit_name_of = {};
template <> inline constexpr std::string_view edit_name_of<PdfPages> = "pdf_pages";
template <> inline constexpr std::string_view edit_name_of<PdfSplit> = "pdf_split";
template <> inline constexpr std::string_view edit_name_of<PdfMerge> = "pdf_merge";
template <> inline constexpr std::string_view edit_name_of<PdfRedact> = "pdf_redact";
template <> inline constexpr std::string_view edit_name_of<VideoTrim> = "video_trim";
template <> inline constexpr std::string_view edit_name_of<VideoCrop> = "video_crop";
template <> inline constexpr std::string_view edit_name_of<VideoSpeed> = "video_speed";
template <> inline constexpr std::string_view edit_name_of<VideoSplit> = "video_split";
template <> inline constexpr std::string_view edit_name_of<VideoFrames> = "video_frames";
template <> inline constexpr std::string_view edit_name_of<VideoJoin> = "video_join";
template <> inline constexpr std::string_view edit_name_of<VideoRedact> = "video_redact";
template <> inline constexpr std::string_view edit_name_of<VideoResize> = "video_resize";
template <> inline constexpr std::string_view edit_name_of<VideoMute> = "video_mute";
template <> inline constexpr std::string_view edit_name_of<VideoSubtitles> = "video_subtitles";
template <> inline constexpr std::string_view edit_name_of<AudioTrim> = "audio_trim";
template <> inline constexpr std::string_view edit_name_of<AudioNormalize> = "audio_normalize";
template <> inline constexpr std::string_view edit_name_of<AudioBleep> = "audio_bleep";
template <> inline constexpr std::string_view edit_name_of<AudioChannels> = "audio_channels";
template <> inline constexpr std::string_view edit_name_of<AudioVisualize> = "audio_visualize";
template <> inline constexpr std::string_view edit_name_of<AudioFade> = "audio_fade";
template <> inline constexpr std::string_view edit_name_of<AudioBitrate> = "audio_bitrate";
template <> inline constexpr std::string_view edit_name_of<ImageCrop> = "image_crop";
template <> inline constexpr std::string_view edit_name_of<ImageAdjust> = "image_adjust";
template <> inline constexpr std::string_view edit_name_of<ImageFrame> = "image_frame";
template <> inline constexpr std::string_view edit_name_of<ImageCollage> = "image_collage";
template <> inline constexpr std::string_view edit_name_of<ImageRedact> = "image_redact";
template <> inline constexpr std::string_view edit_name_of<ImageAnnotate> = "image_annotate";
template <> inline constexpr std::string_view edit_name_of<ImageResize> = "image_resize";
template <> inline constexpr std::string_view edit_name_of<MetadataChange> = "metadata";
template <> inline constexpr std::string_view edit_name_of<Compress> = "compress";
template <> inline constexpr std::string_view edit_name_of<StripMetadata> = "strip_metadata";

// One edit with its parameters; the alternatives stand in catalogue order.
using Edit = std::variant<PdfPages, PdfSplit, PdfMerge, PdfRedact, VideoTrim, VideoCrop, VideoSpeed, VideoSplit,
                          VideoFrames, VideoJoin, VideoRedact, VideoResize, VideoMute, VideoSubtitles, AudioTrim,
                          AudioNormalize, AudioBleep, AudioChannels, AudioVisualize, AudioFade, AudioBitrate,
                          ImageCrop, ImageAdjust, ImageFrame, ImageCollage, ImageRedact, ImageAnnotate, ImageResize,
                          MetadataChange, Compress, StripMetadata>;

namespace edit_detail {

template <std::size_t... I>
constexpr bool catalog_matches(std::index_sequence<I...>) {
    return ((!edit_name_of<std::variant_alternative_t<I, Edit>>.empty() &&
             edit_name_of<std::variant_alternative_t<I, Edit>> == EDIT_CATALOG[I].name) &&
            ...);
}

template <class T, class... Ts>
constexpr std::size_t count_of(const std::variant<Ts...>*) {
    return (std::size_t{std::is_same_v<T, Ts>} + ...);
}

template <std::size_t... I>
constexpr bool alternatives_distinct(std::index_sequence<I...>) {
    return ((count_of<std::variant_alternative_t<I, Edit>>(static_cast<const Edit*>(nullptr)) == 1) && ...);
}

constexpr bool names_distinct() {
    for (std::size_t a = 0; a < EDIT_COUNT; ++a)
        for (std::size_t b = a + 1; b < EDIT_COUNT; ++b)
            if (EDIT_CATALOG[a].name == EDIT_CATALOG[b].name) return false;
    return true;
}

}  // namespace edit_detail

static_assert(std::variant_size_v<Edit> == EDIT_COUNT, "one `Edit` alternative per catalogue row");
static_assert(edit_detail::catalog_matches(std::make_index_sequence<EDIT_COUNT>{}),
              "the `Edit` alternatives stand in catalogue order and each names its row");
static_assert(edit_detail::alternatives_distinct(std::make_index_sequence<EDIT_COUNT>{}),
              "each record is one alternative");
static_assert(edit_detail::names_distinct(), "each edit name is one row");

// The edit's catalogue row.
const CatalogEntry& catalog_entry(const Edit& edit);
std::string_view edit_name(const Edit& edit);
// The row of that name, compared byte for byte; none for an unknown name.
const CatalogEntry* find_catalog_entry(std::string_view name);

// An edit object: "edit" names the edit, the other members are its
// parameters. Only the form is checked (names, JSON types, presence); the
// message names the first fault.
std::expected<Edit, std::string> edit_from_json(nlohmann::json value);

}  // namespace zk
