/*
 * Keeps a list of marks over a picture, edits it through drags, clicks and settings, draws the
 * preview and builds the job. Marks are stored in full-size picture pixels, and their list order
 * is the drawing order. Selection and drag refer to marks by index, so undo, deletion and reset
 * clear both. Visible changes set stale_, which render_preview consumes. A drag runs through
 * drag_start, drag_to and drag_end; drag_start and click take an undo snapshot before they alter
 * the list. poll brings in the picture and the fonts, which arrive separately.
 */
#include "ui/editor/annotate/annotate_editor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "codec/codec.hpp"
#include "ui/editor/framework/job.hpp"

namespace zk {

const std::array<AnnotateToolRow, 10> ANNOTATE_TOOLS{{
    {AnnotateTool::Arrow, 41, 51, 62},
    {AnnotateTool::Highlighter, 45, 52, 63},
    {AnnotateTool::Text, 40, 44, 64},
    {AnnotateTool::Rectangle, 42, 53, 63},
    {AnnotateTool::Ellipse, 43, 54, 63},
    {AnnotateTool::Draw, 44, 55, 63},
    {AnnotateTool::NumberedLabel, 47, 56, 64},
    {AnnotateTool::Magnifier, 46, 57, 66},
    {AnnotateTool::Callout, 48, 58, 65},
    {AnnotateTool::AddImage, 58, 59, 67},
}};

// All are opaque, so their premultiplied and straight values are the same.
const std::array<Color, 8> ANNOTATE_COLOURS{{
    {0x00, 0x00, 0x00, 255},
    {0xFF, 0xFF, 0xFF, 255},
    {0xEF, 0x44, 0x44, 255},
    {0xF9, 0x73, 0x16, 255},
    {0xFA, 0xCC, 0x15, 255},
    {0x22, 0xC5, 0x5E, 255},
    {0x3B, 0x82, 0xF6, 255},
    {0xA8, 0x55, 0xF7, 255},
}};

namespace {
// The word new text marks start with, in every language.
constexpr const char* NEW_TEXT = "Text";
constexpr float MAGNIFIER_LEAST = 10;

using P = MarkDrawing::Point;

// Lines and the longest line's characters (code points), both at least 1.
std::pair<std::size_t, std::size_t> text_block_extent(const std::string& text) {
    // Each newline adds a line, even a trailing one: ab, newline, cde gives 2 and 3, an empty text
    // 1 and 1.
    std::size_t lines = 1, longest = 0, current = 0;
    for (unsigned char c : text) {
        if (c == '\n') {
            ++lines;
            longest = std::max(longest, current);
            current = 0;
        } else if ((c & 0xC0) != 0x80) {
            // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a character of
            // several bytes counts once.
            ++current;
        }
    }
    longest = std::max(longest, current);
    return {lines, std::max<std::size_t>(longest, 1)};
}

// Sorts the corners, as a shape may have been drawn towards the top left.
MarkBounds box(P a, P b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

MarkBounds points_box(const std::vector<P>& points) {
    // The last field marks the box as empty, so that hit_test passes over it instead of catching
    // points near the origin.
    if (points.empty()) return {0, 0, 0, 0, true};
    MarkBounds out{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const P& p : points) {
        out.left = std::min(out.left, p.x);
        out.top = std::min(out.top, p.y);
        out.right = std::max(out.right, p.x);
        out.bottom = std::max(out.bottom, p.y);
    }
    return out;
}

MarkPoint point_record(P p) { return {p.x, p.y}; }

std::vector<MarkPoint> point_records(const std::vector<P>& points) {
    std::vector<MarkPoint> out;
    out.reserve(points.size());
    for (const P& p : points) out.push_back(point_record(p));
    return out;
}

void move_point(P& p, float dx, float dy) {
    p.x += dx;
    p.y += dy;
}

// Every point of the mark moved by (dx, dy).
void move_mark(MarkDrawing& mark, float dx, float dy) {
    std::visit(
        [&](auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, MarkDrawing::Arrow>) {
                move_point(s.from, dx, dy);
                move_point(s.to, dx, dy);
            } else if constexpr (std::is_same_v<S, MarkDrawing::Pen> || std::is_same_v<S, MarkDrawing::Highlight>) {
                for (P& p : s.points) move_point(p, dx, dy);
            } else if constexpr (std::is_same_v<S, MarkDrawing::Callout>) {
                move_point(s.at, dx, dy);
                move_point(s.tip, dx, dy);
            } else if constexpr (std::is_same_v<S, MarkDrawing::Text> || std::is_same_v<S, MarkDrawing::Number>) {
                move_point(s.at, dx, dy);
            } else if constexpr (std::is_same_v<S, MarkDrawing::Magnifier>) {
                move_point(s.center, dx, dy);
            } else {
                // What remains are the shapes with two corners: rectangle, ellipse and placed
                // picture.
                move_point(s.a, dx, dy);
                move_point(s.b, dx, dy);
            }
        },
        mark.shape);
}

// Labels count from 1 in list order, so a deleted one leaves no gap.
void renumber(std::vector<MarkDrawing>& marks) {
    std::uint32_t n = 0;
    for (MarkDrawing& mark : marks)
        if (auto* number = std::get_if<MarkDrawing::Number>(&mark.shape)) number->n = ++n;
}
}  // namespace

// Estimates a mark's box without measuring fonts: a text takes 0.6 of its size per character and
// 1.3 per line, so 3 characters on 2 lines at size 10 give 18 by 26. Stroke width is left out;
// hit_test adds a margin that grows with the line width.
MarkBounds mark_bounds(const MarkDrawing& mark) {
    return std::visit(
        [](const auto& s) -> MarkBounds {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, MarkDrawing::Arrow>) {
                return box(s.from, s.to);
            } else if constexpr (std::is_same_v<S, MarkDrawing::Pen> || std::is_same_v<S, MarkDrawing::Highlight>) {
                return points_box(s.points);
            } else if constexpr (std::is_same_v<S, MarkDrawing::Text>) {
                const auto [lines, longest] = text_block_extent(s.text);
                return {s.at.x, s.at.y, s.at.x + 0.6f * s.size * float(longest),
                        s.at.y + 1.3f * s.size * float(lines)};
            } else if constexpr (std::is_same_v<S, MarkDrawing::Callout>) {
                const auto [lines, longest] = text_block_extent(s.text);
                return {std::min(s.at.x, s.tip.x), std::min(s.at.y, s.tip.y),
                        std::max(s.at.x + 0.6f * s.size * float(longest) + s.size, s.tip.x),
                        std::max(s.at.y + 2.3f * s.size, s.tip.y)};
            } else if constexpr (std::is_same_v<S, MarkDrawing::Number>) {
                const float r = 0.75f * s.size;
                return {s.at.x - r, s.at.y - r, s.at.x + r, s.at.y + r};
            } else if constexpr (std::is_same_v<S, MarkDrawing::Magnifier>) {
                return {s.center.x - s.radius, s.center.y - s.radius, s.center.x + s.radius, s.center.y + s.radius};
            } else {
                return box(s.a, s.b);
            }
        },
        mark.shape);
}

