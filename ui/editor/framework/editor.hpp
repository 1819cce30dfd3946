#pragma once
// The one interface behind every editor window: its texts and size, whether
// applying is possible, its starting values and the job made from its
// current values. An editor is a model (this interface without `ui`), tested
// without a display, and a view (`ui`) that draws the model and hands the
// user's input back to it as intents.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error/engine_error.hpp"
#include "core/runner/progress.hpp"
#include "core/settings/settings.hpp"
#include "ui/texts/texts.hpp"
#include "ui/theme/theme.hpp"

namespace zk {

// Handed to `ui` and `build_job`, rebuilt every frame.
struct EditorContext {
    const Palette& palette;
    const Settings& settings;
    Language language = Language::English;
};

// A one-shot piece of work made from an editor's values; it holds nothing
// of the window.
class EditorJob {
public:
    virtual ~EditorJob() = default;
    // Called once, on the job's worker thread: the first file made.
    virtual EngineResult<std::filesystem::path> run(const CancelFlag& cancel, const ProgressFn& progress) = 0;
    // After a failed run: the first file it made all the same (a batch that
    // failed on some files), which the window offers to show.
    virtual std::optional<std::filesystem::path> made_before_failure() const { return std::nullopt; }
    // After a run that made files: the warnings about them ("the picture
    // ends early: …"), which the window shows beside the result.
    virtual std::vector<std::string> notes() const { return {}; }
    // After a failed run: the words the window says it in instead of the
    // message (a damaged input, an outside program's own words); none: the
    // message is ours and is shown as it is.
    virtual std::optional<TextKey> failure_words() const { return std::nullopt; }
};

// A job, or the message the window shows as a failure.
using BuiltJob = std::expected<std::unique_ptr<EditorJob>, std::string>;

struct EditorSize {
    float width = 620;
    float height = 760;
    bool operator==(const EditorSize&) const = default;
};

class EditorModel {
public:
    virtual ~EditorModel() = default;
    virtual TextKey title_key() const = 0;
    virtual EditorSize window_size() const = 0;
    virtual TextKey apply_key() const = 0;
    // Whether the apply button is enabled and the automatic apply may press it.
    virtual bool ready() const = 0;
    // Back to the starting values.
    virtual void reset() {}
    virtual BuiltJob build_job(const EditorContext& context) const = 0;
    // The automatic apply only: one value away from the default, so that
    // applying has something to do.
    virtual void autoapply_prepare() {}
    // True when the editor brings its own scroll area.
    virtual bool scrolls() const = 0;
    // A warning about the input (a damaged picture) that the window shows
    // in its status area; empty when there is none.
    virtual std::string notice() const { return {}; }
    // The same in the user's words, shown before `notice`.
    virtual std::optional<TextKey> notice_words() const { return std::nullopt; }
};

class Editor : public EditorModel {
public:
    // The body for one frame, drawn in the window's central area.
    virtual void ui(const EditorContext& context) = 0;
};

}  // namespace zk
