#include "desktop/command/command.hpp"

#include <charconv>
#include <optional>

#include <fmt/format.h>

namespace zk {
namespace {

constexpr std::string_view kUsage =
    "Zentaruko — zero-click offline file converter\n"
    "\n"
    "USAGE:\n"
    "    zentaruko                       Run the resident tray process\n"
    "    zentaruko overlay [FILES…]      Show the wheel (for FILES, or waiting for a drag)\n"
    "    zentaruko settings              Open settings\n"
    "    zentaruko edit TOOL FILES…      Open an editor (crop, trim, normalize…) for FILES\n"
    "    zentaruko uninstall             Remove Zentaruko from this PC (Windows installs)\n"
    "    zentaruko ai-apps connect       Connect Zentaruko (MCP) to the AI apps on this computer\n"
    "    zentaruko ai-apps skills        Install the skills that tell AI apps when to use Zentaruko\n"
    "    zentaruko ai-apps refresh       Rewrite Zentaruko's entry only where it is already (updates)\n"
    "    zentaruko ai-apps remove        Take Zentaruko and its skills out of the AI apps again\n"
    "    zentaruko FILES…                Same as `overlay FILES…`\n"
    "\n"
    "OPTIONS:\n"
    "    --at X Y        Centre the overlay on this screen position (pixels; points on macOS;\n"
    "                    on Wayland compositor layout coordinates, honoured on Hyprland)\n"
    "    -h, --help      Show this help\n"
    "    -V, --version   Show the version\n";

// Digits alone after the sign, nothing else, within the type's range.
template <class T>
std::optional<T> parse_digits(std::string_view text, bool minus_allowed) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || (minus_allowed && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // Read with the sign so that the most negative value fits.
    std::string digits = negative ? "-" + std::string(text) : std::string(text);
    T value{};
    auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (err != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The arguments with every "-psn_" one left out, wherever it stands.
std::vector<std::string_view> without_psn(std::span<const std::string> args) {
    std::vector<std::string_view> out;
    for (const auto& a : args)
        if (!std::string_view(a).starts_with("-psn_")) out.push_back(a);
    return out;
}

DesktopCommand overlay_options(std::span<const std::string_view> args) {
    OverlayRequest request;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--at") {
            std::optional<std::int32_t> x, y;
            if (i + 1 < args.size()) x = parse_screen_coordinate(args[i + 1]);
            if (i + 2 < args.size()) y = parse_screen_coordinate(args[i + 2]);
            if (!x || !y) return UsageError{"--at needs two integers"};
            request.at = std::pair{*x, *y};
            i += 2;
        } else if (a == "--ring") {
            std::optional<std::uint64_t> ring;
            if (i + 1 < args.size()) ring = parse_ring_number(args[i + 1]);
            if (!ring) return UsageError{"--ring needs a number"};
            request.ring = *ring;
            i += 1;
        } else if (a == "--selection") {
            request.selection = true;
        } else if (a == "--standby") {
            request.standby = true;
        } else if (a.size() >= 2 && a.starts_with("--")) {
            return UsageError{fmt::format("unknown option `{}`", a)};
        } else {
            request.files.emplace_back(std::string(a));
        }
    }
    return OverlayCommand{std::move(request)};
}

}  // namespace

std::optional<std::int32_t> parse_screen_coordinate(std::string_view text) { return parse_digits<std::int32_t>(text, true); }

std::optional<std::uint64_t> parse_ring_number(std::string_view text) { return parse_digits<std::uint64_t>(text, false); }

std::string_view desktop_usage_text() { return kUsage; }

void make_files_absolute(DesktopCommand& command, const std::filesystem::path& folder) {
    auto absolute = [&](const std::filesystem::path& file) { return file.empty() || file.is_absolute() ? file : folder / file; };
    if (auto* overlay = std::get_if<OverlayCommand>(&command))
        for (auto& file : overlay->request.files) file = absolute(file);
    if (auto* editor = std::get_if<EditorCommand>(&command))
        for (auto& file : editor->files) file = absolute(file).string();
}

DesktopCommand parse_desktop_command(std::span<const std::string> raw) {
    const std::vector<std::string_view> args = without_psn(raw);
    if (args.empty()) return DaemonCommand{};
    const std::string_view first = args.front();
    const auto rest = std::span<const std::string_view>(args).subspan(1);
    if (first == "daemon") return DaemonCommand{};
    if (first == "overlay") return overlay_options(rest);
    if (first == "settings") return SettingsCommand{};
    if (first == "edit") {
        if (rest.empty()) return UsageError{"edit needs a tool name"};
        EditorCommand editor{std::string(rest.front()), {}};
        for (auto f : rest.subspan(1)) editor.files.emplace_back(f);
        return editor;
    }
    if (first == "uninstall") return UninstallCommand{};
    if (first == "ai-apps") {
        if (rest.empty()) return UsageError{"ai-apps needs connect, skills or remove"};
        return AiAppsCommand{std::string(rest.front())};
    }
    if (first == "-h" || first == "--help") return HelpCommand{};
    if (first == "-V" || first == "--version") return VersionCommand{};
    return overlay_options(args);
}

}  // namespace zk
