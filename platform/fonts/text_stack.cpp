#include "platform/fonts/text_stack.hpp"

namespace zk {

namespace {

// Every function is found through Pango's cairo library, which has the
// others among the libraries it loads.
ZK_DEFINE_SYSTEM_LIBRARY(TextStack, open_text_stack, ZK_PANGOCAIRO_SONAME, ZK_TEXT_STACK_FUNCTIONS)

}  // namespace

const TextStack& text_stack() { return required_library(open_text_stack(), "the text and drawing libraries"); }

}  // namespace zk
