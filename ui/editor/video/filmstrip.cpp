#include "ui/editor/video/filmstrip.hpp"

#include <algorithm>
#include <cmath>

#include "ui/editor/video/video_editors.hpp"
#include "ui/editor/video/video_view.hpp"
#include "ui/editor/window/form_widgets.hpp"

namespace zk {

FilmstripLayout filmstrip_layout(MediaRect strip, std::span<const std::pair<std::uint32_t, std::uint32_t>> sizes,
                                 double playhead, double duration, Color fill) {
    FilmstripLayout out;
    out.span = {strip.left + FILMSTRIP_INSET, strip.top, strip.right - FILMSTRIP_INSET, strip.bottom};
    out.background.push_back(FillRect{strip, 6, fill});
    const float width = out.span.right - out.span.left;
    if (!sizes.empty() && width > 0) {
        const float slot = width / float(sizes.size());
        const float top = strip.top + FILMSTRIP_THUMB_TOP;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            ThumbnailPlacement t;
            const float left = out.span.left + float(i) * slot;
            t.rect = {left, top, left + slot, top + FILMSTRIP_THUMB_HEIGHT};
            const auto [pw, ph] = sizes[i];
            if (pw > 0 && ph > 0) {
                const float scale = std::max(slot / float(pw), FILMSTRIP_THUMB_HEIGHT / float(ph));
                const float du = slot / (float(pw) * scale) / 2, dv = FILMSTRIP_THUMB_HEIGHT / (float(ph) * scale) / 2;
                t.u0 = 0.5f - du, t.u1 = 0.5f + du, t.v0 = 0.5f - dv, t.v1 = 0.5f + dv;
            }
            out.thumbnails.push_back(t);
        }
    }
    const float x = time_to_x(out.span.left, out.span.right, playhead, duration);
    out.playhead.push_back(LineSegment{x, strip.top, x, strip.bottom, 2, WHITE});
    return out;
}

ImTextureID VideoTextures::frame(const VideoPreview& preview) {
    if (!preview.frame()) return nullptr;
    if (!frame_ || frame_serial_ != preview.frame_serial()) {
        set_texture_image(frame_, "video-frame", *preview.frame());
        frame_serial_ = preview.frame_serial();
    }
    return (*frame_)->id();
}

std::span<const TextureHandle> VideoTextures::thumbnails(const VideoPreview& preview) {
    const auto& pictures = preview.thumbnails();
    if (thumbnails_.size() != pictures.size()) {
        thumbnails_.clear();
        for (std::size_t i = 0; i < pictures.size(); ++i)
            thumbnails_.push_back(load_texture("video-thumbnail-" + std::to_string(i), pictures[i]));
    }
    return thumbnails_;
}

Filmstrip video_filmstrip(const VideoPreview& preview, VideoTextures& textures, Color fill) {
    const float width = ImGui::GetContentRegionAvail().x;
    Filmstrip strip;
    strip.response = sense_area("##filmstrip", ImVec2(width, FILMSTRIP_HEIGHT));
    const MediaRect box{strip.response.min.x, strip.response.min.y, strip.response.max.x, strip.response.max.y};
    const auto shown = textures.thumbnails(preview);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    for (const auto& t : shown) sizes.emplace_back(t->width(), t->height());
    const FilmstripLayout layout = filmstrip_layout(box, sizes, preview.position(), preview.duration(), fill);
    ImDrawList& list = *ImGui::GetWindowDrawList();
    paint_media_shapes(list, layout.background);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const ThumbnailPlacement& t = layout.thumbnails[i];
        if (void* id = shown[i]->id())
            list.AddImage(id, ImVec2(t.rect.left, t.rect.top), ImVec2(t.rect.right, t.rect.bottom),
                          ImVec2(t.u0, t.v0), ImVec2(t.u1, t.v1));
    }
    paint_media_shapes(list, layout.playhead);
    strip.span = layout.span;
    return strip;
}

const VideoPreview* video_editor_preview(const Editor& editor) {
    const auto* shows = dynamic_cast<const ShowsVideo*>(&editor);
    return shows ? &shows->shown_video() : nullptr;
}

void repaint_video(std::optional<double> seconds) {
    if (seconds) kit_repaint()(std::uint32_t(std::ceil(std::max(*seconds, 0.0) * 1000)));
}

std::optional<FrameArea> video_panel_top(VideoPreview& preview, VideoTextures& textures,
                                         const EditorContext& context, float reserve) {
    const float height = std::max(ImGui::GetContentRegionAvail().y - reserve, VIDEO_FRAME_LEAST);
    if (show_video_status(preview, context.palette, context.language, height)) return std::nullopt;
    return video_frame_area(preview, height, context.palette.surface, textures.frame(preview));
}

void muted_text(std::string_view text, const Palette& palette) {
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(palette.text_weak));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void begin_right_group(const char* id) {
    ImGui::SameLine();
    ImGui::PushID(id);
    const ImGuiID key = ImGui::GetID("##right-width");
    const float width = ImGui::GetStateStorage()->GetFloat(key, 0);
    const float avail = ImGui::GetContentRegionAvail().x;
    if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - width);
    ImGui::BeginGroup();
}

void end_right_group() {
    ImGui::EndGroup();
    ImGui::GetStateStorage()->SetFloat(ImGui::GetID("##right-width"), ImGui::GetItemRectSize().x);
    ImGui::PopID();
}

bool switch_with_label(bool& value, std::string_view label, bool enabled, const Palette& palette) {
    ImGui::BeginDisabled(!enabled);
    // The switch paints its own colours: a disabled one gets faded ones.
    Palette look = palette;
    if (!enabled)
        for (Color* c : {&look.accent, &look.text_weak, &look.text}) *c = scale_color(*c, 0.4f);
    const Response r = toggle_switch(value, look);
    const bool changed = r.changed;
    // The label on the switch's middle line.
    ImGui::SameLine();
    const float cy = (r.min.y + r.max.y) / 2;
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, cy - ImGui::GetTextLineHeight() / 2));
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::EndDisabled();
    return enabled && changed;
}

}  // namespace zk