std::string mark_color_text(MarkDrawing::Color c) {
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", c.r, c.g, c.b, c.a);
}

// Translates a mark into the record an edit carries. The last branch takes whatever shape the
// earlier ones do not name, so a new shape needs its own branch before it. The path is used for a
// placed picture alone.
Mark mark_record(const MarkDrawing& mark, const std::filesystem::path& path) {
    Mark out;
    out.color = mark_color_text(mark.color);
    out.width = mark.width;
    out.shape = std::visit(
        [&](const auto& s) -> MarkShape {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, MarkDrawing::Arrow>)
                return mark::Arrow{point_record(s.from), point_record(s.to)};
            else if constexpr (std::is_same_v<S, MarkDrawing::Rectangle>)
                return mark::Rectangle{point_record(s.a), point_record(s.b)};
            else if constexpr (std::is_same_v<S, MarkDrawing::Ellipse>)
                return mark::Ellipse{point_record(s.a), point_record(s.b)};
            else if constexpr (std::is_same_v<S, MarkDrawing::Pen>)
                return mark::Pen{point_records(s.points)};
            else if constexpr (std::is_same_v<S, MarkDrawing::Highlight>)
                return mark::Highlight{point_records(s.points)};
            else if constexpr (std::is_same_v<S, MarkDrawing::Text>)
                return mark::Text{point_record(s.at), s.text, s.size};
            else if constexpr (std::is_same_v<S, MarkDrawing::Callout>)
                return mark::Callout{point_record(s.at), point_record(s.tip), s.text, s.size};
            else if constexpr (std::is_same_v<S, MarkDrawing::Number>)
                return mark::Number{point_record(s.at), s.n, s.size};
            else if constexpr (std::is_same_v<S, MarkDrawing::Magnifier>)
                return mark::Magnifier{point_record(s.center), s.radius, s.zoom};
            else
                return mark::Picture{point_record(s.a), point_record(s.b), path};
        },
        mark.shape);
    return out;
}

