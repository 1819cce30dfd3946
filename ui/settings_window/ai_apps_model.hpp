#pragma once
// The AI apps page apart from drawing: the cached state of each app, the
// page's one notice, the consent prompt, what each row shows and offers,
// the texts to copy (install links, terminal lines, file entries), and what
// each button does to the apps' files.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ai_apps/catalogue.hpp"
#include "ui/texts/texts.hpp"

namespace zk {

struct AiAppStatus {
    bool connected = false;
    bool present = false;
    bool operator==(const AiAppStatus&) const = default;
};

// Slots 0 to 9 are the app rows in catalogue order.
inline constexpr int PROMPT_SLOT = 10;
inline constexpr int SKILLS_SLOT = 11;

struct AiAppsNotice {
    bool ok = true;
    int slot = 0;
    std::string text;
};

struct AiAppsPrompt {
    bool pending = false;
    bool connect = true;
    bool skills = true;
};

struct AiAppsState {
    std::optional<std::array<AiAppStatus, 10>> statuses;
    std::optional<AiApp> expanded;
    std::optional<AiAppsNotice> notice;
    AiAppsPrompt prompt;
    // Opens an install link; the desktop's opener unless a test swaps it.
    std::function<void(std::string_view)> open_link;
};

enum class AiAppAction : std::uint8_t { Connect, Disconnect, OpenInApp };

enum class ManualStepKind : std::uint8_t { Terminal, Link, File };
struct ManualStep {
    ManualStepKind kind;
    std::string caption;
    std::string text;
};

int ai_app_slot(AiApp app);

std::array<AiAppStatus, 10> compute_ai_app_statuses(const AiAppDirs& dirs, const McpServerSpec& launch);

// The status line under an app's name; empty when there is none.
// `badge` is true when it is the "Connected" badge.
struct RowStatus {
    std::string text;
    bool badge = false;
};
RowStatus ai_app_row_status(AiAppStatus status, Language language);
// The row's action buttons, in their order ("By hand" is always there).
std::vector<AiAppAction> ai_app_row_actions(AiApp app, AiAppStatus status, const McpServerSpec& launch);

// Every byte but ASCII letters, digits and "-._~" as %XX.
std::string percent_encode_component(std::string_view text);
// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> app_deep_link(AiApp app, const McpServerSpec& launch);

// The command and its arguments as a POSIX shell reads them back: a word of
// plain characters as it is, anything else in single quotes.
std::string shell_word(std::string_view word);
std::string command_line_text(const McpServerSpec& launch);
std::vector<ManualStep> manual_steps(AiApp app, const AiAppDirs& dirs, const McpServerSpec& launch,
                                     Language language);

// A row's button, performed at once; the statuses are computed again on
// the next frame.
void perform_ai_app_action(AiAppsState& state, AiApp app, AiAppAction action, const AiAppDirs& dirs,
                           const McpServerSpec& launch, Language language);
// "By hand" opens this row's section, or closes it when it is the open one.
void toggle_by_hand(AiAppsState& state, AiApp app);

// The prompt's "Apply" (`apply`) or "Not now"; either way it is answered
// and ai-apps.asked is written into the state folder.
void answer_ai_consent(AiAppsState& state, bool apply, const AiAppDirs& dirs, const McpServerSpec& launch,
                       Language language);
// The marker file's place, none without a state folder.
std::optional<std::filesystem::path> ai_consent_marker();

void install_skills_clicked(AiAppsState& state, const AiAppDirs& dirs, Language language);
void remove_skills_clicked(AiAppsState& state, const AiAppDirs& dirs, Language language);

// The notice of the "by-hand" snapshot: Cursor just connected over a file
// that was kept as a backup.
AiAppsNotice by_hand_snapshot_notice(Language language);

}  // namespace zk
