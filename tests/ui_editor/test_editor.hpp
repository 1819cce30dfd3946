#pragma once
// A stand-in editor for the framework's tests: its answers are fields the
// test sets, and its job is whatever the test hands it.
#include <functional>
#include <memory>
#include <string>

#include "ui/editor/framework/clock.hpp"
#include "ui/editor/framework/editor.hpp"

namespace zk::test {

class FakeClock final : public Clock {
public:
    double now() const override { return t; }
    double t = 1000.0;
};

struct FakeEditorState {
    bool ready = true;
    int resets = 0;
    int prepares = 0;
    int uis = 0;
    bool scrolls = false;
    std::function<BuiltJob(const EditorContext&)> build;
};

class FakeEditor final : public Editor {
public:
    explicit FakeEditor(std::shared_ptr<FakeEditorState> s) : s_(std::move(s)) {}
    TextKey title_key() const override { return 28; }
    EditorSize window_size() const override { return {620, 760}; }
    TextKey apply_key() const override { return 22; }
    bool ready() const override { return s_->ready; }
    void reset() override { ++s_->resets; }
    BuiltJob build_job(const EditorContext& c) const override { return s_->build(c); }
    void autoapply_prepare() override { ++s_->prepares; }
    bool scrolls() const override { return s_->scrolls; }
    void ui(const EditorContext&) override { ++s_->uis; }

private:
    std::shared_ptr<FakeEditorState> s_;
};

// A job that answers what its function answers.
class FunctionJob final : public EditorJob {
public:
    using Body = std::function<EngineResult<std::filesystem::path>(const CancelFlag&, const ProgressFn&)>;
    explicit FunctionJob(Body body) : body_(std::move(body)) {}
    EngineResult<std::filesystem::path> run(const CancelFlag& c, const ProgressFn& p) override { return body_(c, p); }

private:
    Body body_;
};

}  // namespace zk::test
