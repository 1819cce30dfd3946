/*
 * Lets the user rearrange the pages of one PDF as a grid of cards and hands the result to a job as
 * a text page list. Two workers feed it: one reads the page sizes, which the cards wait for, and
 * an optional one makes page pictures. ui() polls both, then draws the grid; card_grid() reports
 * at most one CardAction per call, which is applied once the grid is drawn. A drag spans frames
 * through the drag member and changes the order when a mouse button is released. The free
 * functions hold the list and grid arithmetic.
 */
#include "ui/editor/organize/organize_editor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "ui/editor/framework/job.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/canvas_draw.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/kit_state.hpp"

namespace zk {

namespace fs = std::filesystem;

std::vector<PageCard> initial_cards(std::size_t pages) {
    std::vector<PageCard> cards;
    for (std::size_t i = 0; i < pages; ++i) cards.push_back({i, 0});
    return cards;
}

// Pages are stored from 0 and written from 1, so cards {0, 0} and {1, 180} give "1,2@180". An
// empty list gives an empty string.
std::string page_list_text(const std::vector<PageCard>& cards) {
    std::string out;
    for (const auto& card : cards) {
        if (!out.empty()) out += ',';
        out += std::to_string(card.page + 1);
        if (card.turn != 0) out += fmt::format("@{}", card.turn);
    }
    return out;
}

// The last column needs no 14 point gap after it, so the gap is added to the width before
// dividing. A width of 642 gives 656 / 164 = 4 columns, and 641 gives 3. The result is at least 1,
// which the divisions by the column count rely on.
std::size_t grid_columns(float width) {
    return static_cast<std::size_t>(std::max(1.0f, std::floor((width + 14) / CELL_W)));
}

// Slots are the gaps between cards, so a row of c columns has c + 1 of them and rounding picks the
// nearest. With 4 columns, dx = 250 gives 257 / 164 = 1.57, which rounds to 2, the gap before the
// third card. Positions left of or above the grid count as column or row 0.
std::size_t drop_slot(float dx, float dy, std::size_t columns, std::size_t cards) {
    const float c = static_cast<float>(columns);
    const float col = std::round(std::min(c, std::max(0.0f, (dx + 7) / CELL_W)));
    const float row = std::max(0.0f, std::floor(dy / CELL_H));
    const std::size_t slot = static_cast<std::size_t>(row) * columns + static_cast<std::size_t>(col);
    return std::min(slot, cards);
}

// Slots are counted with the dragged card still in the list, so a slot after it moves down by one
// once the card is taken out. Card 1 dropped at slot 3 lands at place 2, card 3 dropped at slot 1
// lands at 1, and slots d and d + 1 both leave card d where it was.
std::size_t drop_place(std::size_t d, std::size_t t, std::size_t cards) {
    const std::size_t left = cards == 0 ? 0 : cards - 1;
    return std::min(left, d < t ? t - 1 : t);
}

void move_card(std::vector<PageCard>& cards, std::size_t d, std::size_t t) {
    if (d >= cards.size()) return;
    const std::size_t to = drop_place(d, t, cards.size());
    // Copied before the erase, which moves later cards into this place. The target was worked out
    // for the shortened list, so the erase has to come before the insert.
    const PageCard card = cards[d];
    cards.erase(cards.begin() + static_cast<std::ptrdiff_t>(d));
    cards.insert(cards.begin() + static_cast<std::ptrdiff_t>(to), card);
}

void apply_card_action(std::vector<PageCard>& cards, std::optional<std::size_t>& drag, const CardAction& action) {
    // A place past the end is ignored, because the iterator below would then point at no card.
    if (action.place >= cards.size()) return;
    const auto at = cards.begin() + static_cast<std::ptrdiff_t>(action.place);
    switch (action.kind) {
    // Quarter turns wrap round: 270 + 90 = 360 becomes 0, which keeps turn within the four values
    // the drawing code expects.
    case CardAction::Kind::Rotate: at->turn = (at->turn + 90) % 360; break;
    // The copy keeps the turn as well as the page and goes right after its source.
    case CardAction::Kind::Duplicate: cards.insert(at + 1, *at); break;
    case CardAction::Kind::Remove: cards.erase(at); break;
    // Starting a drag only remembers the place. The list stays as it is until card_grid() sees the
    // button released.
    case CardAction::Kind::Drag: drag = action.place; break;
    }
}

OrganizePdfEditor::OrganizePdfEditor(fs::path input_, std::optional<Receiver<PageSizesAnswer>> sizes,
                                     std::optional<Receiver<PagePicturesAnswer>> thumbs)
    : thumbnails_receiver(std::move(thumbs)), input(std::move(input_)) {
    pages.receiver = std::move(sizes);
    // Tests the member, since the parameter has been moved from. Without a receiver the state
    // stays Unavailable, which ui() tells the user about.
    if (thumbnails_receiver) thumbnails = Pending{};
}

std::unique_ptr<Editor> OrganizePdfEditor::make(const EditorStart& start) {
    const fs::path input = start.files.empty() ? fs::path() : start.files.front();
    std::optional<Receiver<PagePicturesAnswer>> thumbs;
    // Page pictures are requested only when a Ghostscript path is found. Without them the cards
    // show page numbers instead.
    if (tool_path(start.tools, ToolKind::Ghostscript)) thumbs = page_previews_worker(input, start.tools);
    return std::make_unique<OrganizePdfEditor>(input, page_sizes_worker(input), std::move(thumbs));
}

std::size_t OrganizePdfEditor::page_count() const { return pages.loaded() ? pages.loaded()->size() : 0; }

void OrganizePdfEditor::reset() {
    cards = initial_cards(page_count());
    same_width = false;
    // The remembered place refers to the old list, so a drag in progress ends here.
    drag.reset();
}

bool OrganizePdfEditor::poll() {
    bool waiting = poll_page_sizes(pages);
    // cards_ready lets the cards be filled only once. Later polls would otherwise discard the
    // user's changes, or bring the pages back after the last card was removed.
    if (!cards_ready && pages.loaded() && !pages.loaded()->empty()) {
        cards = initial_cards(page_count());
        cards_ready = true;
    }
    // Once textures exist there is nothing more to collect, so the receiver is no longer asked.
    if (textures.empty() && thumbnails_receiver) {
        std::optional<PagePicturesAnswer> answer;
        if (take_answer(thumbnails_receiver, answer) == Receive::Empty) waiting = true;
        // The outer optional says whether an answer has arrived, the inner value whether it
        // succeeded. Pictures and error text are both moved out of it.
        if (answer && *answer) thumbnails = std::move(**answer);
        else if (answer) thumbnails = Failed{std::move(answer->error())};
    }
    return waiting;
}

BuiltJob OrganizePdfEditor::build_job(const EditorContext& context) const {
    PdfPages edit;
    edit.pages = page_list_text(cards);
    edit.same_width = same_width;
    return submit_job(context, Edit{edit}, {input}, ToolInventory{});
}

namespace {
// The glyphs also tell the buttons apart in card_grid(), so the three values must differ.
constexpr IconGlyph GLYPH_ROTATE = 9;
constexpr IconGlyph GLYPH_DUPLICATE = 27;
constexpr IconGlyph GLYPH_REMOVE = 39;

ImU32 col(Color c) { return toolkit_color(c); }

// Alpha is halved along with the colours, so a dragged card looks faded: a channel of 255 becomes
// 127.
Color halved(Color c) {
    return Color{std::uint8_t(c.r / 2), std::uint8_t(c.g / 2), std::uint8_t(c.b / 2), std::uint8_t(c.a / 2)};
}

// A round button over a card. It is sensed before the card itself, since
// the first item under the pointer takes the click, and drawn after it.
struct CardButton {
    IconGlyph glyph = 0;
    std::string_view tip;
    ImVec2 centre;
    Response response;
};

CardButton sense_card_button(const char* id, IconGlyph glyph, std::string_view tip, ImVec2 centre) {
    // The cursor goes to the top-left corner of a 28 point square around the centre, which
    // encloses the circle of radius 14 drawn later.
    ImGui::SetCursorScreenPos(ImVec2(centre.x - 14, centre.y - 14));
    return CardButton{glyph, tip, centre, sense_area(id, ImVec2(28, 28))};
}

void draw_card_button(const CardButton& button) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    // The button darkens under the pointer. The grey is scaled by the same 230 / 255 as the alpha,
    // so 72 is stored as 64 and 36 as 32.
    const std::uint8_t grey = button.response.hovered ? 36 : 72;
    const float a = 230.0f / 255.0f;
    dl.AddCircleFilled(button.centre, 14,
                       col(Color{std::uint8_t(grey * a), std::uint8_t(grey * a), std::uint8_t(grey * a), 230}));
    paint_icon(dl, button.glyph, button.centre.x, button.centre.y, 15, WHITE);
    if (button.response.hovered)
        ImGui::SetTooltip("%.*s", static_cast<int>(button.tip.size()), button.tip.data());
}
}  // namespace

