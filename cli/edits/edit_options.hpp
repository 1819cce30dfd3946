#pragma once
// The edit commands `pdf redact`, `video ...`, `audio ...`, `image ...` and
// `metadata`: their sub-words, the edit each runs and its options. The
// options are read off the edit's parameter record, one per field (named
// like the field, its kind from the field's type), so an option and the
// JSON field it fills cannot drift apart; a field whose option reads
// differently says so in its descriptor (`--fast` for "exact": false).
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/args/args.hpp"
#include "cli/edits/option_values.hpp"
#include "ops/edit/edit.hpp"

namespace zk {

struct EditOption {
    std::string name;        // "--from"
    std::string_view field;  // "from"
    OptionKind kind = OptionKind::Text;
    bool flag = true;        // the boolean a Flag writes
    std::string_view size_field{};  // ShareOrSize: the field a size goes to
};

struct EditCommand {
    std::string_view word;  // "trim"
    std::string_view edit;  // "video_trim"
    std::vector<EditOption> options;
};

// The rows of "pdf", "video", "audio" or "image"; "compress" gives its one
// row (with no word), any other word the one row of `metadata` ("change").
std::span<const EditCommand> edit_commands_of(std::string_view command);

// The edit object of one command line, {"edit": NAME, FIELD: VALUE...},
// read into the `Edit`; or the message that ends the command line.
std::expected<nlohmann::json, std::string> edit_object_from_options(std::string_view command,
                                                                     std::string_view sub_word,
                                                                     std::span<const OptionArg> options);
std::expected<Edit, std::string> edit_params_from_options(std::string_view command, std::string_view sub_word,
                                                          std::span<const OptionArg> options);

// The hooks `read_command_line` takes: the options of these tables, and
// `edit` built from them, from the PDF page options or from the compress
// options.
EditOptionRules edit_option_rules();

}  // namespace zk
