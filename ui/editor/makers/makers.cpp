#include "ui/editor/makers/makers.hpp"

#include <array>

#include "ui/editor/annotate/annotate_editor.hpp"
#include "ui/editor/audio/bitrate_editor.hpp"
#include "ui/editor/audio/channels_editor.hpp"
#include "ui/editor/audio/fade_editor.hpp"
#include "ui/editor/audio/normalize_editor.hpp"
#include "ui/editor/audio/trim_audio_editor.hpp"
#include "ui/editor/audio/visualizer_editor.hpp"
#include "ui/editor/background/background_editor.hpp"
#include "ui/editor/bleep/bleep_editor.hpp"
#include "ui/editor/collage/collage_editor.hpp"
#include "ui/editor/compress/compress_editor.hpp"
#include "ui/editor/crop/crop_editor.hpp"
#include "ui/editor/crop_video/crop_video_editor.hpp"
#include "ui/editor/frames/frames_editor.hpp"
#include "ui/editor/join/join_editor.hpp"
#include "ui/editor/metadata/metadata_editor.hpp"
#include "ui/editor/organize/organize_editor.hpp"
#include "ui/editor/pdf_merge/merge_pdf_editor.hpp"
#include "ui/editor/photo/photo_editor.hpp"
#include "ui/editor/redact/redact_editor.hpp"
#include "ui/editor/redact_pdf/redact_pdf_editor.hpp"
#include "ui/editor/redact_video/redact_video_editor.hpp"
#include "ui/editor/resize/resize_editor.hpp"
#include "ui/editor/video/subtitles_editor.hpp"
#include "ui/editor/video/video_editors.hpp"

namespace zk {

namespace {
const std::array BUILT{
    BuiltEditor{"crop", make_crop_editor},
    BuiltEditor{"redact", make_redact_editor},
    BuiltEditor{"annotate", make_annotate_editor},
    BuiltEditor{"background", make_background_editor},
    BuiltEditor{"collage", make_collage_editor},
    BuiltEditor{"photo", make_photo_editor},
    BuiltEditor{"resize", make_resize_editor},
    BuiltEditor{"compress", &CompressEditor::make},
    BuiltEditor{"metadata", &MetadataEditor::make},
    BuiltEditor{"merge_pdf", &MergePdfEditor::make},
    BuiltEditor{"organize_pdf", &OrganizePdfEditor::make},
    BuiltEditor{"redact_pdf", &RedactPdfEditor::make},
    BuiltEditor{"normalize", make_normalize_editor},
    BuiltEditor{"channels", make_channels_editor},
    BuiltEditor{"fade", make_fade_editor},
    BuiltEditor{"bitrate", make_bitrate_editor},
    BuiltEditor{"crop_video", make_crop_video_editor},
    BuiltEditor{"join", make_join_editor},
    BuiltEditor{"frames", make_frames_editor},
    BuiltEditor{"redact_video", make_redact_video_editor},
    BuiltEditor{"subtitles", make_subtitles_editor},
    BuiltEditor{"trim_video", make_trim_video_editor},
    BuiltEditor{"speed", make_speed_editor},
    BuiltEditor{"split", make_split_editor},
    BuiltEditor{"resize_video", make_resize_video_editor},
    BuiltEditor{"mute", make_mute_editor},
    BuiltEditor{"bleep", make_bleep_editor},
    BuiltEditor{"trim_audio", make_trim_audio_editor},
    BuiltEditor{"visualizer", make_visualizer_editor},
};
}  // namespace

std::span<const BuiltEditor> built_editors() { return BUILT; }

void register_built_editors() {
    for (const BuiltEditor& row : BUILT) register_editor(row.id, row.make);
}

}  // namespace zk
