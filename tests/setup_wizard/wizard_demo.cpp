// The wizard on a stand-in backend, for the snapshot test: installed or not
// as ZENTARUKO_SNAPSHOT_PAGE needs it, in the language LANGUAGE names.
#include <cstdlib>
#include <string_view>

#include "tests/setup_wizard/fake_backend.hpp"
#include "setup/wizard/wizard_window.hpp"

int main() {
    auto backend = std::make_shared<zk::test::FakeBackend>();
    const char* page = std::getenv("ZENTARUKO_SNAPSHOT_PAGE");
    const std::string_view name = page ? page : "";
    if (name == "maintenance" || name == "uninstall" || name == "removed" || name == "components") {
        backend->make_installed();
        backend->status.installed_version = "v1.0.0 → v1.0.1";
        backend->status.version_kind = 2;
        backend->state->language = 0;
    }
    backend->carried_ffmpeg = false;  // as the real setup program
    backend->status.ffmpeg = zk::FfmpegState::FoundOnThisPc;
    backend->status.ffmpeg_found_at = "/usr/bin/ffmpeg";
    auto ran = zk::run_installer_window(backend, std::nullopt, std::nullopt);
    return ran ? 0 : 1;
}