// Needs at least one file, as front() of an empty list is undefined. The tools are set in the body
// because a delegating constructor cannot initialise members itself.
AnnotateEditor::AnnotateEditor(const EditorStart& start)
    : AnnotateEditor(start.files.front(), PictureSlot::waiting_for(picture_worker(start.files.front(), start.tools)),
                     annotation_fonts_worker()) {
    tools_ = start.tools;
}

AnnotateEditor::AnnotateEditor(std::filesystem::path input, PictureSlot slot,
                               std::optional<Receiver<std::vector<FaceBytes>>> fonts)
    : picture_(std::move(slot)), fonts_receiver_(std::move(fonts)), input_(std::move(input)) {}

float AnnotateEditor::longer_side() const {
    const PicturePreview* loaded = picture_.loaded();
    return loaded ? float(std::max(loaded->full_width, loaded->full_height)) : ANNOTATE_UNLOADED_SIDE;
}

// Scales with the picture, so that strokes look alike on small and large ones: a longer side of
// 4000 at a size of 0.005 gives 20. The result is at least one pixel.
float AnnotateEditor::line_width() const { return std::max(1.0f, longer_side() * size_); }

MarkDrawing::Color AnnotateEditor::mark_color() const {
    // The swatches hold premultiplied colours; marks take straight ones.
    const auto straight = [&](std::uint8_t v) {
        // Divides by alpha with rounding: 64 at alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0
        // would divide by zero and has no colour to recover; the cap keeps the result within a
        // byte.
        return color_.a == 0 ? std::uint8_t{0}
                             : static_cast<std::uint8_t>(std::min(255, (v * 255 + color_.a / 2) / color_.a));
    };
    return {straight(color_.r), straight(color_.g), straight(color_.b), color_.a};
}

const PicturePreview* AnnotateEditor::poll(const RepaintAfter& repaint) {
    if (fonts_receiver_) {
        std::optional<std::vector<FaceBytes>> fonts;
        switch (fonts_receiver_->try_receive(fonts)) {
        case Receive::Value:
            fonts_ = std::move(*fonts);
            fonts_receiver_.reset();
            // The cached layer may hold text drawn without these fonts, so it has to be rebuilt as
            // well.
            under_drag_.reset();
            stale_ = true;
            break;
        case Receive::Empty:
            if (repaint) repaint(50);
            break;
        // No fonts will come any more; fonts_ stays unset and marks are drawn with an empty font
        // list.
        case Receive::Closed: fonts_receiver_.reset(); break;
        }
    }
    return poll_picture(picture_, repaint);
}

// Gives null when there is nothing new to show, so the caller can keep what it has. Otherwise the
// pointer leads into this object: to the drawn frame, which a later call overwrites, or to the
// bare preview when drawing fails.
const Picture* AnnotateEditor::render_preview() {
    const PicturePreview* loaded = picture_.loaded();
    if (!loaded || !stale_) return nullptr;
    stale_ = false;
    // Converts full-size pixels to preview pixels: a preview 1000 wide for a picture of 4000 gives
    // 0.25. The max avoids dividing by a width of 0.
    const double scale = double(loaded->preview.width) / double(std::max(loaded->full_width, 1u));
    const std::span<const FaceBytes> fonts = fonts_ ? std::span<const FaceBytes>(*fonts_) : std::span<const FaceBytes>();
    const std::span<const MarkDrawing> all(marks_);
    // Marks are drawn in order onto what lies under them, so the picture
    // with the marks below the dragged one stands for those marks; not for
    // a magnifier above them, which shows the picture without any mark.
    const auto magnifies = [](const MarkDrawing& m) { return std::holds_alternative<MarkDrawing::Magnifier>(m.shape); };
    const bool dragging = drag_.kind != AnnotateDrag::Kind::Idle && drag_.index < marks_.size() &&
                          std::none_of(marks_.begin() + static_cast<std::ptrdiff_t>(drag_.index), marks_.end(), magnifies);
    // The layer serves one drag alone, since the marks in it may change between drags.
    if (!dragging) under_drag_.reset();
    if (dragging && !under_drag_) {
        // Built when the drag is first drawn and then reused; if that fails, the whole list is
        // drawn on the preview instead.
        auto under = draw_marks(loaded->preview, all.first(drag_.index), scale, fonts);
        if (under) under_drag_ = std::move(*under);
    }
    const auto drawn = dragging && under_drag_
                           ? draw_marks_into(frame_, *under_drag_, all.subspan(drag_.index), scale, fonts)
                           : draw_marks_into(frame_, loaded->preview, all, scale, fonts);
    if (!drawn) return &loaded->preview;
    return &frame_.picture;
}

