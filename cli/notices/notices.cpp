/*
 * Puts together the licence text the program prints: the linked-in notices first, then the FFmpeg
 * files found relative to the running program, which is located through /proc/self/exe.
 */
#include "cli/notices/notices.hpp"

#include <array>
#include <system_error>

#include "platform/io.hpp"
#include "platform/text.hpp"

extern "C" const char zk_notices_text[];
extern "C" const char zk_notices_text_end[];

namespace zk {

namespace fs = std::filesystem;

std::string_view notices_text() {
    // The length comes from the distance between the two linked symbols, so no terminating zero is
    // needed.
    return {zk_notices_text, static_cast<std::size_t>(zk_notices_text_end - zk_notices_text)};
}

std::string notices_with_files(const fs::path& program_folder) {
    const std::string rule(80, '=');
    std::string text(notices_text());
    for (const char* name : {"ffmpeg-LICENSE.txt", "ffmpeg-SOURCES.txt"}) {
        for (const char* place : {"tools", "../Resources"}) {
            const auto bytes = read_file_bytes(program_folder / place / name);
            // An unreadable or non-UTF-8 copy only moves the search to the next place.
            if (!bytes || !is_valid_utf8(*bytes)) continue;
            text += "\n\n" + rule + "\n" + name + "\n" + rule + "\n\n" + *bytes;
            break;
        }
    }
    return text;
}

std::string print_notices() {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !program.has_parent_path()) return std::string(notices_text());
    return notices_with_files(program.parent_path());
}

}  // namespace zk
