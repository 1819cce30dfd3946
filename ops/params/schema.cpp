#include "ops/params/schema.hpp"

#include <array>
#include <utility>

#include "ops/params/annotate_params.hpp"
#include "ops/params/any_file_params.hpp"
#include "ops/params/audio_params.hpp"
#include "ops/params/image_params.hpp"
#include "ops/params/pdf_params.hpp"
#include "ops/params/video_params.hpp"

namespace zk {

namespace {

bool names_null(const nlohmann::json& type) {
    if (type.is_string()) return type == "null";
    if (type.is_array()) {
        for (const auto& t : type) {
            if (t == "null") return true;
        }
    }
    return false;
}

struct EditSchema {
    std::string_view name;
    nlohmann::json (*make)();
};

template <ParamRecord R>
nlohmann::json document_of() {
    return SchemaGen::document<R>();
}

constexpr std::array<EditSchema, 31> edit_schemas{{
    {"pdf_pages", &document_of<PdfPages>},
    {"pdf_split", &document_of<PdfSplit>},
    {"pdf_merge", &document_of<PdfMerge>},
    {"pdf_redact", &document_of<PdfRedact>},
    {"video_trim", &document_of<VideoTrim>},
    {"video_crop", &document_of<VideoCrop>},
    {"video_speed", &document_of<VideoSpeed>},
    {"video_split", &document_of<VideoSplit>},
    {"video_frames", &document_of<VideoFrames>},
    {"video_join", &document_of<VideoJoin>},
    {"video_redact", &document_of<VideoRedact>},
    {"video_resize", &document_of<VideoResize>},
    {"video_mute", &document_of<VideoMute>},
    {"video_subtitles", &document_of<VideoSubtitles>},
    {"audio_trim", &document_of<AudioTrim>},
    {"audio_normalize", &document_of<AudioNormalize>},
    {"audio_bleep", &document_of<AudioBleep>},
    {"audio_channels", &document_of<AudioChannels>},
    {"audio_visualize", &document_of<AudioVisualize>},
    {"audio_fade", &document_of<AudioFade>},
    {"audio_bitrate", &document_of<AudioBitrate>},
    {"image_crop", &document_of<ImageCrop>},
    {"image_adjust", &document_of<ImageAdjust>},
    {"image_frame", &document_of<ImageFrame>},
    {"image_collage", &document_of<ImageCollage>},
    {"image_redact", &document_of<ImageRedact>},
    {"image_annotate", &document_of<ImageAnnotate>},
    {"image_resize", &document_of<ImageResize>},
    {"metadata", &document_of<MetadataChange>},
    {"compress", &document_of<Compress>},
    {"strip_metadata", &document_of<StripMetadata>},
}};

}  // namespace

std::optional<nlohmann::json> schema_for_edit(std::string_view name) {
    for (const auto& e : edit_schemas) {
        if (e.name == name) return e.make();
    }
    return std::nullopt;
}

nlohmann::json allow_null(nlohmann::json schema) {
    if (!schema.is_object()) return schema;
    if (auto any = schema.find("anyOf"); any != schema.end() && any->is_array()) {
        for (const auto& s : *any) {
            if (s.is_object() && s.contains("type") && names_null(s["type"])) return schema;
        }
    }
    for (const char* key : {"if", "allOf", "anyOf", "oneOf", "$ref"}) {
        if (schema.contains(key)) {
            return {{"anyOf", nlohmann::json::array({std::move(schema), {{"type", "null"}}})}};
        }
    }
    if (auto type = schema.find("type"); type != schema.end()) {
        if (type->is_string() && *type != "null") {
            *type = nlohmann::json::array({*type, "null"});
        } else if (type->is_array() && !names_null(*type)) {
            type->push_back("null");
        }
    }
    return schema;
}

}  // namespace zk
