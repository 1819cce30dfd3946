#pragma once
// The balloon texts of the updater in English.
#include <string>
#include <string_view>

#include "core/settings/settings.hpp"
#include "platform/text.hpp"

namespace zk {

struct UpdateNoticeTexts {
    std::string available;
    std::string updated;
    std::string title;
};

inline UpdateNoticeTexts update_notice_texts(LanguageSetting, std::string_view version) {
    return {replace_all("Version {v} is available. Click to update.", "{v}", version),
            replace_all("Zentaruko has been updated to version {v}.", "{v}", version), "Update"};
}

}  // namespace zk
