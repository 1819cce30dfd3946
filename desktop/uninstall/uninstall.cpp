#include "desktop/uninstall/uninstall.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "desktop/ai_apps/ai_apps.hpp"
#include "core/settings/settings.hpp"
#include "platform/desktop_entry/desktop_entry.hpp"
#include "platform/dialogs/dialogs.hpp"
#include "platform/folders.hpp"
#include "platform/locks.hpp"
#include "platform/log.hpp"
#include "setup/removal/removal.hpp"
#include "setup/wizard/wizard_texts.hpp"
#include "ui/texts/texts.hpp"

namespace zk {
namespace {

// Started from the app menu's action (a display, no terminal) the removal
// asks first, in the setup wizard's words; typed in a terminal or run by a
// script, the command itself is the answer.
bool asked_from_the_menu() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return !::isatty(STDIN_FILENO) && (set("DISPLAY") || set("WAYLAND_DISPLAY"));
}

Language settings_language() {
    if (auto path = settings_path())
        if (auto settings = load_settings(*path)) return ui_language(settings->language);
    return ui_language(LanguageSetting::System);
}

// Whether the user said Remove; none when no dialog could be shown.
std::optional<bool> confirm_removal() {
    const Language l = settings_language();
    auto answer = run_zenity({"--question", "--no-markup", "--title=Zentaruko",
                              fmt::format("--text={}\n\n{}", wizard_text(l, WizardText::RemoveHeading),
                                          wizard_text(l, WizardText::RemoveBody)),
                              fmt::format("--ok-label={}", wizard_text(l, WizardText::Remove)),
                              fmt::format("--cancel-label={}", wizard_text(l, WizardText::Cancel))});
    if (!answer) return std::nullopt;
    return answer->has_value();
}

}  // namespace

int run_uninstall() {
    // The AI apps' files and the skills lie in the same home as the rest.
    if (!settle_home_variable()) {
        std::fputs("zentaruko: no home folder: HOME is not set and the password database names none\n", stderr);
        return 1;
    }
    auto installation = find_installation();
    if (!installation) {
        std::fputs("zentaruko: no installation found\n", stderr);
        return 1;
    }
    if (asked_from_the_menu()) {
        const auto confirmed = confirm_removal();
        if (!confirmed || !*confirmed) {
            const char* why = confirmed ? "cancelled" : "not confirmed: zenity is not installed to ask";
            append_log_line(fmt::format("uninstall: {}", why));
            std::fputs(fmt::format("zentaruko: uninstall {}\n", why).c_str(), stderr);
            return 1;
        }
    }
    auto lock = take_instance_lock(SETUP_LOCK);
    if (!lock.acquired()) {
        std::fputs(fmt::format("zentaruko: {}\n", lock.busy() ? std::string(SETUP_BUSY_MESSAGE) : lock.error().text).c_str(),
                   stderr);
        return 1;
    }
    remove_installation(installation->folder, [](const std::filesystem::path&) {
        if (auto removed = ai_apps_command("remove"); !removed)
            append_log_line(fmt::format("uninstall: ai apps: {}", removed.error()));
    });
    return 0;
}

}  // namespace zk
