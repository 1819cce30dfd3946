#include "ui/settings_window/ai_apps_model.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/ai_apps/config_edit.hpp"
#include "core/ai_apps/json_config.hpp"
#include "core/ai_apps/skills.hpp"
#include "core/ai_apps/toml_edit.hpp"
#include "platform/folders.hpp"
#include "platform/log.hpp"
#include "ui/kit/desktop_actions.hpp"

namespace zk {

namespace fs = std::filesystem;

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Characters a POSIX shell takes literally in an unquoted word.
bool is_shell_plain(unsigned char c) {
    return is_unreserved(c) || c == '/' || c == '+' || c == '=' || c == ':' || c == ',' || c == '@' || c == '%';
}

std::string name_and_query_link(std::string_view prefix, const McpServerSpec& launch) {
    return fmt::format("{}?name={}&config={}", prefix, SERVER_NAME,
                       percent_encode_component(base64_encode(mcp_entry_json(launch).dump())));
}

std::string in_backticks(const fs::path& path) { return fmt::format("`{}`", path.string()); }

void set_notice(AiAppsState& state, bool ok, int slot, std::string text) {
    state.notice = AiAppsNotice{ok, slot, std::move(text)};
}

void log_skills_install(const AiAppDirs& dirs) {
    if (auto done = install_skills(dirs); !done) append_log_line(fmt::format("ai apps: skills: {}", done.error()));
}

std::string has_comments_line(AiApp app, const fs::path& path, Language language) {
    return fmt::format("{}: {}", ai_app_name(app), ui_text_filled(language, 441, "{file}", in_backticks(path)));
}

}  // namespace

int ai_app_slot(AiApp app) { return int(app); }

std::array<AiAppStatus, 10> compute_ai_app_statuses(const AiAppDirs& dirs, const McpServerSpec& launch) {
    std::array<AiAppStatus, 10> out{};
    for (AiApp app : ALL_AI_APPS) {
        AiAppStatus& s = out[std::size_t(ai_app_slot(app))];
        if (app == AiApp::LmStudio) {
            s = {false, true};
        } else {
            s = {ai_app_has_entry(app, dirs, launch), ai_app_present(app, dirs, launch)};
        }
    }
    return out;
}

RowStatus ai_app_row_status(AiAppStatus status, Language language) {
    if (status.connected && status.present) return {std::string(ui_text(language, 412)), true};
    if (status.connected) return {fmt::format("{} \u00b7 {}", ui_text(language, 432), ui_text(language, 433)), false};
    if (status.present) return {};
    return {std::string(ui_text(language, 432)), false};
}

std::vector<AiAppAction> ai_app_row_actions(AiApp app, AiAppStatus status, const McpServerSpec& launch) {
    std::vector<AiAppAction> out;
    if (!status.connected && app != AiApp::LmStudio) out.push_back(AiAppAction::Connect);
    if (status.connected) out.push_back(AiAppAction::Disconnect);
    if (app_deep_link(app, launch)) out.push_back(AiAppAction::OpenInApp);
    return out;
}

std::string percent_encode_component(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (is_unreserved(c)) {
            out.push_back(char(c));
        } else {
            out += fmt::format("%{:02X}", unsigned(c));
        }
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    static constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (n > 1) v |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (n > 2) v |= std::uint32_t(static_cast<unsigned char>(bytes[i + 2]));
        out.push_back(ALPHABET[(v >> 18) & 63]);
        out.push_back(ALPHABET[(v >> 12) & 63]);
        out.push_back(n > 1 ? ALPHABET[(v >> 6) & 63] : '=');
        out.push_back(n > 2 ? ALPHABET[v & 63] : '=');
    }
    return out;
}

std::optional<std::string> app_deep_link(AiApp app, const McpServerSpec& launch) {
    switch (app) {
        case AiApp::Cursor: return name_and_query_link("cursor://anysphere.cursor-deeplink/mcp/install", launch);
        case AiApp::Copilot: {
            OrderedJson query = mcp_entry_json(launch);
            query["name"] = SERVER_NAME;
            query["type"] = "stdio";
            return "vscode:mcp/install?" + percent_encode_component(query.dump());
        }
        case AiApp::LmStudio: return name_and_query_link("lmstudio://add_mcp", launch);
        default: return std::nullopt;
    }
}

