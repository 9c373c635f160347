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

namespace {

constexpr std::uint16_t kTitle = 0; // the dialog's title in the block table

// Where the texts base+1 to base+14 of a language block go, in key order.
constexpr std::uint16_t kBlockTargets[14] = {
    kTitle,        kIdLanguageGroup,     kIdNext,     kIdCancel,  kIdEnglish,           kIdFrench,
    kIdGerman,     kIdSpanish,           kIdJapanese, kIdItalian, kIdSimplifiedChinese, kIdKorean,
    kIdPortuguese, kIdTraditionalChinese};

// Takes the guard, or refuses: the refusal is shown (in the launcher's box, OK button and
// information icon, owned by `owner`; or on the terminal in the terminal form) and the
// process ends at once with exit code 1. Whatever made the creation fail, the refusal is
// the same.
void TakeGuardOrRefuse(GuiHandle owner) {
    if (MutexCreate(kGuardName, &guardHandle) == 0) {
        return;
    }
    guardHandle = 0;
    ShowLauncherMessage(kGuardText, owner);
    std::fflush(nullptr);
    std::_Exit(1);
}

void CloseGuard() {
    MutexClose(guardHandle);
    guardHandle = 0;
}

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
    for (std::int32_t key = 1; key <= 14; ++key) {
        GuiLoadString(static_cast<std::uint32_t>(base + key), sizeof szText, szText);
        const std::uint16_t target = kBlockTargets[key - 1];
        if (target == kTitle) {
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

// ---------------------------------------------------------------------------------------
// The terminal form.

namespace {

// The texts the terminal form shows, as the dialog's controls would hold them.
struct ConsoleTexts {
    std::string title;
    std::string next, cancel;
    std::string names[kRadioCount]; // radio-table order
    int checked = 0;                // radio-table row
};

// A text as the terminal shows it: "~" marks no mnemonic there ("~~" stays one "~").
std::string Plain(const char* text) {
    std::string out;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p == '~') {
            if (p[1] != '~') {
                continue;
            }
            ++p;
        }
        out += *p;
    }
    return out;
}

// Puts `text` where the dialog would put it for `target` (a control id or kTitle).
void SetConsoleText(ConsoleTexts* texts, std::uint16_t target, const char* text) {
    if (target == kTitle) {
        texts->title = Plain(text);
    } else if (target == 1) {
        texts->next = Plain(text);
    } else if (target == 2) {
        texts->cancel = Plain(text);
    }
    for (int row = 0; row < kRadioCount; ++row) {
        if (aRadios[row].radioId == target) {
            texts->names[row] = Plain(text);
        }
    }
}

void ConsolePick(ConsoleTexts* texts, int row) {
    texts->checked = row;
    iLangBase = aRadios[row].base;
    char szText[256];
    for (std::int32_t key = 1; key <= 14; ++key) {
        GuiLoadString(static_cast<std::uint32_t>(aRadios[row].base + key), sizeof szText, szText);
        SetConsoleText(texts, kBlockTargets[key - 1], szText);
    }
}

// The prompt: the answers the terminal form takes, in the current block's words.
std::string Prompt(const ConsoleTexts& texts) {
    return "1-10, Enter = " + texts.next + ", q = " + texts.cancel + ": ";
}

// An answer shown back as it was not taken: quoted, control characters as "?", and without
// a character cut short at its end.
std::string Refused(const std::string& answer) {
    std::string shown;
    for (char c : answer) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
    std::size_t end = shown.size();
    std::size_t lead = end;
    while (lead > 0 && (static_cast<unsigned char>(shown[lead - 1]) & 0xC0) == 0x80) {
        --lead;
    }
    if (lead > 0 && static_cast<unsigned char>(shown[lead - 1]) >= 0xC0) {
        const auto first = static_cast<unsigned char>(shown[lead - 1]);
        const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
        if (end - (lead - 1) < length) {
            end = lead - 1;
        }
    }
    return "\"" + shown.substr(0, end) + "\"? ";
}

void ShowConsole(const ConsoleTexts& texts) {
    std::string out = "\n" + texts.title + "\n\n";
    for (int row = 0; row < kRadioCount; ++row) {
        char number[16];
        std::snprintf(number, sizeof number, " %s %2d  ", row == texts.checked ? "(*)" : "( )",
                      row + 1);
        out += number + texts.names[row] + "\n";
    }
    out += "\n" + Prompt(texts);
    ConsoleWrite(out.c_str());
}

// The text of `line` without blanks around it.
std::string Trimmed(const char* line) {
    std::string text = line;
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

std::int32_t RunLanguageConsole() {
    SetLauncherMessagesToConsole(true);
    TakeGuardOrRefuse(kGuiDesktop);

    ConsoleTexts texts;
    texts.title = Plain(kLanguageDialog.title);
    for (std::size_t i = 0; i < kLanguageDialog.controlCount; ++i) {
        SetConsoleText(&texts, kLanguageDialog.controls[i].id, kLanguageDialog.controls[i].text);
    }
    if (const int row = PreselectedRow(); row >= 0) {
        ConsolePick(&texts, row);
    }

    std::int32_t result = 0;
    std::string refused; // the last answer not taken, to show before the prompt
    for (bool shown = false;;) {
        if (!shown) {
            ShowConsole(texts);
            shown = true;
        } else {
            // An answer that was not taken is shown back with the answers that are.
            ConsoleWrite((Refused(refused) + Prompt(texts)).c_str());
        }
        char line[64];
        if (ConsoleReadLine(line, sizeof line) < 0) {
            ConsoleWrite("\n");
            break; // the end of input cancels
        }
        const std::string answer = Trimmed(line);
        if (answer.empty()) {
            result = 1;
            break;
        }
        if (answer == "q" || answer == "Q") {
            break;
        }
        char* end = nullptr;
        const long number = std::strtol(answer.c_str(), &end, 10);
        if (*end == '\0' && number >= 1 && number <= kRadioCount) {
            ConsolePick(&texts, static_cast<int>(number - 1));
            shown = false;
        } else {
            refused = answer;
        }
    }
    CloseGuard();
    return result;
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
