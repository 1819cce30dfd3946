#pragma once
// The card behind "How it works": the editor's picture, title, summary,
// highlights and numbered steps over a dimmed window, closed with "Got it",
// a click beside it or Escape.
#include <map>
#include <string>
#include <string_view>

#include "ui/kit/textures.hpp"
#include "ui/texts/texts.hpp"
#include "ui/theme/theme.hpp"

namespace zk {

// The intro pictures a window has decoded, each once: "editor-{id}-{dark}".
class IntroPictures {
public:
    // None when the tool has no picture or it does not decode (tried again
    // on the next call).
    Texture* picture(std::string_view tool, bool dark);

private:
    std::map<std::string, TextureHandle> textures_;
};

inline constexpr float INTRO_CARD_WIDTH = 420;

// The card for one frame; true when it should close.
bool editor_intro_card(IntroPictures& pictures, std::string_view tool, TextKey title_key, const Palette& palette,
                       Language language);

// The general steps shown for an editor without steps of its own.
std::vector<std::string_view> intro_steps(Language language, std::string_view tool);

}  // namespace zk
