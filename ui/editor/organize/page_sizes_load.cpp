/*
 * Moves the page sizes worker's answer into a PageSizesLoad and turns that state into the text
 * shown while there are no sizes.
 */
#include "ui/editor/organize/page_sizes_load.hpp"

#include <fmt/format.h>

namespace zk {

bool poll_page_sizes(PageSizesLoad& load) {
    std::optional<PageSizesAnswer> answer;
    const Receive got = take_answer(load.receiver, answer);
    // With no answer yet the state is left alone, so sizes already loaded survive further polls.
    if (answer && *answer) load.state = std::move(**answer);
    else if (answer) load.state = PageSizesLoad::Failed{std::move(answer->error())};
    return got == Receive::Empty;
}

std::optional<std::string> page_sizes_status(const PageSizesLoad& load, Language language) {
    if (load.loaded()) return std::nullopt;
    if (const auto* failed = std::get_if<PageSizesLoad::Failed>(&load.state))
        return fmt::format("{}\n{}", ui_text(language, 27), failed->message);
    return std::string(ui_text(language, 26));
}

}  // namespace zk