void OrganizePdfEditor::card_grid(const EditorContext& context, std::optional<CardAction>& action) {
    const Palette& palette = context.palette;
    const Language lang = context.language;
    const float width = ImGui::GetContentRegionAvail().x;
    const std::size_t c = grid_columns(width);
    // Rounds up, so 9 cards in 4 columns take 3 rows. An empty list still takes one row.
    const std::size_t rows = std::max<std::size_t>(1, (cards.size() + c - 1) / c);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const std::vector<PageSize>* sizes = pages.loaded();
    for (std::size_t k = 0; k < cards.size(); ++k) {
        const PageCard& card = cards[k];
        const ImVec2 a(origin.x + static_cast<float>(k % c) * CELL_W, origin.y + static_cast<float>(k / c) * CELL_H);
        const ImVec2 b(a.x + CARD_W, a.y + CARD_H);
        // Widget names repeat on every card, so the place tells them apart. The page number could
        // not, as a duplicated page has several cards.
        ImGui::PushID(static_cast<int>(k));
        const bool dragged = drag && *drag == k;
        // Remove and Duplicate show while the pointer is over the card.
        const bool over = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                          ImGui::IsMouseHoveringRect(a, b);
        std::vector<CardButton> buttons;
        if (!dragged) {
            buttons.push_back(sense_card_button("rotate", GLYPH_ROTATE, ui_text(lang, 243), ImVec2(b.x - 22, a.y + 22)));
            if (over) {
                buttons.push_back(
                    sense_card_button("remove", GLYPH_REMOVE, ui_text(lang, 245), ImVec2(b.x - 22, b.y - 22)));
                buttons.push_back(
                    sense_card_button("duplicate", GLYPH_DUPLICATE, ui_text(lang, 244), ImVec2(b.x - 56, b.y - 22)));
            }
        }
        ImGui::SetCursorScreenPos(a);
        ImGui::InvisibleButton("page-card", ImVec2(CARD_W, CARD_H));
        const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        // The pointer must travel 4 pixels with the button held before a press counts as a drag,
        // so a slightly unsteady click moves nothing.
        const bool drag_started = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 4);
        if (dragged) {
            dl.AddRectFilled(a, b, col(halved(palette.surface)), 12);
        } else {
            dl.AddRectFilled(a, b, col(palette.surface), 12);
            dl.AddRect(a, b, col(palette.line), 12, 0, 1);
        }
        // The page shape, turned with the card.
        float pw = 612, ph = 792;
        // A page with no known size keeps the 612 by 792 shape set above.
        if (sizes && card.page < sizes->size()) {
            pw = (*sizes)[card.page].width;
            ph = (*sizes)[card.page].height;
        }
        if (card.turn == 90 || card.turn == 270) std::swap(pw, ph);
        const float aw = CARD_W - 24, ah = CARD_H - 28;
        // The tighter side decides the scale. In the 126 by 162 area a 612 by 792 page gets
        // min(0.2059, 0.2045) and is drawn about 125 by 162, then centred. The lower bound of 1
        // avoids dividing by a zero side.
        const float s = std::min(aw / std::max(pw, 1.0f), ah / std::max(ph, 1.0f));
        const ImVec2 pa(a.x + 12 + (aw - pw * s) / 2, a.y + 14 + (ah - ph * s) / 2);
        const ImVec2 pb(pa.x + pw * s, pa.y + ph * s);
        dl.AddRectFilled(pa, pb, col(WHITE), 2);
        if (card.page < textures.size()) {
            const ImVec2 corners[4] = {pa, ImVec2(pb.x, pa.y), pb, ImVec2(pa.x, pb.y)};
            // At 90 degrees the shift is 1, so the picture's top-left corner lands on the shape's
            // top-right one, a clockwise turn.
            const std::size_t shift = card.turn / 90;
            // Picture corner i goes to shape corner i + shift.
            const ImVec2 uv[4] = {ImVec2(0, 0), ImVec2(1, 0), ImVec2(1, 1), ImVec2(0, 1)};
            ImVec2 q[4];
            for (std::size_t i = 0; i < 4; ++i) q[i] = corners[(i + shift) % 4];
            dl.AddImageQuad(textures[card.page]->id(), q[0], q[1], q[2], q[3], uv[0], uv[1], uv[2], uv[3]);
        } else {
            paint_centered_text(dl, (pa.x + pb.x) / 2, (pa.y + pb.y) / 2, std::to_string(card.page + 1),
                                {FontFamily::Proportional, 28}, Color{150, 150, 150, 255});
        }
        dl.AddRect(pa, pb, col(palette.line), 2, 0, 1);
        // The badge shows the place in the new order, while the number on a card without a picture
        // is the page in the input.
        const ImVec2 badge(a.x + 22, a.y + 22);
        dl.AddCircleFilled(badge, 14, col(palette.accent));
        paint_centered_text(dl, badge.x, badge.y, std::to_string(k + 1), {FontFamily::Proportional, 13},
                            palette.on_accent);
        bool rotate = false, duplicate = false, remove = false;
        for (const CardButton& button : buttons) {
            draw_card_button(button);
            const bool clicked = button.response.clicked;
            if (button.glyph == GLYPH_ROTATE) rotate = clicked;
            else if (button.glyph == GLYPH_REMOVE) remove = clicked;
            else duplicate = clicked;
        }
        // The first action found is kept. It is only recorded here, because inserting or erasing
        // cards inside the loop would shift the places still to be drawn.
        if (!action) {
            if (duplicate) action = CardAction{CardAction::Kind::Duplicate, k};
            else if (remove) action = CardAction{CardAction::Kind::Remove, k};
            else if (rotate) action = CardAction{CardAction::Kind::Rotate, k};
            else if (drag_started && !drag) action = CardAction{CardAction::Kind::Drag, k};
        }
        if (hovered && !drag) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::PopID();
    }
    // The cards were placed by absolute position, so the whole grid is claimed as one item to give
    // the child window its scroll height.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, static_cast<float>(rows) * CELL_H));

    if (!drag) return;
    const ImGuiIO& io = ImGui::GetIO();
    // With no usable pointer position the drag is dropped and the order stays unchanged.
    if (!ImGui::IsMousePosValid(&io.MousePos)) {
        drag.reset();
        return;
    }
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    const float dx = io.MousePos.x - origin.x, dy = io.MousePos.y - origin.y;
    const std::size_t t = drop_slot(dx, dy, c, cards.size());
    // The same slot as t but without the cap, to tell whether the pointer is past the last card.
    // With 4 cards in 4 columns, slot 4 would put the marker at the start of an empty second row,
    // so it is drawn to the right of card 3 instead.
    const std::size_t slot = static_cast<std::size_t>(std::max(0.0f, std::floor(dy / CELL_H))) * c +
                             static_cast<std::size_t>(std::round(std::min(float(c), std::max(0.0f, (dx + 7) / CELL_W))));
    float mx = 0, my = 0;
    if (slot >= cards.size()) {
        const std::size_t last = cards.empty() ? 0 : cards.size() - 1;
        mx = origin.x + static_cast<float>(last % c) * CELL_W + CARD_W + 7;
        my = origin.y + static_cast<float>(last / c) * CELL_H;
    } else {
        mx = origin.x + static_cast<float>(t % c) * CELL_W - 7;
        my = origin.y + static_cast<float>(t / c) * CELL_H;
    }
    dl.AddLine(ImVec2(mx, my), ImVec2(mx, my + CARD_H), col(palette.accent), 3);
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) || ImGui::IsMouseReleased(ImGuiMouseButton_Right) ||
        ImGui::IsMouseReleased(ImGuiMouseButton_Middle)) {
        // t still counts the dragged card, which move_card() allows for.
        move_card(cards, *drag, t);
        drag.reset();
    }
}

