#include "ui/kit/social_presets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace zk {
namespace {

constexpr float CHIP = 30;
constexpr float CHIP_RADIUS = 9;
constexpr float GAP = 8;
constexpr FontId CARD_NAME{FontFamily::Bold, 13};
constexpr FontId CARD_SIZE{FontFamily::Proportional, 11.5f};
constexpr FontId MARK{FontFamily::Bold, 14};

ImVec2 im(Vec2 v) { return {v.x, v.y}; }

void tooltip(std::string_view text) {
    const std::string s(text);
    ImGui::SetTooltip("%s", s.c_str());
}

// A soft shadow under a chosen chip: rounded layers fading outward.
void chip_shadow(ImDrawList& dl, const CanvasRect& sq, Color shadow) {
    constexpr int LAYERS = 4;
    for (int k = LAYERS; k >= 1; --k) {
        const float grow = 8.0f * float(k) / LAYERS / 2;
        const Color layer = mix_colors({0, 0, 0, 0}, shadow, 1.0f / LAYERS);
        dl.AddRectFilled(ImVec2(sq.left - grow, sq.top + 2 - grow), ImVec2(sq.right + grow, sq.bottom + 2 + grow),
                         toolkit_color(layer), CHIP_RADIUS + grow);
    }
}

// The gradient as a fan from the centre, each vertex coloured where it lies.
void gradient_fill(ImDrawList& dl, const CanvasRect& sq) {
    const std::vector<Vec2> outline = chip_outline(sq, CHIP_RADIUS);
    const Vec2 centre{(sq.left + sq.right) / 2, (sq.top + sq.bottom) / 2};
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    const int n = int(outline.size());
    dl.PrimReserve(n * 3, n + 1);
    const ImDrawIdx base = ImDrawIdx(dl._VtxCurrentIdx);
    dl.PrimWriteVtx(im(centre), uv, toolkit_color(gradient_color_at(sq, INSTAGRAM_GRADIENT, centre)));
    for (const Vec2 p : outline) dl.PrimWriteVtx(im(p), uv, toolkit_color(gradient_color_at(sq, INSTAGRAM_GRADIENT, p)));
    for (int i = 0; i < n; ++i) {
        dl.PrimWriteIdx(base);
        dl.PrimWriteIdx(ImDrawIdx(base + 1 + i));
        dl.PrimWriteIdx(ImDrawIdx(base + 1 + (i + 1) % n));
    }
}

bool platform_chip(SocialPlatform platform, bool selected, const Palette& palette) {
    ImGui::PushID(int(platform));
    const Response r = sense_area("##chip", ImVec2(CHIP, CHIP));
    ImGui::PopID();
    const float hover = animate_bool(r.id, r.hovered, 0.1f);
    const ChipLook look = chip_look(platform, selected, hover, palette);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const float lift = selected ? 1 : 0;
    const CanvasRect sq{r.min.x, r.min.y - lift, r.max.x, r.max.y - lift};
    if (selected) chip_shadow(dl, sq, palette.dark ? Color{0, 0, 0, 110} : Color{0, 0, 0, 50});
    if (look.gradient)
        gradient_fill(dl, sq);
    else
        dl.AddRectFilled(ImVec2(sq.left, sq.top), ImVec2(sq.right, sq.bottom), toolkit_color(look.fill), CHIP_RADIUS);
    if (!selected)
        dl.AddRect(ImVec2(sq.left + 0.5f, sq.top + 0.5f), ImVec2(sq.right - 0.5f, sq.bottom - 0.5f),
                   toolkit_color(palette.tint_strong), CHIP_RADIUS, 0, 1);
    paint_centered_text(dl, (sq.left + sq.right) / 2, (sq.top + sq.bottom) / 2, platform_letter(platform), MARK,
                        look.mark);
    if (r.hovered) tooltip(platform_name(platform));
    return r.clicked;
}

struct Card {
    std::size_t index;
    std::string name, size;
    Size2 name_extent, size_extent;
    float width;
    ImVec2 at;
};

void paint_wrapped(ImDrawList& dl, ImVec2 at, std::string_view text, FontId font_id, Color color, float wrap) {
    ImFont* font = font_for(ImGui::GetCurrentContext(), font_id);
    if (!font) font = ImGui::GetFont();
    dl.AddText(font, font_id.size, at, toolkit_color(color), text.data(), text.data() + text.size(), wrap);
}

std::optional<std::size_t> preset_cards(const Palette& palette, Language language, SocialPlatform platform,
                                        std::optional<std::size_t> current, const std::optional<ShownTexture>& picture) {
    ImGuiContext* gui = ImGui::GetCurrentContext();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float avail = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const float inner = std::max(1.0f, avail - 24);
    const float wrap = std::max(inner - 54, 40.0f);

    std::vector<Card> cards;
    float text_height = 22;
    for (const SocialPreset& p : presets_of(platform)) {
        Card c{preset_index(p), std::string(ui_text(language, p.name)), preset_size_text(p), {}, {}, 0, {}};
        c.name_extent = measure_text(gui, c.name, CARD_NAME, wrap);
        c.size_extent = measure_text(gui, c.size, CARD_SIZE, wrap);
        c.width = std::ceil(std::max(c.name_extent.width, c.size_extent.width) + 54);
        text_height = std::max(text_height, c.name_extent.height + c.size_extent.height);
        cards.push_back(std::move(c));
    }
    const float card_height = std::ceil(text_height + 12);
    // Cards flow left to right and wrap.
    float x = start.x + 12, y = start.y + 12;
    for (std::size_t k = 0; k < cards.size(); ++k) {
        if (k > 0 && x + cards[k].width > start.x + 12 + inner) {
            x = start.x + 12;
            y += card_height + GAP;
        }
        cards[k].at = ImVec2(x, y);
        x += cards[k].width + GAP;
    }
    const float frame_height = (y + card_height + 12) - start.y;
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(start, ImVec2(start.x + avail, start.y + frame_height), toolkit_color(palette.surface), 8);
    dl.AddRect(ImVec2(start.x + 0.5f, start.y + 0.5f), ImVec2(start.x + avail - 0.5f, start.y + frame_height - 0.5f),
               toolkit_color(palette.tint_strong), 8, 0, 1);

    std::optional<std::size_t> picked;
    for (const Card& c : cards) {
        const bool chosen = current == c.index;
        const SocialPreset& p = SOCIAL_PRESETS[c.index];
        ImGui::SetCursorScreenPos(c.at);
        ImGui::PushID(int(c.index));
        const Response r = sense_area("##card", ImVec2(c.width, card_height));
        ImGui::PopID();
        if (r.clicked) picked = c.index;
        const ImVec2 a = r.min, b = r.max;
        const float cy = (a.y + b.y) / 2;
        dl.AddRectFilled(a, b, toolkit_color(chosen ? mix_colors({0, 0, 0, 0}, palette.accent, 0.18f) : palette.window), 9);
        dl.AddRect(ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f),
                   toolkit_color(chosen ? palette.accent : palette.tint_strong), 9, 0, 1);

        const ThumbSize thumb = preset_thumb_size(p.ratio());
        const ImVec2 t0(a.x + 8 + (30 - thumb.width) / 2, cy - thumb.height / 2);
        const ImVec2 t1(t0.x + thumb.width, t0.y + thumb.height);
        if (picture && picture->id) {
            const CanvasRect uv = preset_thumb_uv(p.ratio(), picture->width, picture->height);
            dl.AddImageRounded(picture->id, t0, t1, ImVec2(uv.left, uv.top), ImVec2(uv.right, uv.bottom),
                               IM_COL32_WHITE, 2);
        } else {
            dl.AddRectFilled(t0, t1, toolkit_color(palette.control), 2);
        }
        dl.AddRect(t0, t1, toolkit_color(chosen ? palette.accent : palette.text_weak), 2, 0, 1);

        const float texts = c.name_extent.height + c.size_extent.height;
        const float tx = a.x + 46, ty = cy - texts / 2;
        paint_wrapped(dl, ImVec2(tx, ty), c.name, CARD_NAME, palette.text, wrap);
        paint_wrapped(dl, ImVec2(tx, ty + c.name_extent.height), c.size, CARD_SIZE, palette.text_weak, wrap);
    }
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(avail, frame_height));
    return picked;
}

}  // namespace

std::optional<std::size_t> social_presets_section(const Palette& palette, Language language,
                                                  std::optional<SocialPlatform>& chosen,
                                                  std::optional<std::size_t> current,
                                                  const std::optional<ShownTexture>& picture) {
    std::optional<std::size_t> picked;
    ImGui::PushID("social-presets");
    for (std::size_t k = 0; k < SOCIAL_PLATFORM_COUNT; ++k) {
        if (k > 0) ImGui::SameLine(0, GAP);
        const SocialPlatform platform = SOCIAL_PLATFORMS[k];
        if (platform_chip(platform, chosen == platform, palette)) picked = choose_platform(chosen, platform);
    }
    if (chosen) {
        // 6 points below the chips' row, whatever the item spacing.
        const ImVec2 below = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(below.x, below.y - ImGui::GetStyle().ItemSpacing.y + 6));
        // A chip picked this frame already marks its first card.
        if (const auto card = preset_cards(palette, language, *chosen, picked ? picked : current, picture)) picked = card;
    }
    ImGui::PopID();
    return picked;
}

}  // namespace zk
