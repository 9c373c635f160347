// The language selection dialog. All of it runs on the launcher's one thread, inside the
// modal dialog of the language step.
#include "langdlg.h"

#include "guard.h"
#include "language.h"
#include "localepick.h"
#include "pane.h"
#include "resourceids.h"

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
