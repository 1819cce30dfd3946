#pragma once
// Process plumbing of the desktop program: the running processes of an
// installation, starts that outlive the starter (as the desktop user when
// we run elevated), a terminal in a folder, revealing a file in the file
// manager, and the quit signal that ends a running resident process.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/io.hpp"

namespace zk {

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::filesystem::path program;  // the process's program file
};

// The processes other than this one whose program file lies inside
// `folder` (compared component by component, after resolving links).
std::vector<ProcessEntry> find_program_processes(const std::filesystem::path& folder);

// With `skip`, removes the command-line program's processes (by file name,
// ASCII case ignored); without it the list stays as it is.
void drop_cli_processes(std::vector<ProcessEntry>& list, bool skip);

struct DetachedStart {
    std::filesystem::path program;  // absolute, or a bare name found in PATH
    std::vector<std::string> args;
    std::optional<std::filesystem::path> working_dir;
    // When we run as root on behalf of a desktop user (sudo, pkexec), start
    // it as that user instead.
    bool as_desktop_user = true;
};

// Starts a program in a session of its own, with the standard streams on
// the null device, not tied to our lifetime and never waited for. A
// missing or non-executable program is reported before anything starts.
IoResult<void> spawn_detached(const DetachedStart& start);
// The same for the program file open on `program_fd` (start.program is not
// looked at), so that the file checked is the file started whatever its
// path names by now.
IoResult<void> spawn_detached_from(int program_fd, const DetachedStart& start);

// A start on behalf of the desktop user: the resident process relaunching
// itself, settings and editor windows.
inline IoResult<void> shell_execute_as_user(const std::filesystem::path& program, std::vector<std::string> args,
                                            std::optional<std::filesystem::path> working_dir) {
    return spawn_detached({program, std::move(args), std::move(working_dir), true});
}

// The desktop user we act for when running as root (SUDO_UID, PKEXEC_UID);
// none when we are not root or no such user is named.
std::optional<uid_t> desktop_user_for_root();

// A terminal whose working folder is `folder` (the folder is never put on
// its command line). Tries x-terminal-emulator, then a few common ones;
// the error is the last attempt's.
IoResult<void> open_terminal_at(const std::filesystem::path& folder);

// Asks the file manager over D-Bus to show the file selected; when no file
// manager answers, opens the containing folder with xdg-open.
IoResult<void> reveal_in_file_manager(const std::filesystem::path& path);

// file:// form of an absolute path, every byte outside the unreserved set
// percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// The quit signal: a FIFO in $XDG_RUNTIME_DIR/zentaruko (mode 0700), or in
// the state folder when there is no runtime folder.
IoResult<std::filesystem::path> quit_fifo_path();

// Watches the quit FIFO on a thread of its own and calls `on_quit` once
// when someone sets it. Dropping the watcher stops the thread.
class QuitWatcher {
public:
    QuitWatcher(QuitWatcher&&) noexcept;
    QuitWatcher& operator=(QuitWatcher&&) noexcept;
    ~QuitWatcher();

private:
    struct State;
    explicit QuitWatcher(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    friend IoResult<QuitWatcher> watch_quit_event(std::function<void()> on_quit);
};

IoResult<QuitWatcher> watch_quit_event(std::function<void()> on_quit);

// Sets the quit signal. With no resident process watching it does nothing
// and succeeds; setting it twice is harmless.
IoResult<void> set_quit_event();
// The same, telling whether a resident process was there to hear it.
IoResult<bool> send_quit_event();

// zenity's folder dialog, starting in `start` when given; the folder
// picked, none when cancelled or when it cannot be shown.
std::optional<std::filesystem::path> run_folder_dialog(const std::optional<std::filesystem::path>& start,
                                                       const std::string& title);

}  // namespace zk
