#pragma once
// How the wizard's worker threads hand their progress and outcome to the
// window: one record behind a mutex, and a repaint request after each change.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "setup/interface/backend.hpp"

namespace zk {

struct InstallDone {
    bool uninstalled = false;
};
struct InstallFailed {
    std::string message;
};
using InstallOutcome = std::variant<InstallDone, InstallFailed>;

struct InstallProgress {
    // Fields below only under the "progress lock".
    std::mutex lock;
    std::string step;
    std::optional<InstallOutcome> outcome;
    float fraction = 0;

    void reset();
    struct Seen {
        std::string step;
        float fraction = 0;
        std::optional<InstallOutcome> outcome;
    };
    // The step and fraction, and the outcome taken out of the record.
    Seen take();
};

// Any handle that wakes the window from another thread.
using Repaint = std::function<void()>;

// The sink the wizard gives the install steps.
ProgressSink wizard_sink(std::shared_ptr<InstallProgress> progress, Repaint repaint);

// The worker bodies, each run on a thread of its own.
void install_worker(InstallChoices choices, std::shared_ptr<InstallProgress> progress, Repaint repaint,
                    std::shared_ptr<const InstallerBackend> backend);
void uninstall_worker(std::string folder, std::shared_ptr<InstallProgress> progress, Repaint repaint,
                      std::shared_ptr<const InstallerBackend> backend);

}  // namespace zk
