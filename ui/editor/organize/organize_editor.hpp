#pragma once
// The organize PDF editor: every page as a card in a grid, turned in
// steps of 90 degrees, copied, removed and dragged to a new place, saved
// with the pages edit as a page list such as "1,1,2@180,3".
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/editor/framework/factory_table.hpp"
#include "ui/editor/organize/page_sizes_load.hpp"
#include "ui/kit/textures.hpp"

namespace zk {

struct PageCard {
    std::size_t page = 0;  // of the input, from 0
    std::size_t turn = 0;  // clockwise: 0, 90, 180 or 270
    bool operator==(const PageCard&) const = default;
};

std::vector<PageCard> initial_cards(std::size_t pages);
// Each card's page number, with "@TURN" when turned, joined by ",".
std::string page_list_text(const std::vector<PageCard>& cards);

inline constexpr float CARD_W = 150, CARD_H = 190, CELL_W = 164, CELL_H = 204;
std::size_t grid_columns(float width);
// The place a dragged card is dropped at for the pointer at (dx, dy) from
// the grid's top-left corner: the slot the pointer is over, counted past
// the middle of a card, at most the number of cards.
std::size_t drop_slot(float dx, float dy, std::size_t columns, std::size_t cards);
// Where card d lands when dropped at slot t.
std::size_t drop_place(std::size_t d, std::size_t t, std::size_t cards);

struct CardAction {
    enum class Kind { Rotate, Duplicate, Remove, Drag };
    Kind kind;
    std::size_t place;
};
void apply_card_action(std::vector<PageCard>& cards, std::optional<std::size_t>& drag, const CardAction& action);
// Card d moved to slot t (the drop of a drag).
void move_card(std::vector<PageCard>& cards, std::size_t d, std::size_t t);

class OrganizePdfEditor : public Editor {
public:
    struct Unavailable {};
    struct Pending {};
    struct Failed {
        std::string message;
    };
    using Thumbnails = std::variant<Unavailable, Pending, std::vector<Picture>, Failed>;

    OrganizePdfEditor(std::filesystem::path input, std::optional<Receiver<PageSizesAnswer>> sizes,
                      std::optional<Receiver<PagePicturesAnswer>> thumbnails);
    static std::unique_ptr<Editor> make(const EditorStart& start);

    TextKey title_key() const override { return 239; }
    EditorSize window_size() const override { return {700, 760}; }
    TextKey apply_key() const override { return 240; }
    bool ready() const override { return !cards.empty(); }
    void reset() override;
    BuiltJob build_job(const EditorContext& context) const override;
    bool scrolls() const override { return true; }
    void ui(const EditorContext& context) override;

    // Fills the cards once the sizes are known; true while something is awaited.
    bool poll();
    std::size_t page_count() const;
    bool order_changed() const { return cards != initial_cards(page_count()); }

    std::optional<std::size_t> drag;
    PageSizesLoad pages;
    Thumbnails thumbnails = Unavailable{};
    std::optional<Receiver<PagePicturesAnswer>> thumbnails_receiver;
    std::filesystem::path input;
    std::vector<TextureHandle> textures;
    std::vector<PageCard> cards;
    bool same_width = false;
    bool cards_ready = false;

private:
    void card_grid(const EditorContext& context, std::optional<CardAction>& action);
};

}  // namespace zk
