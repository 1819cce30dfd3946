#pragma once
// Texts that belong to one catalogue entry, looked up by its text key (the
// action id, such as "edit.crop"), and the texts of the update balloons.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/texts/texts.hpp"

namespace zk {

struct ToolTexts {
    std::string_view title;
    std::string_view description;
};

// The title and one-line description of an "edit." key; none for any other.
std::optional<ToolTexts> tool_texts(Language language, std::string_view key);
// The two highlight lines of an editor's intro card; empty for other keys.
std::span<const std::string_view> editor_highlights(Language language, std::string_view key);
// The two to four "How to use it" steps of an editor; none for other keys,
// whose intro card shows the general steps instead.
std::optional<std::span<const std::string_view>> editor_steps(Language language, std::string_view key);

// The label of a wheel item or tool tile: its own label when it has one
// (a format label such as "PNG"), else the text of its key, "?" for a key
// without a text.
std::string_view action_label(Language language, std::string_view key, std::optional<std::string_view> own_label);

struct UpdateNoticeTexts {
    std::string available;  // the version filled in
    std::string updated;    // the version filled in
    std::string_view title;
};
// The update balloons in the language of the setting (which becomes the
// current UI language), with `version` in place of "{v}".
UpdateNoticeTexts update_notice_texts(LanguageSetting setting, std::string_view version);

}  // namespace zk
