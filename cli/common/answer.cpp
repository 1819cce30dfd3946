#include "cli/common/answer.hpp"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/text.hpp"

namespace zk {

namespace {

std::mutex g_stdout_mutex;
std::mutex g_stderr_mutex;
std::atomic<bool> g_stopped{false};

}  // namespace

IoResult<void> write_stdout(std::string_view bytes) {
    std::lock_guard lock(g_stdout_mutex);
    if (g_stopped) return {};
    return write_all(STDOUT_FILENO, bytes);
}

void write_stderr(std::string_view bytes) {
    std::lock_guard lock(g_stderr_mutex);
    if (g_stopped) return;
    (void)write_all(STDERR_FILENO, bytes);
}

// No lock: a writer stuck on a full pipe must not hold the end up.
void stop_answering() { g_stopped = true; }

bool answering_stopped() { return g_stopped; }

CliError answer_write_error(const IoError& error) {
    return CliError{"cannot write to standard output: " + error.message(), "output", 1};
}

IoResult<void> print_answer(const nlohmann::json& value) {
    // nlohmann's default object is a std::map: keys come in byte order.
    std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    return write_stdout(text);
}

std::string display_path(const std::filesystem::path& path) {
    std::string_view text = path.native();
    if (text == ".") return {};
    if (text.starts_with("./")) {
        text.remove_prefix(1);
        while (text.starts_with('/')) text.remove_prefix(1);
    }
    return to_valid_utf8(text);
}

}  // namespace zk
