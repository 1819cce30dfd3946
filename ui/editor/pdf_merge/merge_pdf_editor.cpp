/*
 * Shows the chosen PDFs as a list that can be reordered and submits them for merging in that
 * order. The files themselves never move: order holds indices into files, and drawing, details and
 * the job input all go through it. A worker supplies page counts in file order, which ui() polls
 * for and ready() checks before the merge is allowed.
 */
#include "ui/editor/pdf_merge/merge_pdf_editor.hpp"

#include <algorithm>
#include <numeric>

#include "ui/editor/framework/job.hpp"
#include "ui/editor/window/form_widgets.hpp"
#include "ui/kit/editor_rows.hpp"
#include "ui/kit/kit_state.hpp"

namespace zk {

namespace fs = std::filesystem;

MergePdfEditor::MergePdfEditor(std::vector<fs::path> files_, std::optional<Receiver<std::vector<PageCount>>> counts)
    : counts_receiver(std::move(counts)), files(std::move(files_)), order(files.size()) {
    // Starts as 0, 1, 2 and so on, the order given. Its length comes from the files member, which
    // must therefore stay declared before order.
    std::iota(order.begin(), order.end(), std::size_t{0});
}

std::unique_ptr<Editor> MergePdfEditor::make(const EditorStart& start) {
    return std::make_unique<MergePdfEditor>(start.files, page_counts_worker(start.files));
}

// Needs at least two files and a page count of 1 or more for each. A single file whose count
// failed holds back the whole merge.
bool MergePdfEditor::ready() const {
    if (files.size() < 2 || !page_counts || page_counts->size() != files.size()) return false;
    return std::ranges::all_of(*page_counts, [](const PageCount& c) { return c && *c >= 1; });
}

void MergePdfEditor::reset() { std::iota(order.begin(), order.end(), std::size_t{0}); }

bool MergePdfEditor::poll_counts() {
    std::optional<std::vector<PageCount>> answer;
    const Receive got = take_answer(counts_receiver, answer);
    if (answer) page_counts = std::move(answer);
    return got == Receive::Empty;
}

std::string MergePdfEditor::detail_at(std::size_t place, Language language) const {
    // The text is empty until the counts arrive, and also for a place or index out of range.
    if (!page_counts || place >= order.size() || order[place] >= page_counts->size()) return {};
    const PageCount& count = (*page_counts)[order[place]];
    if (!count) return count.error();
    return ui_text_n(language, 238, *count);
}

std::vector<fs::path> MergePdfEditor::ordered_files() const {
    std::vector<fs::path> out;
    for (std::size_t i : order) out.push_back(files[i]);
    return out;
}

BuiltJob MergePdfEditor::build_job(const EditorContext& context) const {
    return submit_job(context, Edit{PdfMerge{}}, ordered_files(), ToolInventory{});
}

void MergePdfEditor::ui(const EditorContext& context) {
    const Palette& palette = context.palette;
    if (poll_counts())
        if (KitState* kit = kit_state()) repaint_after(*kit, 0.05);
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_color(palette.text_weak));
    ImGui::TextUnformatted(std::string(ui_text(context.language, 237)).c_str());
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 4));
    SwapRequest request;
    ImGui::BeginChild("merge-list", ImVec2(0, 0), false);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 10);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 10));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, toolkit_color(palette.surface));
    for (std::size_t place = 0; place < order.size(); ++place) {
        ImGui::PushID(static_cast<int>(place));
        // A row of 30 plus the 10 points of window padding above and below it, pushed before the
        // loop.
        ImGui::BeginChild("card", ImVec2(0, 30 + 20), false,
                          ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar);
        document_row(place, order.size(), files[order[place]], detail_at(place, context.language), palette,
                     context.language, request);
        ImGui::EndChild();
        // 6 points between cards instead of the item spacing.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + 6);
        ImGui::PopID();
    }
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    ImGui::EndChild();
    // The swap waits until every row is drawn, so the list does not change halfway through a
    // frame.
    apply_swap(order, request);
}

}  // namespace zk