void OrganizePdfEditor::ui(const EditorContext& context) {
    const Palette& palette = context.palette;
    const Language lang = context.language;
    if (poll())
        if (KitState* kit = kit_state()) repaint_after(*kit, 0.05);
    // Until the sizes are loaded, or if reading them failed, the message takes the place of the
    // whole form.
    if (auto status = page_sizes_status(pages, lang)) {
        message_panel(palette.text_weak, palette.surface, *status, 300);
        return;
    }
    // Runs once, in the first frame after the pictures arrive. Texture j belongs to input page j,
    // which is why cards look it up by page and not by place.
    if (textures.empty())
        if (const auto* pictures = std::get_if<std::vector<Picture>>(&thumbnails))
            for (std::size_t j = 0; j < pictures->size(); ++j)
                textures.push_back(load_texture(fmt::format("page{}", j), (*pictures)[j]));

    // Top bar.
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, col(palette.text_weak));
    ImGui::TextUnformatted(ui_text_n(lang, 238, cards.size()).c_str());
    ImGui::PopStyleColor();
    const std::string reset_label(ui_text(lang, 241));
    // The label plus the padding on both sides, worked out before the button is drawn so that it
    // and the note can be aligned to the right edge.
    const float button_w = ImGui::CalcTextSize(reset_label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    const float right = ImGui::GetWindowContentRegionMax().x;
    std::string note;
    if (std::holds_alternative<Pending>(thumbnails)) note = "…";
    else if (std::holds_alternative<Unavailable>(thumbnails)) note = std::string(ui_text(lang, 242));
    if (!note.empty()) {
        ImGui::SameLine();
        const float nw = ImGui::CalcTextSize(note.c_str()).x;
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - button_w - 8 - nw));
        ImGui::PushStyleColor(ImGuiCol_Text, col(palette.text_weak));
        ImGui::TextUnformatted(note.c_str());
        ImGui::PopStyleColor();
    }
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - button_w));
    ImGui::BeginDisabled(!order_changed());
    // Restores only the cards; same_width keeps its value, unlike in reset().
    if (ImGui::Button(reset_label.c_str())) cards = initial_cards(page_count());
    ImGui::EndDisabled();
    ImGui::Dummy(ImVec2(0, 4));

    // Keeps 130 points for the switch and hint below: 600 available gives a grid of 470, while 300
    // gives the minimum of 200.
    const float height = std::max(200.0f, ImGui::GetContentRegionAvail().y - 130);
    std::optional<CardAction> action;
    ImGui::BeginChild("page-grid", ImVec2(0, height), false);
    card_grid(context, action);
    ImGui::EndChild();
    if (action) apply_card_action(cards, drag, *action);

    ImGui::Separator();
    toggle_switch(same_width, palette);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(std::string(ui_text(lang, 246)).c_str());
    ImGui::PushStyleColor(ImGuiCol_Text, col(palette.text_weak));
    const std::string_view hint = ui_text(lang, 247);
    ImGui::TextWrapped("%.*s", static_cast<int>(hint.size()), hint.data());
    ImGui::PopStyleColor();
}

}  // namespace zk