// Copies the whole mark list, so it has to run before the change it is to take back. Beyond the
// cap the oldest snapshot is dropped.
void AnnotateEditor::push_undo_snapshot() {
    undo_stack_.push_back(marks_);
    if (undo_stack_.size() > ANNOTATE_UNDO_CAP) undo_stack_.erase(undo_stack_.begin());
}

void AnnotateEditor::undo() {
    if (undo_stack_.empty()) return;
    marks_ = std::move(undo_stack_.back());
    undo_stack_.pop_back();
    selection_.reset();
    drag_ = {};
    stale_ = true;
}

void AnnotateEditor::delete_mark(std::size_t index) {
    if (index >= marks_.size()) return;
    push_undo_snapshot();
    marks_.erase(marks_.begin() + static_cast<std::ptrdiff_t>(index));
    // Of the labels 1, 2 and 3, removing 2 leaves 1 and 3, which become 1 and 2.
    renumber(marks_);
    selection_.reset();
    drag_ = {};
    stale_ = true;
}

void AnnotateEditor::delete_selected() {
    if (selection_) delete_mark(*selection_);
}

void AnnotateEditor::reset() {
    // An empty list takes no snapshot, so repeated resets do not push useful steps out of the
    // history.
    if (!marks_.empty()) {
        push_undo_snapshot();
        marks_.clear();
    }
    selection_.reset();
    drag_ = {};
    stale_ = true;
}

// Adds a small arrow to an empty list so that the edit holds at least one mark; existing marks are
// left alone.
void AnnotateEditor::autoapply_prepare() {
    if (!marks_.empty()) return;
    marks_.push_back({MarkDrawing::Arrow{{10, 10}, {60, 40}}, mark_color(), line_width()});
    stale_ = true;
}

// Searches from the last mark down, since later marks are drawn on top. The box is tested, not the
// stroke, so a point in the middle of a rectangle hits it too. A line width of 5 widens the box by
// 16 on each side.
std::optional<std::size_t> AnnotateEditor::hit_test(float x, float y) const {
    const float margin = 2 * line_width() + 6;
    for (std::size_t i = marks_.size(); i-- > 0;) {
        const MarkBounds b = mark_bounds(marks_[i]);
        if (b.empty) continue;
        if (x >= b.left - margin && x <= b.right + margin && y >= b.top - margin && y <= b.bottom + margin) return i;
    }
    return std::nullopt;
}

void AnnotateEditor::append_selected(MarkDrawing mark) {
    marks_.push_back(std::move(mark));
    selection_ = marks_.size() - 1;
    stale_ = true;
}

