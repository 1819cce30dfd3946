/*
 * Shows one PDF page at a time, lets rectangles be drawn on it and builds a single edit from the
 * areas of all pages. Page sizes come first from a worker, and until they are known `ui` shows a
 * status and returns before touching the per-page lists. After that `fit_lists` gives each page
 * its own area and outline list, and `poll_preview` asks for a page's picture the first time that
 * page is shown. Areas stay in page units and are scaled only for drawing, so the job can take
 * them as they are.
 */
#include "ui/editor/redact_pdf/redact_pdf_editor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "ui/editor/framework/job.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/canvas_draw.hpp"
#include "ui/kit/kit_state.hpp"

namespace zk {

namespace fs = std::filesystem;

// Alpha is left out, so the red cover becomes "#ef4444".
std::string cover_color_text(Color color) { return fmt::format("#{:02x}{:02x}{:02x}", color.r, color.g, color.b); }

RedactPdfEditor::RedactPdfEditor(fs::path input_, ToolInventory tools_, std::optional<Receiver<PageSizesAnswer>> sizes,
                                 RenderFn render)
    : input(std::move(input_)), tools(std::move(tools_)), render_(std::move(render)) {
    pages.receiver = std::move(sizes);
}

std::unique_ptr<Editor> RedactPdfEditor::make(const EditorStart& start) {
    // A start without files gives an empty path instead of reading a first element that is not
    // there.
    const fs::path input = start.files.empty() ? fs::path() : start.files.front();
    ToolInventory tools = start.tools;
    // The render function captures its own copies of path and tools, because the editor calls it
    // long after `make` has returned.
    return std::make_unique<RedactPdfEditor>(input, tools, page_sizes_worker(input),
                                             [input, tools](std::size_t page) {
                                                 return page_render_worker(input, page, tools);
                                             });
}

bool RedactPdfEditor::ready() const {
    if (page_count() == 0) return false;
    return std::ranges::any_of(areas, [](const auto& list) { return !list.empty(); });
}

// Empties each page's list but keeps one list per page; the page shown and the pictures already
// rendered stay.
void RedactPdfEditor::reset() {
    for (auto& list : areas) list.clear();
    for (auto& list : outlines) list.clear();
    selection.reset();
    color = Color{0, 0, 0, 255};
}

// Resizing to the same count changes nothing, so calling this every frame keeps the drawn areas.
// It must run before a list is indexed by page.
void RedactPdfEditor::fit_lists() {
    areas.resize(page_count());
    outlines.resize(page_count());
}

void RedactPdfEditor::autoapply_prepare() {
    if (page_count() == 0 || ready()) return;
    fit_lists();
    // Index 0 exists because the page count is not zero and the lists were just fitted. The sample
    // covers 200 x 80 page units.
    areas[0].push_back({40, 40, 240, 120});
    outlines[0].push_back({});
}

// Returns true while the page's answer is still to come, which tells `ui` to keep asking for
// frames.
bool RedactPdfEditor::poll_preview(std::size_t index) {
    auto [it, fresh] = previews.try_emplace(index);
    PagePreview& preview = it->second;
    // `fresh` is true only when the page's entry was just made, so each page is requested once.
    // Coming back to it reuses the stored picture or failure, and an empty render function
    // requests nothing.
    if (fresh && render_) preview.request = render_(index);
    std::optional<PagePictureAnswer> answer;
    const Receive got = take_answer(preview.request, answer);
    // The outer level says whether an answer came at all, the inner one whether it holds a picture
    // or an error.
    if (answer && *answer) preview.state = std::move(**answer);
    else if (answer) preview.state = PagePreview::Failed{std::move(answer->error())};
    return got == Receive::Empty;
}

void RedactPdfEditor::go_to_page(std::size_t to) {
    // The index is unsigned, so a step back from page 0 wraps to a huge number and is refused here
    // too.
    if (to >= page_count()) return;
    page = to;
    // The selection is an index into one page's list and means nothing on another page.
    selection.reset();
}

std::vector<PageArea> RedactPdfEditor::page_areas() const {
    std::vector<PageArea> out;
    for (std::size_t p = 0; p < areas.size(); ++p)
        for (const CanvasRect& r : areas[p]) {
            PageArea a;
            // Page numbers in the job count from 1. An area from 40, 40 to 240, 120 on the first
            // page becomes pages "1", x 40, y 40, w 200, h 80.
            a.pages = std::to_string(p + 1);
            a.x = r.left;
            a.y = r.top;
            a.w = static_cast<double>(r.right) - r.left;
            a.h = static_cast<double>(r.bottom) - r.top;
            out.push_back(std::move(a));
        }
    return out;
}

BuiltJob RedactPdfEditor::build_job(const EditorContext& context) const {
    std::vector<PageArea> list = page_areas();
    if (list.empty()) return std::unexpected(std::string(ui_text(context.language, 47)));
    PdfRedact edit;
    edit.areas = std::move(list);
    edit.color = cover_color_text(color);
    return submit_job(context, Edit{edit}, {input}, tools);
}

namespace {
constexpr IconGlyph GLYPH_PREVIOUS = 36;
constexpr IconGlyph GLYPH_NEXT = 37;
constexpr std::array<Color, 3> COVERS{Color{0, 0, 0, 255}, Color{255, 255, 255, 255}, Color{0xef, 0x44, 0x44, 255}};
}  // namespace

void RedactPdfEditor::ui(const EditorContext& context) {
    const Palette& palette = context.palette;
    const Language lang = context.language;
    bool waiting = poll_page_sizes(pages);
    // Keeps 170 for the rows below the page: 690 available gives 520, while 300 gives the floor of
    // 200.
    const float h = std::max(200.0f, ImGui::GetContentRegionAvail().y - 170);
    auto repaint = [&] {
        // Workers answer between frames, so without this request an answer could sit unseen until
        // the next input.
        if (KitState* kit = kit_state()) repaint_after(*kit, 0.05);
    };
    if (auto status = page_sizes_status(pages, lang)) {
        if (waiting) repaint();
        message_panel(palette.text_weak, palette.surface, *status, h);
        return;
    }
    const std::size_t n = page_count();
    if (n == 0) return;
    fit_lists();
    // Keeps the index inside the lists just fitted; `n` is not zero here, so `n - 1` cannot wrap.
    page = std::min(page, n - 1);
    if (poll_preview(page)) waiting = true;
    if (waiting) repaint();
    // `poll_preview` has already made this entry, so the lookup adds nothing.
    PagePreview& preview = previews[page];
    if (const auto* failed = std::get_if<PagePreview::Failed>(&preview.state)) {
        message_panel(palette.text_weak, palette.surface, fmt::format("{}\n{}", ui_text(lang, 27), failed->message),
                      h);
    } else if (const auto* picture = std::get_if<Picture>(&preview.state)) {
        // The texture is made once and stays with the page's entry, so turning back to the page
        // does not upload it again.
        if (!preview.texture) set_texture_image(preview.texture, fmt::format("page-{}", page), *picture);
        // The scale comes from the page's own size, not the rendered picture's pixels, which keeps
        // areas in page units at any render size.
        const PageSize& size = (*pages.loaded())[page];
        const PreviewPlacement placed = show_preview_image(**preview.texture, size.width, size.height, h, palette.surface);
        ImDrawList& dl = *ImGui::GetWindowDrawList();
        // Covers are painted over the image rather than into it, so a new colour needs no new
        // texture. With the image at x 100 and scale 1.5, a left edge of 40 is drawn at 160. They
        // go in before the canvas so that its marks lie on top.
        for (const CanvasRect& r : areas[page])
            dl.AddRectFilled(ImVec2(placed.min.x + r.left * placed.scale, placed.min.y + r.top * placed.scale),
                             ImVec2(placed.min.x + r.right * placed.scale, placed.min.y + r.bottom * placed.scale),
                             toolkit_color(color));
        const CanvasRect on_screen{placed.min.x, placed.min.y, placed.max.x, placed.max.y};
        area_list_canvas(placed.response, on_screen, placed.scale, areas[page], outlines[page], NewAreaKind::Rectangle,
                         selection, size.width, size.height, palette.accent);
    } else {
        message_panel(palette.text_weak, palette.surface, ui_text(lang, 26), h);
    }
    ImGui::Dummy(ImVec2(0, 6));

    const std::string_view page_word = ui_text(lang, 207);
    ImGui::BeginDisabled(page == 0);
    // Both arrows carry the same word, so each gets its own id scope.
    ImGui::PushID("previous");
    if (icon_button(GLYPH_PREVIOUS, page_word, false, palette).clicked) go_to_page(page - 1);
    ImGui::PopID();
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(fmt::format("{} {} / {}", page_word, page + 1, n).c_str());
    ImGui::SameLine();
    ImGui::BeginDisabled(page + 1 >= n);
    ImGui::PushID("next");
    if (icon_button(GLYPH_NEXT, page_word, false, palette).clicked) go_to_page(page + 1);
    ImGui::PopID();
    ImGui::EndDisabled();
    const std::string remove_label(ui_text(lang, 46));
    const float bw = ImGui::CalcTextSize(remove_label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    ImGui::SameLine();
    // Pushes the button to the right edge, but not left of the cursor, where it would cover the
    // page count in a narrow window.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - bw));
    // An arrow click above may have changed `page` in this same frame; `go_to_page` cleared the
    // selection then, so the index still belongs to the list it is checked against.
    const bool can_remove = selection && *selection < areas[page].size();
    ImGui::BeginDisabled(!can_remove);
    if (ImGui::Button(remove_label.c_str()) && can_remove) {
        areas[page].erase(areas[page].begin() + static_cast<std::ptrdiff_t>(*selection));
        // The outline goes with its area, since the lists are matched by index.
        if (*selection < outlines[page].size())
            outlines[page].erase(outlines[page].begin() + static_cast<std::ptrdiff_t>(*selection));
        selection.reset();
    }
    ImGui::EndDisabled();

    const std::string_view color_label = ui_text(lang, 43);
    widen_label_column(color_label);
    labelled_row(color_label, palette);
    // Writes straight into `color`; the covers were already painted above, so a new choice shows
    // on the next frame.
    option_row(color, COVERS, palette.text);
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(palette.text_weak));
    const std::string_view hint = ui_text(lang, 208);
    // The length is passed along because a string view need not end in a zero byte.
    ImGui::TextWrapped("%.*s", static_cast<int>(hint.size()), hint.data());
    ImGui::PopStyleColor();
}

}  // namespace zk
