#include "ui/editor/framework/app_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/text.hpp"

namespace zk {

namespace {
constexpr double PREPARE_AFTER = 3.0;
constexpr double APPLY_AFTER = 4.0;
constexpr double NOT_READY_AFTER = 30.0;
constexpr double TIMEOUT_AFTER = 240.0;
constexpr double RAISE_FOR = 1.5;
}  // namespace

EditorAppStart editor_app_start_from_env(std::string tool_id, Settings settings, Palette palette) {
    EditorAppStart start;
    start.tool_id = std::move(tool_id);
    start.settings = std::move(settings);
    start.palette = palette;
    if (const char* target = std::getenv("ZENTARUKO_AUTOAPPLY")) {
        start.autoapply_env = true;
        start.autoapply_target = std::filesystem::path(target);
    }
    start.snapshot = std::getenv("ZENTARUKO_SNAPSHOT") != nullptr;
    start.help_open = std::getenv("ZENTARUKO_SNAPSHOT_HELP") != nullptr;
    return start;
}

JobStarter thread_job_starter() {
    return [](std::unique_ptr<EditorJob> job, Sender<EditorJobMessage> sender, std::shared_ptr<CancelFlag> cancel,
              std::function<void()> repaint) {
        std::thread([job = std::move(job), sender = std::move(sender), cancel = std::move(cancel),
                     repaint = std::move(repaint)]() mutable {
            editor_job_worker(std::move(job), std::move(sender), std::move(cancel), repaint);
        }).detach();
    };
}

EditorAppModel::EditorAppModel(std::unique_ptr<Editor> editor, EditorAppStart start, const Clock& clock,
                               JobStarter starter)
    : editor_(std::move(editor)), start_(std::move(start)), clock_(clock), starter_(std::move(starter)) {
    started_at_ = clock_.now();
    help_open_ = start_.help_open;
}

EditorAppModel::~EditorAppModel() {
    if (auto* running = std::get_if<JobRunning>(&job_)) {
        running->cancel->store(true);
        running->receiver->wait_sender_gone(JOB_CLEANUP_WAIT);
    }
}

Language EditorAppModel::language() const { return ui_language(start_.settings.language); }

bool EditorAppModel::receive_job_messages() {
    auto* running = std::get_if<JobRunning>(&job_);
    if (!running) return false;
    for (;;) {
        std::optional<EditorJobMessage> message;
        const Receive got = running->receiver->try_receive(message);
        if (got != Receive::Value) return true;  // stays Running: a lost worker keeps the bar moving
        if (auto* p = std::get_if<Progress>(&*message)) {
            running->progress = *p;
            continue;
        }
        auto& finished = std::get<JobFinished>(*message);
        if (auto* path = std::get_if<std::filesystem::path>(&finished.result))
            job_ = JobDone{std::move(*path), std::move(finished.notes)};
        else
            job_ = JobFailed{std::move(std::get<std::string>(finished.result)), std::move(finished.made),
                             finished.words};
        return false;
    }
}

void EditorAppModel::apply(const std::function<void()>& repaint) {
    if (running()) return;
    BuiltJob built = editor_->build_job(context());
    if (!built) {
        job_ = JobFailed{std::move(built.error()), std::nullopt, std::nullopt};
        return;
    }
    auto cancel = std::make_shared<CancelFlag>(false);
    auto [sender, receiver] = make_channel<EditorJobMessage>();
    auto shared_receiver = std::make_shared<Receiver<EditorJobMessage>>(std::move(receiver));
    job_ = JobRunning{cancel, Progress::busy(), shared_receiver};
    starter_(std::move(*built), std::move(sender), cancel, repaint);
}

void EditorAppModel::cancel_job() {
    if (auto* running = std::get_if<JobRunning>(&job_)) running->cancel->store(true);
}

void EditorAppModel::reset() {
    if (running()) return;
    editor_->reset();
    job_ = JobIdle{};
}

std::string autoapply_report_line(std::string_view title, double elapsed, std::string_view status) {
    return fmt::format("{}\t{:.1f}s\t{}\n", title, elapsed, status);
}

void EditorAppModel::report(std::string_view status, int code, AutoapplyStep& step) {
    const std::string line =
        autoapply_report_line(ui_text(language(), editor_->title_key()), elapsed(), status);
    if (std::FILE* f = std::fopen(start_.autoapply_target->c_str(), "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
    start_.autoapply_target.reset();
    reported_code_ = code;
    if (start_.snapshot) step.snapshot = true;
    else step.exit_code = code;
}

AutoapplyStep EditorAppModel::autoapply_step(const std::function<void()>& repaint) {
    AutoapplyStep step;
    const double e = elapsed();
    if (!start_.autoapply_target) {
        if (start_.autoapply_env) {
            step.repaint_ms = 100;
        } else if (start_.snapshot) {
            if (e > APPLY_AFTER || (e > 2.5 && editor_->ready())) step.snapshot = true;
            step.repaint_ms = 100;
        }
        return step;
    }
    step.repaint_ms = 200;
    if (std::holds_alternative<JobIdle>(job_) && !autoapply_started_) {
        if (e > PREPARE_AFTER) editor_->autoapply_prepare();
        if (e > APPLY_AFTER && editor_->ready()) {
            autoapply_started_ = true;
            apply(repaint);
        } else if (e > NOT_READY_AFTER) {
            report("NOT READY", 1, step);
        }
    } else if (std::holds_alternative<JobIdle>(job_) || running()) {
        if (e > TIMEOUT_AFTER) report("TIMEOUT", 1, step);
    } else if (auto* done = std::get_if<JobDone>(&job_)) {
        report(fmt::format("OK {}", done->path.string()), 0, step);
    } else if (auto* failed = std::get_if<JobFailed>(&job_)) {
        report(fmt::format("FAILED {}", failure_shown(language(), *failed)), 1, step);
    }
    return step;
}

RaiseStep EditorAppModel::raise_step() {
    if (raised_) return RaiseStep::Done;
    if (elapsed() < RAISE_FOR) return RaiseStep::KeepOnTop;
    raised_ = true;
    return RaiseStep::BackToNormal;
}

std::optional<WindowPlacement> fit_to_monitor(float monitor_w, float monitor_h, float inner_w, float inner_h) {
    const float maxw = std::max(monitor_w - 40.0f, 420.0f);
    const float maxh = std::max(monitor_h - 110.0f, 480.0f);
    if (inner_w <= maxw && inner_h <= maxh) return std::nullopt;
    WindowPlacement p;
    p.width = std::min(inner_w, maxw);
    p.height = std::min(inner_h, maxh);
    p.x = std::max((monitor_w - p.width) * 0.5f, 0.0f);
    p.y = std::max((monitor_h - p.height) * 0.5f - 30.0f, 0.0f);
    return p;
}

std::string saved_name_of(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return is_valid_utf8(name) ? name : std::string();
}

std::string failure_shown(Language language, const JobFailed& failed) {
    return failed.words ? std::string(ui_text(language, *failed.words)) : failed.message;
}

std::string done_text(Language language, const JobDone& done) {
    std::string text = ui_text_filled(language, 24, "{n}", saved_name_of(done.path));
    for (const std::string& note : done.notes) text += fmt::format("; {}", note);
    return text;
}

}  // namespace zk
