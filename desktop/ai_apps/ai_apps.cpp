/*
 * Runs one named action on the AI apps' registration and returns a single text, as success or as
 * error. Connect and refresh collect an outcome per app and share one report; remove walks all the
 * apps and then the skills. A failure in one app does not stop the others.
 */
#include "desktop/ai_apps/ai_apps.hpp"

#include <fmt/format.h>

#include "core/ai_apps/catalogue.hpp"
#include "core/ai_apps/config_edit.hpp"
#include "core/ai_apps/skills.hpp"

namespace zk {
namespace {

using Outcomes = std::vector<std::pair<AiApp, ConnectOutcome>>;

// Tests the two special outcomes first; whatever else the variant holds counts as connected.
std::string outcome_line(AiApp app, const ConnectOutcome& outcome) {
    const std::string_view name = ai_app_name(app);
    if (const auto* c = std::get_if<ConnectHasComments>(&outcome))
        return fmt::format("{}: {} has comments; add Zentaruko by hand", name, c->path.string());
    if (const auto* f = std::get_if<ConnectFailed>(&outcome)) return fmt::format("{}: {}", name, f->message);
    return fmt::format("{}: connected", name);
}

// One line per app, without a trailing newline. A single failure turns the whole text into the
// error, so lines for apps that did connect appear there too.
std::expected<std::string, std::string> report(const Outcomes& outcomes) {
    if (outcomes.empty()) return std::string("no AI apps to connect");
    std::string text;
    bool failed = false;
    for (const auto& [app, outcome] : outcomes) {
        if (!text.empty()) text += '\n';
        text += outcome_line(app, outcome);
        failed = failed || connect_failed(outcome);
    }
    if (failed) return std::unexpected(text);
    return text;
}

// Reconnects only apps that already have an entry, so it adds none to an app that lacks one.
// LmStudio is left out even when it has an entry.
Outcomes refresh(const AiAppDirs& dirs, const McpServerSpec& launch) {
    Outcomes out;
    for (AiApp app : ALL_AI_APPS)
        if (app != AiApp::LmStudio && ai_app_has_entry(app, dirs, launch)) out.emplace_back(app, connect_ai_app(app, dirs, launch));
    return out;
}

// Sums the sizes of the successful results and joins the failures with "; ". Results of 2 and 1
// give "removed from 3 settings files".
std::expected<std::string, std::string> remove_everything(const AiAppDirs& dirs, const McpServerSpec& launch) {
    std::size_t count = 0;
    std::string failures;
    for (AiApp app : ALL_AI_APPS) {
        auto done = disconnect_ai_app(app, dirs, launch);
        if (done) {
            count += done->size();
            continue;
        }
        if (!failures.empty()) failures += "; ";
        failures += fmt::format("{}: {}", ai_app_name(app), done.error());
    }
    // Runs even when some apps failed, so their errors do not keep the skills in place.
    if (auto skills = remove_skills(dirs); !skills) return std::unexpected(skills.error());
    if (!failures.empty()) return std::unexpected(failures);
    return fmt::format("removed from {} settings files", count);
}

}  // namespace

// The folders and the command-line program are looked up before the action is examined, so every
// action needs both, including skills, which does not use the launch details.
std::expected<std::string, std::string> ai_apps_command(std::string_view action) {
    auto dirs = ai_app_dirs();
    if (!dirs) return std::unexpected(std::string("no home folder"));
    auto launch = find_cli();
    if (!launch) return std::unexpected(std::string("zentaruko-cli is not next to zentaruko"));
    if (action == "connect") return report(connect_found_ai_apps(*dirs, *launch));
    if (action == "refresh") return report(refresh(*dirs, *launch));
    if (action == "skills") {
        if (auto done = install_skills(*dirs); !done) return std::unexpected(done.error());
        return std::string("skills installed");
    }
    if (action == "remove") return remove_everything(*dirs, *launch);
    return std::unexpected(fmt::format("unknown action `{}`; use connect, refresh, skills or remove", action));
}

}  // namespace zk
