#pragma once
// An editor that hands every operation to another one; the benches wrap
// an editor in one to watch its frames.
#include <memory>
#include <utility>

#include "ui/editor/framework/editor.hpp"

namespace zk {

class ForwardingEditor : public Editor {
public:
    explicit ForwardingEditor(std::unique_ptr<Editor> inner) : inner_(std::move(inner)) {}
    TextKey title_key() const override { return inner_->title_key(); }
    EditorSize window_size() const override { return inner_->window_size(); }
    TextKey apply_key() const override { return inner_->apply_key(); }
    bool ready() const override { return inner_->ready(); }
    void reset() override { inner_->reset(); }
    BuiltJob build_job(const EditorContext& context) const override { return inner_->build_job(context); }
    void autoapply_prepare() override { inner_->autoapply_prepare(); }
    bool scrolls() const override { return inner_->scrolls(); }
    std::string notice() const override { return inner_->notice(); }
    std::optional<TextKey> notice_words() const override { return inner_->notice_words(); }
    void ui(const EditorContext& context) override { inner_->ui(context); }

protected:
    std::unique_ptr<Editor> inner_;
};

}  // namespace zk
