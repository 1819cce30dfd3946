#pragma once
// The command line of `zentaruko`: the mode word first, then what the mode
// reads. Words are compared exactly, letter case included.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/kit/windows.hpp"

namespace zk {

inline constexpr std::string_view DESKTOP_VERSION_LINE = "zentaruko 1.0.1";

struct DaemonCommand {};
struct OverlayCommand {
    OverlayRequest request;
};
struct SettingsCommand {};
struct EditorCommand {
    std::string tool;
    std::vector<std::string> files;
};
struct UninstallCommand {};
struct AiAppsCommand {
    std::string action;
};
struct HelpCommand {};
struct VersionCommand {};
struct UsageError {
    std::string message;
};

using DesktopCommand = std::variant<DaemonCommand, OverlayCommand, SettingsCommand, EditorCommand, UninstallCommand,
                                    AiAppsCommand, HelpCommand, VersionCommand, UsageError>;

// The arguments after the program path.
DesktopCommand parse_desktop_command(std::span<const std::string> args);

// The files of an overlay or editor command made absolute against FOLDER,
// the working folder the program was started in: windows and jobs later
// take a file's folder as the place for its results, and a bare name has
// none.
void make_files_absolute(DesktopCommand& command, const std::filesystem::path& folder);

// The help text, line feed after its last line included.
std::string_view desktop_usage_text();

// "-5" and "+7" read; anything but an optional sign and digits within range
// does not.
std::optional<std::int32_t> parse_screen_coordinate(std::string_view text);
std::optional<std::uint64_t> parse_ring_number(std::string_view text);

}  // namespace zk
