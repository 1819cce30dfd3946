#pragma once
// `zentaruko ai-apps ACTION`: the entry point the setup program, the
// uninstaller and the command line share for the AI apps' registration.
#include <expected>
#include <string>
#include <string_view>

namespace zk {

// connect, refresh, skills or remove. Success: the text for standard
// output; failure: the error text. Never opens a window.
std::expected<std::string, std::string> ai_apps_command(std::string_view action);

}  // namespace zk
