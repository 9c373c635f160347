// The language selection dialog. All of it runs on the launcher's one thread, inside the
// modal dialog of the language step.
#include "langdlg.h"

#include "console.h"
#include "country.h"
#include "hostrun.h"
#include "install.h"
#include "language.h"
#include "localepick.h"
#include "pane.h"
#include "resources.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

MutexHandle guardHandle = 0;

const RadioRow aRadios[kRadioCount] = {
    {kIdEnglish, kLangEnglish},
    {kIdFrench, kLangFrench},
    {kIdGerman, kLangGerman},
    {kIdSpanish, kLangSpanish},
    {kIdJapanese, kLangJapanese},
    {kIdItalian, kLangItalian},
    {kIdSimplifiedChinese, kLangSimplifiedChinese},
    {kIdKorean, kLangKorean},
    {kIdPortuguese, kLangBrazilianPortuguese},
    {kIdTraditionalChinese, kLangTraditionalChinese},
};

const char* const apszLanguageNames[kRadioCount] = {
    "English", "French",  "German", "Spanish",    "Japanese",
    "Italian", "Chinese", "Korean", "Portuguese", "ChineseT",
};

const std::uint16_t kBlockTargets[kBlockTextCount] = {
    kBlockTitle,   kIdLanguageGroup,     kIdNext,     kIdCancel,  kIdEnglish,           kIdFrench,
    kIdGerman,     kIdSpanish,           kIdJapanese, kIdItalian, kIdSimplifiedChinese, kIdKorean,
    kIdPortuguese, kIdTraditionalChinese};

void TakeGuardOrRefuse(GuiHandle owner) {
    const int taken = MutexCreate(kGuardName, &guardHandle);
    if (taken == 0) {
        return;
    }
    guardHandle = 0;
    // Only a guard that another launcher holds means a second instance. When the guard
    // cannot be made at all (no private folder, no descriptors), the user is not kept
    // from installing: the language form goes on without a guard.
    if (taken != EEXIST) {
        return;
    }
    ShowLauncherMessage(kGuardText, owner);
    std::fflush(nullptr);
    std::_Exit(1);
}

void CloseGuard() {
    MutexClose(guardHandle);
    guardHandle = 0;
}

namespace {

const RadioRow* FindRadio(std::uint16_t id) {
    for (const RadioRow& row : aRadios) {
        if (row.radioId == id) {
            return &row;
        }
    }
    return nullptr;
}

// A pick of `row`, by the user or by the preselection: the button checked (without a
// notification of its own), iLangBase set, the block in place.
void Pick(GuiHandle dialog, const RadioRow& row) {
    GuiSendDialogItemMessage(dialog, row.radioId, kGuiMsgSetCheck, 1, 0);
    iLangBase = row.base;
    SetDialogLanguage(dialog, row.base);
}

} // namespace

void CenterDialog(GuiHandle dialog) {
    GuiWindowPos pos = {0, 0, 0, 0};
    GuiQueryWindowPos(dialog, &pos);
    const auto screenWidth = static_cast<std::int16_t>(GuiQuerySystemValue(kGuiScreenWidth));
    const auto screenHeight = static_cast<std::int16_t>(GuiQuerySystemValue(kGuiScreenHeight));
    const auto width = static_cast<std::int16_t>(pos.cx);
    const auto height = static_cast<std::int16_t>(pos.cy);
    const auto x = static_cast<std::int16_t>((screenWidth - width) / 2);
    const auto y = static_cast<std::int16_t>((screenHeight - height) / 2);
    GuiSetWindowPos(dialog, x, y, 0, 0, kGuiMove);
}

void SetDialogLanguage(GuiHandle dialog, std::int32_t base) {
    // The block is drawn in its own language's glyph forms (Japanese Han characters as
    // Japanese readers know them); the geometry stays that of the default font.
    GuiSetTextLanguage(dialog, LanguageTag(base));
    char szText[256];
    for (std::int32_t key = 1; key <= kBlockTextCount; ++key) {
        GuiLoadString(static_cast<std::uint32_t>(base + key), sizeof szText, szText);
        const std::uint16_t target = kBlockTargets[key - 1];
        if (target == kBlockTitle) {
            GuiSetWindowText(dialog, szText);
        } else {
            GuiSetDialogItemText(dialog, target, szText);
        }
    }
}

int PreselectedRow() {
    CountryInfo country;
    CountryQuery(&country);
    const char* name = LanguageNameFromCountry(country);
    for (int row = 0; name != nullptr && row < kRadioCount; ++row) {
        if (std::strcmp(apszLanguageNames[row], name) == 0) {
            return row;
        }
    }
    return -1;
}

std::uintptr_t LanguageDlgProc(GuiHandle dialog, std::uint32_t message, std::uintptr_t mp1,
                               std::uintptr_t mp2) {
    switch (message) {
    case kGuiMsgInitDialog: {
        TakeGuardOrRefuse(dialog);
        CenterDialog(dialog);
        GuiSendDialogItemMessage(dialog, kIdEnglish, kGuiMsgSetCheck, 1, 0);
        if (const int row = PreselectedRow(); row >= 0) {
            Pick(dialog, aRadios[row]);
        }
        AttachPane(dialog, kIdPicturePane);
        return 0;
    }
    case kGuiMsgControl: {
        // Every notification of a radio button is a pick, a click on the checked one and a
        // double click included; those of other controls are dropped.
        const auto id = static_cast<std::uint16_t>(mp1 & 0xFFFF);
        if (id < kIdEnglish || id > kIdTraditionalChinese) {
            return 0;
        }
        if (const RadioRow* row = FindRadio(id); row != nullptr) {
            Pick(dialog, *row);
        }
        return 0;
    }
    case kGuiMsgCommand: {
        const auto command = static_cast<std::uint16_t>(mp1 & 0xFFFF);
        if (command == kGuiCommandOk || command == kGuiCommandCancel) {
            CloseGuard();
            GuiDismissDialog(dialog, command == kGuiCommandOk ? 1 : 0);
        }
        return 0;
    }
    case kGuiMsgClose:
        CloseGuard();
        GuiDismissDialog(dialog, 0);
        return 0;
    default:
        return GuiDefDialogProc(dialog, message, mp1, mp2);
    }
}

std::int32_t RunLanguageDialog() {
    if (GuiWindowsAvailable() != 0) {
        const std::uintptr_t result =
            GuiRunDialog(kGuiDesktop, kGuiDesktop, LanguageDlgProc, kDialogLanguage, nullptr);
        if (result != kGuiDialogError) {
            return static_cast<std::int32_t>(result);
        }
    }
    // No dialog could appear: that is no confirmation. Ask in the terminal, or say why
    // nothing happens.
    if (ConsoleAvailable() != 0) {
        return RunLanguageConsole();
    }
    ConsoleWriteError("install: no window system and no terminal to ask for the language in, "
                      "so nothing is started; a language switch (such as -lf for French) "
                      "chooses it without asking\n");
    return 0;
}