// A press on an existing mark moves it, whatever the tool; only a free spot starts a new one.
// Shapes with two corners begin with both at the press point, and drag_to stretches them. Text and
// numbered labels are placed by click, so their tools draw nothing here.
void AnnotateEditor::drag_start(Vec2 q) {
    drag_ = {};
    under_drag_.reset();
    if (auto hit = hit_test(q.x, q.y)) {
        push_undo_snapshot();
        selection_ = *hit;
        drag_ = {AnnotateDrag::Kind::Moving, *hit, q};
        return;
    }
    const float w = line_width();
    const P p{q.x, q.y};
    std::optional<MarkDrawing::Shape> shape;
    switch (tool_) {
    case AnnotateTool::Arrow: shape = MarkDrawing::Arrow{p, p}; break;
    case AnnotateTool::Rectangle: shape = MarkDrawing::Rectangle{p, p}; break;
    case AnnotateTool::Ellipse: shape = MarkDrawing::Ellipse{p, p}; break;
    case AnnotateTool::Highlighter: shape = MarkDrawing::Highlight{{p}}; break;
    case AnnotateTool::Draw: shape = MarkDrawing::Pen{{p}}; break;
    case AnnotateTool::Magnifier: shape = MarkDrawing::Magnifier{p, 12 * w, 2}; break;
    case AnnotateTool::Callout: shape = MarkDrawing::Callout{NEW_TEXT, p, p, 6 * w}; break;
    case AnnotateTool::AddImage:
        if (placing_picture_) shape = MarkDrawing::PlacedPicture{placing_picture_, p, p};
        break;
    case AnnotateTool::Text:
    case AnnotateTool::NumberedLabel: break;
    }
    // Leaving before the snapshot keeps a press that adds nothing out of the undo history.
    if (!shape) return;
    push_undo_snapshot();
    append_selected({std::move(*shape), mark_color(), w});
    drag_ = {AnnotateDrag::Kind::Creating, marks_.size() - 1, q};
}

void AnnotateEditor::drag_to(Vec2 q) {
    // A press that caught and created nothing leaves the drag idle, so its movements end here.
    if (drag_.kind == AnnotateDrag::Kind::Idle || drag_.index >= marks_.size()) return;
    MarkDrawing& mark = marks_[drag_.index];
    const P p{q.x, q.y};
    if (drag_.kind == AnnotateDrag::Kind::Moving) {
        // The step counts from the previous point, not from the press, so drag_.last has to be
        // updated after each move.
        move_mark(mark, q.x - drag_.last.x, q.y - drag_.last.y);
    } else {
        std::visit(
            [&](auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, MarkDrawing::Arrow>) {
                    s.to = p;
                } else if constexpr (std::is_same_v<S, MarkDrawing::Rectangle> ||
                                     std::is_same_v<S, MarkDrawing::Ellipse>) {
                    s.b = p;
                } else if constexpr (std::is_same_v<S, MarkDrawing::Pen> ||
                                     std::is_same_v<S, MarkDrawing::Highlight>) {
                    s.points.push_back(p);
                } else if constexpr (std::is_same_v<S, MarkDrawing::Callout>) {
                    // The tip stays where the press was, and the text follows the pointer.
                    s.at = p;
                } else if constexpr (std::is_same_v<S, MarkDrawing::Magnifier>) {
                    s.radius = std::max(std::hypot(p.x - s.center.x, p.y - s.center.y), MAGNIFIER_LEAST);
                } else if constexpr (std::is_same_v<S, MarkDrawing::PlacedPicture>) {
                    const float pw = s.picture ? float(std::max(s.picture->width, 1u)) : 1;
                    const float ph = s.picture ? float(s.picture->height) : 1;
                    // Only the horizontal pull counts, and the height follows the picture's ratio:
                    // 400 by 200 pulled from x = 100 to 300 gets 200 * 200 / 400 = 100. It extends
                    // downwards for a pull to either side.
                    s.b = {p.x, s.a.y + std::abs(p.x - s.a.x) * ph / pw};
                }
            },
            mark.shape);
    }
    drag_.last = q;
    stale_ = true;
}

void AnnotateEditor::drag_end() {
    // A chosen picture is placed once, then the arrow tool returns; moving an existing mark in the
    // meantime does not use it up.
    if (drag_.kind == AnnotateDrag::Kind::Creating && tool_ == AnnotateTool::AddImage) {
        placing_picture_.reset();
        tool_ = AnnotateTool::Arrow;
    }
    drag_ = {};
    under_drag_.reset();
}

