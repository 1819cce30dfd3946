#pragma once
// The editor window without its drawing: the job slot (idle, running, done,
// failed), applying, cancelling and resetting, the automatic apply's
// timeline and report, the bring-to-front phase and the monitor fit rule.
// The view calls these once per frame; nothing here waits except the drop
// of a running job, which cancels it and waits (bounded) for its clean-up.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/settings/settings.hpp"
#include "ui/editor/framework/clock.hpp"
#include "ui/editor/framework/editor.hpp"
#include "ui/editor/framework/job.hpp"

namespace zk {

struct JobIdle {};
struct JobRunning {
    std::shared_ptr<CancelFlag> cancel;
    Progress progress = Progress::busy();
    std::shared_ptr<Receiver<EditorJobMessage>> receiver;
};
struct JobDone {
    std::filesystem::path path;
    std::vector<std::string> notes;  // warnings about the files made
};
struct JobFailed {
    std::string message;
    std::optional<std::filesystem::path> made;  // what the failed job made all the same
    std::optional<TextKey> words;               // shown instead of the message
};
// What the window's status says of a failure: its words, else the message.
std::string failure_shown(Language language, const JobFailed& failed);
using EditorJobState = std::variant<JobIdle, JobRunning, JobDone, JobFailed>;

// What the window reads from its environment at start.
struct EditorAppStart {
    std::string tool_id;
    Settings settings;
    Palette palette;
    std::optional<std::filesystem::path> autoapply_target;  // ZENTARUKO_AUTOAPPLY
    bool autoapply_env = false;                             // the variable is set at all
    bool snapshot = false;                                  // a documentation snapshot is asked for
    bool help_open = false;                                 // ZENTARUKO_SNAPSHOT_HELP
};
EditorAppStart editor_app_start_from_env(std::string tool_id, Settings settings, Palette palette);

// Starts a job's worker; the default runs `editor_job_worker` on a detached thread.
using JobStarter = std::function<void(std::unique_ptr<EditorJob>, Sender<EditorJobMessage>,
                                      std::shared_ptr<CancelFlag>, std::function<void()> repaint)>;
JobStarter thread_job_starter();

// What the automatic apply asks of the window this frame.
struct AutoapplyStep {
    std::uint32_t repaint_ms = 0;  // 0: no repaint asked
    bool snapshot = false;         // ask for the documentation snapshot
    std::optional<int> exit_code;  // close the window and end with this code
};

// The always-on-top phase of the first 1.5 s.
enum class RaiseStep : std::uint8_t { KeepOnTop, BackToNormal, Done };

// How long a closing window waits for a running job's clean-up.
inline constexpr std::chrono::milliseconds JOB_CLEANUP_WAIT{10'000};

class EditorAppModel {
public:
    EditorAppModel(std::unique_ptr<Editor> editor, EditorAppStart start, const Clock& clock,
                   JobStarter starter = thread_job_starter());
    // A running job is cancelled and its clean-up waited for (bounded), so
    // that no partial file stays behind.
    ~EditorAppModel();
    EditorAppModel(const EditorAppModel&) = delete;
    EditorAppModel& operator=(const EditorAppModel&) = delete;

    Editor& editor() { return *editor_; }
    const Editor& editor() const { return *editor_; }
    const EditorJobState& job() const { return job_; }
    bool running() const { return std::holds_alternative<JobRunning>(job_); }
    const std::string& tool_id() const { return start_.tool_id; }
    const Settings& settings() const { return start_.settings; }
    const Palette& palette() const { return start_.palette; }
    Language language() const;
    EditorContext context() const { return EditorContext{start_.palette, start_.settings, language()}; }
    double elapsed() const { return clock_.now() - started_at_; }

    bool help_open() const { return help_open_; }
    void set_help_open(bool open) { help_open_ = open; }

    // Takes the job's waiting messages; true while it still runs (the
    // window looks again after 100 ms).
    bool receive_job_messages();
    // Builds the editor's job and starts it, or fails with its message.
    void apply(const std::function<void()>& repaint);
    // Sets the running job's cancel flag; the worker's answer follows.
    void cancel_job();
    // The editor's reset, then an idle job slot; nothing while a job runs.
    void reset();

    AutoapplyStep autoapply_step(const std::function<void()>& repaint);
    RaiseStep raise_step();
    // The code of the written report (the window ends with it once its
    // snapshot is taken).
    std::optional<int> reported_code() const { return reported_code_; }

private:
    void report(std::string_view status, int code, AutoapplyStep& step);

    std::unique_ptr<Editor> editor_;
    EditorAppStart start_;
    const Clock& clock_;
    JobStarter starter_;
    double started_at_ = 0;
    EditorJobState job_ = JobIdle{};
    bool autoapply_started_ = false;
    bool help_open_ = false;
    bool raised_ = false;
    std::optional<int> reported_code_;
};

// The report line of the automatic apply: "TITLE\tE.Es\tSTATUS\n"; a
// failure's status is what the window says of it.
std::string autoapply_report_line(std::string_view title, double elapsed, std::string_view status);

struct WindowPlacement {
    float width = 0, height = 0;
    float x = 0, y = 0;
    bool operator==(const WindowPlacement&) const = default;
};
// The new size and place of a window too big for its monitor, or none when
// it fits: at most (W - 40, H - 110), never below (420, 480), centred and
// lifted by 30.
std::optional<WindowPlacement> fit_to_monitor(float monitor_w, float monitor_h, float inner_w, float inner_h);

// The file name shown after "Saved as": empty when it is not valid text.
std::string saved_name_of(const std::filesystem::path& path);
// The result line of a finished job: "Saved as {n}", followed by the
// warnings about what was made.
std::string done_text(Language language, const JobDone& done);

}  // namespace zk
