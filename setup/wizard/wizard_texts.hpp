#pragma once
// The setup wizard's own texts in the eleven languages. Only the three usage
// lines of the finished page come from the shared text table; the step
// texts of the install itself are English.
#include <cstdint>
#include <string_view>

#include "ui/texts/texts.hpp"

namespace zk {

enum class WizardText : std::uint8_t {
    ChooseLanguage,
    StatusNotInstalled,
    StatusUpToDate,
    StatusUpdateAvailable,
    StatusFound,
    AlreadyInstalled,
    OnThisComputer,
    WhatToDo,
    UpdateOrRepair,
    UpdateOrRepairBody,
    LanguageUse,
    LanguageLater,
    WelcomeHeading,
    WelcomeBody,
    WelcomeAccount,
    ClickNext,
    LicenseHeading,
    LicenseNote,
    LicenseAccept,
    PrivacyHeading,
    PrivacyLocalTitle,
    PrivacyLocalBody,
    PrivacyInputTitle,
    PrivacyInputBody,
    PrivacyStoresTitle,
    PrivacyStoresBody,
    PrivacyChangesTitle,
    PrivacyChangesBody,
    ComponentsHeading,
    ComponentsCaption,
    OptionFfmpeg,
    OptionAutostart,
    OptionContextMenu,
    OptionDesktopShortcut,
    OptionMcp,
    OptionsCaption,
    InstallFolder,
    ReadyHeading,
    IncludedBuild,
    NotInstalledValue,
    AlreadyOnThisComputer,
    SummaryFolder,
    SummaryAutostart,
    SummaryContextMenu,
    SummaryCaption,
    ClickInstall,
    RemoveHeading,
    RemoveBody,
    RemoveConfirm,
    PleaseWait,
    DoneHeading,
    HowToUse,
    StartNow,
    RemovedHeading,
    RemovedBody,
    ErrorHeading,
    OptionSkills,
    OpenSettings,
    Continue,
    Next,
    Install,
    Remove,
    Finish,
    Cancel,
    Back,
    StepWelcome,
    StepLicense,
    StepPrivacy,
    StepOptions,
    StepInstall,
    Yes,
    No,
    Browse,
    Uninstall,
};
inline constexpr std::size_t WIZARD_TEXT_COUNT = static_cast<std::size_t>(WizardText::Uninstall) + 1;

std::string_view wizard_text(Language language, WizardText text);

// The shared table's usage lines of the finished page.
inline constexpr TextKey USAGE_LINES[] = {521, 522, 523};

}  // namespace zk
