#pragma once
// The 31 edits: their catalogue, the `Edit` value that carries one edit with
// its parameters, and reading an edit object from JSON.
#include <nlohmann/json.hpp>

#include <algorithm>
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
    std::string_view editor;  // the desktop editor that makes it ("crop_video"), empty for none
    // The word after the command on the command line ("trim" in `video
    // trim`), whose options are the record's fields; empty where the
    // command line reaches the edit in its own way.
    std::string_view sub_word;
};

namespace edit_kinds {
inline constexpr InputKind PDF[] = {InputKind::Pdf};
inline constexpr InputKind VIDEO[] = {InputKind::Video};
inline constexpr InputKind AUDIO[] = {InputKind::Audio};
// A video's sound is evened out with its picture copied.
inline constexpr InputKind VIDEO_AND_AUDIO[] = {InputKind::Video, InputKind::Audio};
inline constexpr InputKind PICTURE[] = {InputKind::Image};
inline constexpr InputKind ANY[] = {InputKind::Image, InputKind::Video, InputKind::Audio, InputKind::Pdf};
}  // namespace edit_kinds

inline constexpr std::size_t EDIT_COUNT = 31;

// In the order of the `Edit` alternatives.
inline constexpr std::array<CatalogEntry, EDIT_COUNT> EDIT_CATALOG{{
    {"pdf_pages", "Organize pages", edit_kinds::PDF, std::nullopt, false, "organize_pdf", ""},
    {"pdf_split", "Split into parts", edit_kinds::PDF, std::nullopt, false, "", ""},
    {"pdf_merge", "Merge", edit_kinds::PDF, std::nullopt, true, "merge_pdf", ""},
    {"pdf_redact", "Redact", edit_kinds::PDF, ToolKind::Ghostscript, false, "redact_pdf", "redact"},
    {"video_trim", "Trim", edit_kinds::VIDEO, ToolKind::FFmpeg, false, "trim_video", "trim"},
    {"video_crop", "Crop", edit_kinds::VIDEO, ToolKind::FFmpeg, false, "crop_video", "crop"},
    {"video_speed", "Change the speed", edit_kinds::VIDEO, ToolKind::FFmpeg, false, "speed", "speed"},
    {"video_split", "Split into clips", edit_kinds::VIDEO, ToolKind::FFmpeg, false, "split", "split"},
    {"video_frames", "Save frames", edit_kinds::VIDEO, ToolKind::FFmpeg, false, "frames", "frames"},
    {"video_join", "Join", edit_kinds::VIDEO, ToolKind::FFmpeg, true, "join", "join"},
    {"video_redact", "Redact", edit_kinds::VIDEO, ToolKind::FFmpeg, false, "redact_video", "redact"},
    {"video_resize", "Resize", edit_kinds::VIDEO, ToolKind::FFmpeg, false, "resize_video", "resize"},
    {"video_mute", "Remove the sound", edit_kinds::VIDEO, ToolKind::FFmpeg, false, "mute", "mute"},
    {"video_subtitles", "Draw subtitles", edit_kinds::VIDEO, ToolKind::FFmpeg, false, "subtitles", "subtitles"},
    {"audio_trim", "Trim", edit_kinds::AUDIO, ToolKind::FFmpeg, false, "trim_audio", "trim"},
    {"audio_normalize", "Even out the loudness", edit_kinds::VIDEO_AND_AUDIO, ToolKind::FFmpeg, false, "normalize", "normalize"},
    {"audio_bleep", "Bleep", edit_kinds::AUDIO, ToolKind::FFmpeg, false, "bleep", "bleep"},
    {"audio_channels", "Channels", edit_kinds::AUDIO, ToolKind::FFmpeg, false, "channels", "channels"},
    {"audio_visualize", "Sound to video", edit_kinds::AUDIO, ToolKind::FFmpeg, false, "visualizer", "visualize"},
    {"audio_fade", "Fade in and out", edit_kinds::AUDIO, ToolKind::FFmpeg, false, "fade", "fade"},
    {"audio_bitrate", "Change the bitrate", edit_kinds::AUDIO, ToolKind::FFmpeg, false, "bitrate", "bitrate"},
    {"image_crop", "Crop", edit_kinds::PICTURE, std::nullopt, false, "crop", "crop"},
    {"image_adjust", "Adjust the photo", edit_kinds::PICTURE, std::nullopt, false, "photo", "adjust"},
    {"image_frame", "Put on a background", edit_kinds::PICTURE, std::nullopt, false, "background", "frame"},
    {"image_collage", "Collage", edit_kinds::PICTURE, std::nullopt, true, "collage", "collage"},
    {"image_redact", "Redact", edit_kinds::PICTURE, std::nullopt, false, "redact", "redact"},
    {"image_annotate", "Annotate", edit_kinds::PICTURE, std::nullopt, false, "annotate", "annotate"},
    {"image_resize", "Resize", edit_kinds::PICTURE, std::nullopt, false, "resize", "resize"},
    {"metadata", "Change the metadata", edit_kinds::ANY, std::nullopt, false, "metadata", "change"},
    // Compress needs FFmpeg or Ghostscript only for some kinds; it checks that itself.
    {"compress", "Compress", edit_kinds::ANY, std::nullopt, false, "compress", ""},
    {"strip_metadata", "Remove the metadata", edit_kinds::ANY, std::nullopt, false, "", ""},
}};

