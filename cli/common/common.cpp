/*
 * Words usage errors for paths, picks output folders and gathers inputs without repeats. The key
 * set and the list passed to `push_unique_input` belong together and must be kept from one call to
 * the next.
 */
#include "cli/common/common.hpp"

#include <fmt/format.h>

#include "platform/text.hpp"

namespace zk {

namespace fs = std::filesystem;

CliError usage_error_for_path(const fs::path& path, std::string_view text) {
    return CliError::usage(fmt::format("{}: {}", quoted_text(path.native()), text));
}

fs::path output_folder_for(const CliArgs& args, const fs::path& input) {
    if (args.out) return *args.out;
    if (input.has_parent_path() && !input.parent_path().empty()) return input.parent_path();
    return ".";
}

void push_unique_input(InputKeys& keys, const fs::path& path, std::vector<fs::path>& inputs) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    // A path that cannot be resolved is keyed by its own text, so two spellings of it both stay.
    const std::string key = ec ? path.native() : canonical.native();
    if (keys.insert(key).second) inputs.push_back(path);
}

}  // namespace zk
