#include "platform/fonts/text_stack.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace zk {

namespace {

// Every function is found through Pango's cairo library, which has the
// others among the libraries it loads.
ZK_DEFINE_SYSTEM_LIBRARY(TextStack, open_text_stack, ZK_PANGOCAIRO_SONAME, ZK_TEXT_STACK_FUNCTIONS)

}  // namespace

const TextStack& text_stack() {
    static const TextStack& stack = []() -> const TextStack& {
        auto opened = open_text_stack();
        if (!opened) {
            std::fprintf(stderr, "%s: the text and drawing libraries could not be loaded: %s\n",
                         program_invocation_short_name, opened.error().c_str());
            std::abort();
        }
        return **opened;
    }();
    return stack;
}

}  // namespace zk