std::string shell_word(std::string_view word) {
    // A leading "~" would name a home folder.
    bool plain = !word.empty() && word.front() != '~';
    for (unsigned char c : word) plain = plain && is_shell_plain(c);
    if (plain) return std::string(word);
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

std::string command_line_text(const McpServerSpec& launch) {
    std::string out = shell_word(launch.command);
    for (const std::string& arg : launch.args) out += " " + shell_word(arg);
    return out;
}

std::vector<ManualStep> manual_steps(AiApp app, const AiAppDirs& dirs, const McpServerSpec& launch,
                                     Language language) {
    std::vector<ManualStep> out;
    const std::string terminal_caption(ui_text(language, 437));
    const std::string line = command_line_text(launch);
    switch (app) {
        case AiApp::ClaudeCode:
            out.push_back({ManualStepKind::Terminal, terminal_caption,
                           fmt::format("claude mcp add --transport stdio --scope user {} -- {}", SERVER_NAME, line)});
            break;
        case AiApp::Codex:
            out.push_back({ManualStepKind::Terminal, terminal_caption,
                           fmt::format("codex mcp add {} -- {}", SERVER_NAME, line)});
            break;
        case AiApp::GeminiCli:
            out.push_back({ManualStepKind::Terminal, terminal_caption,
                           fmt::format("gemini mcp add -s user {} {}", SERVER_NAME, line)});
            break;
        default: break;
    }
    if (auto link = app_deep_link(app, launch))
        out.push_back({ManualStepKind::Link, std::string(ui_text(language, 411)), *link});
    if (auto file = ai_app_config(app, dirs, launch)) {
        std::string text;
        if (const auto* json = std::get_if<JsonFormat>(&file->format)) {
            OrderedJson nested = OrderedJson::object();
            nested[std::string(SERVER_NAME)] = json->entry;
            for (auto key = json->key_path.rbegin(); key != json->key_path.rend(); ++key) {
                OrderedJson outer = OrderedJson::object();
                outer[*key] = std::move(nested);
                nested = std::move(outer);
            }
            text = pretty_json(nested);
        } else {
            text = toml_entry_text(launch);
        }
        out.push_back({ManualStepKind::File, ui_text_filled(language, 440, "{file}", file->path.string()), text});
    }
    return out;
}

void perform_ai_app_action(AiAppsState& state, AiApp app, AiAppAction action, const AiAppDirs& dirs,
                           const McpServerSpec& launch, Language language) {
    const std::string name(ai_app_name(app));
    const int slot = ai_app_slot(app);
    const auto after_connect = [&] {
        log_skills_install(dirs);
        append_log_line(fmt::format("\tai apps: {} connected", name));
    };
    switch (action) {
        case AiAppAction::Connect: {
            const bool present = ai_app_present(app, dirs, launch);
            const ConnectOutcome outcome = connect_ai_app(app, dirs, launch);
            if (const auto* failed = std::get_if<ConnectFailed>(&outcome)) {
                append_log_line(fmt::format("\tai apps: {}: {}", name, failed->message));
                set_notice(state, false, slot, fmt::format("{}: {}", name, failed->message));
                state.expanded = app;
            } else if (const auto* comments = std::get_if<ConnectHasComments>(&outcome)) {
                const std::string text = has_comments_line(app, comments->path, language);
                append_log_line("\tai apps: " + text);
                set_notice(state, false, slot, text);
                state.expanded = app;
            } else if (std::holds_alternative<ConnectUnchanged>(outcome)) {
                set_notice(state, true, slot, ui_text_filled(language, 415, "{app}", name));
                after_connect();
            } else {
                const auto& written = std::get<ConnectWritten>(outcome);
                std::string text = ui_text_filled(language, present ? 413 : 434, "{app}", name);
                if (written.backup) text += " " + ui_text_filled(language, 414, "{file}", in_backticks(*written.backup));
                set_notice(state, true, slot, std::move(text));
                after_connect();
            }
            break;
        }
        case AiAppAction::Disconnect: {
            if (auto done = disconnect_ai_app(app, dirs, launch); !done) {
                append_log_line(fmt::format("\tai apps: {}: {}", name, done.error()));
                set_notice(state, false, slot, fmt::format("{}: {}", name, done.error()));
            } else {
                append_log_line(fmt::format("\tai apps: {} disconnected", name));
                set_notice(state, true, slot, ui_text_filled(language, 431, "{app}", name));
            }
            break;
        }
        case AiAppAction::OpenInApp: {
            if (auto link = app_deep_link(app, launch)) {
                if (state.open_link) {
                    state.open_link(*link);
                } else {
                    open_in_explorer(*link);
                }
            }
            set_notice(state, true, slot, ui_text_filled(language, 416, "{app}", name));
            after_connect();
            break;
        }
    }
    state.statuses.reset();
}

void toggle_by_hand(AiAppsState& state, AiApp app) {
    if (state.expanded == app) {
        state.expanded.reset();
    } else {
        state.expanded = app;
    }
}

std::optional<fs::path> ai_consent_marker() {
    auto folder = state_folder_or_none();
    if (!folder) return std::nullopt;
    return *folder / "ai-apps.asked";
}

void answer_ai_consent(AiAppsState& state, bool apply, const AiAppDirs& dirs, const McpServerSpec& launch,
                       Language language) {
    if (apply) {
        std::vector<std::string> lines;
        bool ok = true;
        if (state.prompt.connect) {
            const auto outcomes = connect_found_ai_apps(dirs, launch);
            const auto names = connected_app_names(outcomes);
            if (!names.empty()) lines.push_back(ui_text_filled(language, 413, "{app}", fmt::format("{}", fmt::join(names, ", "))));
            for (const auto& [app, outcome] : outcomes) {
                if (const auto* comments = std::get_if<ConnectHasComments>(&outcome)) {
                    lines.push_back(has_comments_line(app, comments->path, language));
                    ok = false;
                } else if (const auto* failed = std::get_if<ConnectFailed>(&outcome)) {
                    append_log_line(fmt::format("\tai apps: {}: {}", ai_app_name(app), failed->message));
                    lines.push_back(fmt::format("{}: {}", ai_app_name(app), failed->message));
                    ok = false;
                }
            }
        }
        if (state.prompt.skills) {
            if (auto done = install_skills(dirs); done) {
                lines.emplace_back(ui_text(language, 420));
            } else {
                lines.push_back(done.error());
                ok = false;
            }
        }
        if (!lines.empty()) set_notice(state, ok, PROMPT_SLOT, fmt::format("{}", fmt::join(lines, "\n")));
        state.statuses.reset();
    }
    state.prompt.pending = false;
    if (auto marker = ai_consent_marker()) {
        std::error_code ec;
        fs::create_directories(marker->parent_path(), ec);
        std::ofstream(*marker, std::ios::binary | std::ios::trunc);
    }
}

namespace {

template <class Done>
void skills_notice(AiAppsState& state, const Done& done, Language language, TextKey ok_key) {
    if (done) {
        set_notice(state, true, SKILLS_SLOT, std::string(ui_text(language, ok_key)));
    } else {
        set_notice(state, false, SKILLS_SLOT, done.error());
    }
}

}  // namespace

void install_skills_clicked(AiAppsState& state, const AiAppDirs& dirs, Language language) {
    skills_notice(state, install_skills(dirs), language, 420);
}

void remove_skills_clicked(AiAppsState& state, const AiAppDirs& dirs, Language language) {
    skills_notice(state, remove_skills(dirs), language, 436);
}

AiAppsNotice by_hand_snapshot_notice(Language language) {
    const fs::path backup = "/home/user/.cursor/mcp.json.zentaruko-backup";
    return {true, ai_app_slot(AiApp::Cursor),
            ui_text_filled(language, 413, "{app}", "Cursor") + " " +
                ui_text_filled(language, 414, "{file}", in_backticks(backup))};
}

}  // namespace zk