// One edit with its parameters; the alternatives stand in catalogue order.
using Edit = std::variant<PdfPages, PdfSplit, PdfMerge, PdfRedact, VideoTrim, VideoCrop, VideoSpeed, VideoSplit,
                          VideoFrames, VideoJoin, VideoRedact, VideoResize, VideoMute, VideoSubtitles, AudioTrim,
                          AudioNormalize, AudioBleep, AudioChannels, AudioVisualize, AudioFade, AudioBitrate,
                          ImageCrop, ImageAdjust, ImageFrame, ImageCollage, ImageRedact, ImageAnnotate, ImageResize,
                          MetadataChange, Compress, StripMetadata>;

namespace edit_detail {

template <class T, class... Ts>
constexpr std::size_t count_of(const std::variant<Ts...>*) {
    return (std::size_t{std::is_same_v<T, Ts>} + ...);
}

template <class T, class... Ts>
constexpr std::size_t index_of(const std::variant<Ts...>*) {
    std::size_t index = 0;
    const bool found = ((std::is_same_v<T, Ts> || (++index, false)) || ...);
    return found ? index : sizeof...(Ts);
}

// The record's name in CamelCase ("ImageCrop") read as the edit's name in
// snake case ("image_crop"), or its first word alone ("MetadataChange",
// "metadata").
constexpr bool record_names_edit(std::string_view record, std::string_view edit) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < record.size(); ++i) {
        const char c = record[i];
        const bool upper = c >= 'A' && c <= 'Z';
        if (upper && i > 0) {
            if (at == edit.size()) return true;  // the first word alone
            if (edit[at++] != '_') return false;
        }
        if (at == edit.size() || edit[at++] != (upper ? char(c - 'A' + 'a') : c)) return false;
    }
    return at == edit.size();
}

template <std::size_t... I>
constexpr bool records_name_rows(std::index_sequence<I...>) {
    return (record_names_edit(std::variant_alternative_t<I, Edit>::record_name, EDIT_CATALOG[I].name) && ...);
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
static_assert(edit_detail::records_name_rows(std::make_index_sequence<EDIT_COUNT>{}),
              "the `Edit` alternatives stand in catalogue order and each record is named for its row");
static_assert(edit_detail::alternatives_distinct(std::make_index_sequence<EDIT_COUNT>{}),
              "each record is one alternative");
static_assert(edit_detail::names_distinct(), "each edit name is one row");

// The catalogue row of a parameter record, and the edit name it carries.
template <class R>
constexpr const CatalogEntry& catalog_entry_of() {
    constexpr std::size_t index = edit_detail::index_of<R>(static_cast<const Edit*>(nullptr));
    static_assert(index < EDIT_COUNT, "a record of an edit");
    return EDIT_CATALOG[index];
}
template <class R>
inline constexpr std::string_view edit_name_of = catalog_entry_of<R>().name;

// Whether R is the record of an edit whose catalogue row takes KINDS (one
// of the `edit_kinds` lists). The lists differ in what they hold, and
// comparing that, unlike their addresses, stays a constant expression in
// the sanitizer build.
template <class R>
constexpr bool is_edit_for(std::span<const InputKind> kinds) {
    constexpr std::size_t index = edit_detail::index_of<R>(static_cast<const Edit*>(nullptr));
    if constexpr (index < EDIT_COUNT) return std::ranges::equal(EDIT_CATALOG[index].kinds, kinds);
    else return false;
}

// The edit's catalogue row.
const CatalogEntry& catalog_entry(const Edit& edit);
std::string_view edit_name(const Edit& edit);
// The row of that name, compared byte for byte; none for an unknown name.
const CatalogEntry* find_catalog_entry(std::string_view name);
// The words a person types for the edit after `zentaruko-cli`: "audio
// normalize", "pdf pages", "strip", "metadata".
std::string edit_command_words(const CatalogEntry& row);
// The kinds of file it takes: "audio", "image, video, audio, pdf".
std::string edit_kinds_text(const CatalogEntry& row);

// An edit object: "edit" names the edit, the other members are its
// parameters. Only the form is checked (names, JSON types, presence); the
// message names the first fault.
std::expected<Edit, std::string> edit_from_json(nlohmann::json value);

}  // namespace zk
