#pragma once
// The join editor's window: the clips as numbered cards with their first
// frames and move buttons, and the hint on the result's size.
#include <memory>

#include "ui/editor/framework/factory_table.hpp"

namespace zk {

std::unique_ptr<Editor> make_join_editor(const EditorStart& start);
// Whether a join window's last frame showed every clip as loaded (with its
// first frame when one was made); false for another editor.
bool join_cards_loaded(const Editor& editor);

}  // namespace zk
