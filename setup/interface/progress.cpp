#include "setup/interface/progress.hpp"

namespace zk {
namespace {

void finish(InstallProgress& progress, const std::expected<void, std::string>& result, bool uninstalled,
            const Repaint& repaint) {
    {
        std::lock_guard guard(progress.lock);
        if (result) progress.outcome = InstallDone{uninstalled};
        else progress.outcome = InstallFailed{result.error()};
    }
    if (repaint) repaint();
}

}  // namespace

void InstallProgress::reset() {
    std::lock_guard guard(lock);
    step.clear();
    outcome.reset();
    fraction = 0;
}

InstallProgress::Seen InstallProgress::take() {
    std::lock_guard guard(lock);
    Seen seen{step, fraction, std::move(outcome)};
    outcome.reset();
    return seen;
}

ProgressSink wizard_sink(std::shared_ptr<InstallProgress> progress, Repaint repaint) {
    return [progress = std::move(progress), repaint = std::move(repaint)](std::string_view step, float fraction) {
        {
            std::lock_guard guard(progress->lock);
            progress->step = step;
            progress->fraction = fraction;
        }
        if (repaint) repaint();
    };
}

void install_worker(InstallChoices choices, std::shared_ptr<InstallProgress> progress, Repaint repaint,
                    std::shared_ptr<const InstallerBackend> backend) {
    auto result = backend->install_steps(choices, wizard_sink(progress, repaint));
    finish(*progress, result, false, repaint);
}

void uninstall_worker(std::string folder, std::shared_ptr<InstallProgress> progress, Repaint repaint,
                      std::shared_ptr<const InstallerBackend> backend) {
    wizard_sink(progress, repaint)("…", 0.5f);
    auto result = backend->uninstall_steps(folder);
    finish(*progress, result, true, repaint);
}

}  // namespace zk
