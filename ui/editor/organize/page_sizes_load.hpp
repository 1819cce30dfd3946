#pragma once
// A document's page sizes while the worker reads them, shared by the PDF
// editors that show pages.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/workers/workers.hpp"

namespace zk {

struct PageSizesLoad {
    struct Pending {};
    struct Failed {
        std::string message;
    };
    std::variant<Pending, std::vector<PageSize>, Failed> state = Pending{};
    std::optional<Receiver<PageSizesAnswer>> receiver;

    const std::vector<PageSize>* loaded() const { return std::get_if<std::vector<PageSize>>(&state); }
};

// The worker's answer without waiting; true while it is awaited.
bool poll_page_sizes(PageSizesLoad& load);
// "Loading…", or "Can't open this file", a line feed and the message;
// nothing once loaded.
std::optional<std::string> page_sizes_status(const PageSizesLoad& load, Language language);

}  // namespace zk
