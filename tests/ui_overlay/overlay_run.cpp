// The overlay's entry for the real-window tests and the bench, until the
// desktop program has its `overlay` command:
//   overlay_run [--standby] [--at X Y] [--ring N] [--selection] [--fail TEXT] [--record] [FILES...]
// --fail: a choice fails with TEXT (the failure card) instead of closing.
// --record: a choice is only logged, with the number of files and the last.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/log.hpp"
#include "platform/time_stamp.hpp"
#include "ui/overlay/hand_off.hpp"
#include "ui/overlay/overlay.hpp"

int main(int argc, char** argv) {
    zk::OverlayRequest request;
    std::optional<std::string> failure;
    bool record = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--standby") {
            request.standby = true;
        } else if (a == "--fail" && i + 1 < argc) {
            failure = argv[++i];
        } else if (a == "--record") {
            record = true;
        } else if (a == "--selection") {
            request.selection = true;
        } else if (a == "--at" && i + 2 < argc) {
            // The same two signed integers as a hand-off line.
            const auto point = zk::parse_hand_off_line(std::string(argv[i + 1]) + " " + argv[i + 2]);
            if (!point) return std::fprintf(stderr, "--at needs two integers\n"), 2;
            request.at = std::pair{point->x, point->y};
            i += 2;
        } else if (a == "--ring" && i + 1 < argc) {
            request.ring = zk::parse_u64_decimal(argv[++i]);
            if (!request.ring) return std::fprintf(stderr, "--ring needs a number\n"), 2;
        } else {
            request.files.emplace_back(a);
        }
    }
    if (record)
        return zk::run_overlay(request, [](const zk::OverlayApp& app, std::size_t index) {
            if (!app.files.empty())
                zk::append_log_line(fmt::format("files: {}, last: {}", app.files.size(), app.files.back().string()));
            return zk::record_choice(app, index);
        });
    if (!failure) return zk::run_overlay(request);
    return zk::run_overlay(request, [&](const zk::OverlayApp& app, std::size_t index) {
        zk::record_choice(app, index);
        return zk::ChoiceOutcome{zk::ChoiceOutcome::Kind::Failure, std::nullopt, *failure};
    });
}