// An existing mark takes the click before any tool does. On a free spot the text and label tools
// add a mark sized at 6 line widths, and the other tools clear the selection.
void AnnotateEditor::click(Vec2 q) {
    if (auto hit = hit_test(q.x, q.y)) {
        selection_ = *hit;
        return;
    }
    const float w = line_width();
    const P p{q.x, q.y};
    if (tool_ == AnnotateTool::Text) {
        push_undo_snapshot();
        append_selected({MarkDrawing::Text{NEW_TEXT, p, 6 * w}, mark_color(), w});
    } else if (tool_ == AnnotateTool::NumberedLabel) {
        // Labels run from 1 without gaps, as delete_mark renumbers them, so the count plus one is
        // the next: after 1, 2 and 3 comes 4.
        const auto count = std::count_if(marks_.begin(), marks_.end(), [](const MarkDrawing& m) {
            return std::holds_alternative<MarkDrawing::Number>(m.shape);
        });
        push_undo_snapshot();
        append_selected({MarkDrawing::Number{p, static_cast<std::uint32_t>(count + 1), 6 * w}, mark_color(), w});
    } else {
        selection_.reset();
    }
}

void AnnotateEditor::set_color(Color color) {
    color_ = color;
    if (selection_ && *selection_ < marks_.size()) {
        marks_[*selection_].color = mark_color();
        stale_ = true;
    }
}

void AnnotateEditor::set_size(float size) {
    size_ = size;
    if (!selection_ || *selection_ >= marks_.size()) return;
    MarkDrawing& mark = marks_[*selection_];
    // Depends on the size_ set above. Text sizes follow with the same factor of 6 as at creation,
    // while geometry such as a magnifier's radius stays.
    const float w = line_width();
    mark.width = w;
    if (auto* t = std::get_if<MarkDrawing::Text>(&mark.shape)) t->size = 6 * w;
    if (auto* c = std::get_if<MarkDrawing::Callout>(&mark.shape)) c->size = 6 * w;
    if (auto* n = std::get_if<MarkDrawing::Number>(&mark.shape)) n->size = 6 * w;
    stale_ = true;
}

// The pointer leads into marks_, so it must not be kept across changes to the list. Null means
// that nothing is selected or that the mark has no editable text.
const std::string* AnnotateEditor::selected_text() const {
    if (!selection_ || *selection_ >= marks_.size()) return nullptr;
    const MarkDrawing& mark = marks_[*selection_];
    if (const auto* t = std::get_if<MarkDrawing::Text>(&mark.shape)) return &t->text;
    if (const auto* c = std::get_if<MarkDrawing::Callout>(&mark.shape)) return &c->text;
    return nullptr;
}

void AnnotateEditor::set_selected_text(std::string text) {
    if (!selection_ || *selection_ >= marks_.size()) return;
    MarkDrawing& mark = marks_[*selection_];
    if (auto* t = std::get_if<MarkDrawing::Text>(&mark.shape)) t->text = std::move(text);
    else if (auto* c = std::get_if<MarkDrawing::Callout>(&mark.shape)) c->text = std::move(text);
    else return;
    stale_ = true;
}

void AnnotateEditor::choose_tool(AnnotateTool tool) {
    if (tool == AnnotateTool::AddImage) return;  // only a chosen picture selects it
    tool_ = tool;
}

// A failed load changes nothing. On success pictures_ remembers the picture with its path, and the
// next drag on a free spot places it.
bool AnnotateEditor::add_picture(const std::filesystem::path& path) {
    auto loaded = load_oriented_picture(path);
    if (!loaded) return false;
    auto picture = std::make_shared<const Picture>(to_rgba8(std::move(loaded->picture)));
    pictures_.emplace_back(picture, path);
    placing_picture_ = std::move(picture);
    tool_ = AnnotateTool::AddImage;
    return true;
}

// A placed picture does not carry its file, so the path is found by comparing picture pointers
// with pictures_. An entry must therefore stay there while a mark or an undo snapshot uses its
// picture.
ImageAnnotate AnnotateEditor::annotate_edit() const {
    ImageAnnotate edit;
    for (const MarkDrawing& mark : marks_) {
        std::filesystem::path path;
        if (const auto* placed = std::get_if<MarkDrawing::PlacedPicture>(&mark.shape))
            for (const auto& [picture, chosen] : pictures_)
                if (picture == placed->picture) path = chosen;
        edit.marks.push_back(mark_record(mark, path));
    }
    return edit;
}

// Works from the input file's path, not from the preview; fonts that have not arrived go in as an
// empty list.
BuiltJob AnnotateEditor::build_job(const EditorContext& context) const {
    return submit_job(context, Edit{annotate_edit()}, {input_}, tools_, fonts_.value_or(std::vector<FaceBytes>{}));
}

}  // namespace zk
