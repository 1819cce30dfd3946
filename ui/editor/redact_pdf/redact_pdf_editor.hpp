#pragma once
// The redact PDF editor: one page at a time as a picture, rectangles drawn
// over what must go, a cover colour; pages with an area become pictures
// painted over.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ops/params/pdf_params.hpp"
#include "ui/canvas/areas.hpp"
#include "ui/editor/framework/factory_table.hpp"
#include "ui/editor/organize/page_sizes_load.hpp"
#include "ui/kit/textures.hpp"
#include "ui/theme/theme.hpp"

namespace zk {

struct PagePreview {
    struct Pending {};
    struct Failed {
        std::string message;
    };
    std::optional<TextureHandle> texture;
    std::optional<Receiver<PagePictureAnswer>> request;
    std::variant<Pending, Failed, Picture> state = Pending{};
};

// The cover colour as "#rrggbb".
std::string cover_color_text(Color color);

class RedactPdfEditor : public Editor {
public:
    using RenderFn = std::function<Receiver<PagePictureAnswer>(std::size_t page)>;
    RedactPdfEditor(std::filesystem::path input, ToolInventory tools, std::optional<Receiver<PageSizesAnswer>> sizes,
                    RenderFn render);
    static std::unique_ptr<Editor> make(const EditorStart& start);

    TextKey title_key() const override { return 192; }
    EditorSize window_size() const override { return {620, 760}; }
    TextKey apply_key() const override { return 39; }
    bool ready() const override;
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;
    void autoapply_prepare() override;
    bool scrolls() const override { return false; }
    void ui(const EditorContext& context) override;

    std::size_t page_count() const { return pages.loaded() ? pages.loaded()->size() : 0; }
    // The lists sized to the pages.
    void fit_lists();
    // The page's preview, its render started on first sight; true while it is awaited.
    bool poll_preview(std::size_t page);
    void go_to_page(std::size_t page);
    // Every area as the edit takes it, page by page.
    std::vector<PageArea> page_areas() const;

    std::optional<std::size_t> selection;
    PageSizesLoad pages;
    std::filesystem::path input;
    ToolInventory tools;
    std::vector<std::vector<CanvasRect>> areas;
    std::vector<std::vector<AreaOutline>> outlines;
    std::map<std::size_t, PagePreview> previews;
    std::size_t page = 0;
    Color color{0, 0, 0, 255};

private:
    RenderFn render_;
};

}  // namespace zk
