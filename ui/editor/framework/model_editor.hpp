#pragma once
// An editor window whose model is a plain `EditorModel`: every model
// operation goes to the model; the window adds only `ui`, which reads the
// model and hands the user's input back to it.
#include <utility>

#include "ui/editor/framework/editor.hpp"

namespace zk {

template <class Model>
class ModelEditor : public Editor {
public:
    template <class... Args>
    explicit ModelEditor(Args&&... args) : model_(std::forward<Args>(args)...) {}

    TextKey title_key() const override { return model_.title_key(); }
    EditorSize window_size() const override { return model_.window_size(); }
    TextKey apply_key() const override { return model_.apply_key(); }
    bool ready() const override { return model_.ready(); }
    void reset() override { model_.reset(); }
    BuiltJob build_job(const EditorContext& context) const override { return model_.build_job(context); }
    void autoapply_prepare() override { model_.autoapply_prepare(); }
    bool scrolls() const override { return model_.scrolls(); }
    std::string notice() const override { return model_.notice(); }
    std::optional<TextKey> notice_words() const override { return model_.notice_words(); }

    const Model& model() const { return model_; }

protected:
    Model model_;
};

}  // namespace zk
