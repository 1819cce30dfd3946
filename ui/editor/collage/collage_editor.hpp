#pragma once
// The collage editor: several pictures on one canvas in a grid, a row, a
// column or with the first one featured, in an order the user sets. The
// preview is a 720-pixel collage of 600-pixel copies, drawn on the window's
// thread only after a change.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "imaging/collage/collage.hpp"
#include "ops/params/image_params.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/workers/workers.hpp"
#include "ui/kit/textures.hpp"
#include "ui/theme/theme.hpp"

namespace zk {

enum class CollageStyle : std::uint8_t { Grid, Row, Column, Featured };

inline constexpr std::uint32_t COLLAGE_PREVIEW_WIDTH = 720;

struct CollageCanvasChoice {
    TextKey name;
    std::uint32_t w, h;
};
inline constexpr CollageCanvasChoice COLLAGE_CANVASES[] = {
    {87, 1, 1}, {88, 4, 5}, {89, 3, 2}, {90, 16, 9}, {91, 9, 16}};

// The values the options edit.
struct CollageValues {
    std::vector<std::size_t> order;
    std::pair<std::uint32_t, std::uint32_t> ratio{1, 1};
    std::uint32_t columns = 2;
    std::uint32_t width = 2048;
    std::uint32_t spacing = 16;
    std::uint32_t corners = 0;
    Color background = WHITE;
    bool whole = false;
    CollageStyle layout = CollageStyle::Grid;
    bool operator==(const CollageValues&) const = default;
};

// The start values for n pictures: order 0..n-1, 3 columns from 5 pictures.
CollageValues collage_start_values(std::size_t count);
// A result-pixel amount on the 720-pixel preview: value x 720 / width,
// rounded half away from zero.
std::uint32_t collage_preview_pixels(std::uint32_t value, std::uint32_t width);
// make_collage's parameters for the preview canvas.
CollageDesign collage_preview_design(const CollageValues& values);
ImageCollage image_collage_for(const CollageValues& values);
// The most columns the field offers: the number of pictures, at least 1.
std::uint32_t collage_column_limit(std::size_t count);

class CollageEditor : public Editor {
public:
    struct Loading {};
    struct Failed {
        std::string message;
    };
    struct Loaded {
        std::vector<std::pair<std::filesystem::path, Picture>> pictures;  // input order
    };
    using Pictures = std::variant<Loading, Failed, Loaded>;

    explicit CollageEditor(const EditorStart& start);
    // The tests' start: the inputs and the loader's channel.
    CollageEditor(std::vector<std::filesystem::path> inputs, Receiver<CollageAnswer> loader);

    TextKey title_key() const override { return 79; }
    EditorSize window_size() const override { return {620, 760}; }
    TextKey apply_key() const override { return 80; }
    bool ready() const override { return std::holds_alternative<Loaded>(pictures_); }
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;
    bool scrolls() const override { return false; }
    void ui(const EditorContext& context) override;

    // One frame's model work: the loader polled; a new preview when the
    // pictures are loaded and something changed since the last one.
    std::optional<Picture> step(const RepaintAfter& repaint);

    const CollageValues& values() const { return values_; }
    // Every change goes through here, so that the preview is redrawn.
    CollageValues& edit_values() {
        stale_ = true;
        return values_;
    }
    // Position i's picture swapped with position j's; out of range does nothing.
    void swap_places(std::size_t i, std::size_t j);
    // The pictures' paths in the current order.
    std::vector<std::filesystem::path> ordered_paths() const;
    const Pictures& pictures() const { return pictures_; }
    std::uint32_t previews_drawn() const { return previews_drawn_; }

private:
    Pictures pictures_;
    std::optional<Receiver<CollageAnswer>> loader_;
    std::optional<TextureHandle> preview_texture_;
    std::vector<std::filesystem::path> inputs_;
    ToolInventory tools_;
    CollageValues values_;
    bool stale_ = true;
    std::uint32_t previews_drawn_ = 0;
};

// The collage window of `zentaruko edit collage`.
std::unique_ptr<Editor> make_collage_editor(const EditorStart& start);

}  // namespace zk
