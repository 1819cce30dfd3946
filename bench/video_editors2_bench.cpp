// The join editor's bench program:
//   join FILE...   `zentaruko edit join FILE...` that ends the process at the
//                  first window frame after every card showed its clip
//                  loaded with its first frame (the script times it)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/editor/join/join_editor.hpp"
#include "ui/editor/framework/forwarding_editor.hpp"
#include "ui/editor/makers/makers.hpp"
#include "ui/editor/window/make_editor.hpp"
#include "ui/kit/kit_state.hpp"

namespace zk {
namespace {

// Forwards to the join editor; ends the process one window frame after
// its cards were all loaded.
class LoadedCardsExit final : public ForwardingEditor {
public:
    using ForwardingEditor::ForwardingEditor;
    void ui(const EditorContext& context) override {
        if (shown_) std::_Exit(0);
        inner_->ui(context);
        shown_ = join_cards_loaded(*inner_);
        // Nothing is awaited any more: the closing frame is asked for.
        if (shown_)
            if (KitState* kit = kit_state()) kit->repaint_now = true;
    }

private:
    bool shown_ = false;
};

}  // namespace
}  // namespace zk

int main(int argc, char** argv) {
    using namespace zk;
    if (argc < 3 || std::string(argv[1]) != "join") {
        std::fputs("usage: zk_video_editors2_bench join FILE...\n", stderr);
        return 2;
    }
    register_editor("join", [](const EditorStart& s) -> std::unique_ptr<Editor> {
        return std::make_unique<LoadedCardsExit>(make_join_editor(s));
    });
    auto code = make_editor("join", std::vector<std::string>(argv + 2, argv + argc));
    std::fflush(nullptr);
    std::_Exit(code ? *code : 1);
}
