// The terminal form of the language dialog: the same texts, picks and results, asked and
// answered on the terminal when no window can appear.
#include "langconsole.h"

#include "console.h"
#include "guard.h"
#include "gui.h"
#include "guitext.h"
#include "language.h"
#include "localepick.h"
#include "messages.h"
#include "resourceids.h"
#include "resources.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The texts the terminal form shows, as the dialog's controls would hold them.
struct ConsoleTexts {
    std::string title;
    std::string next, cancel;
    std::string names[kRadioCount]; // radio-table order
    int checked = 0;                // radio-table row
};

// Puts `text` where the dialog would put it for `target` (a control id or kBlockTitle).
void SetConsoleText(ConsoleTexts* texts, std::uint16_t target, const char* text) {
    if (target == kBlockTitle) {
        texts->title = WithoutMnemonic(text);
    } else if (target == kIdNext) {
        texts->next = WithoutMnemonic(text);
    } else if (target == kIdCancel) {
        texts->cancel = WithoutMnemonic(text);
    }
    for (int row = 0; row < kRadioCount; ++row) {
        if (aRadios[row].radioId == target) {
            texts->names[row] = WithoutMnemonic(text);
        }
    }
}

void ConsolePick(ConsoleTexts* texts, int row) {
    texts->checked = row;
    iLangBase = aRadios[row].base;
    char szText[256];
    for (std::int32_t key = 1; key <= kBlockTextCount; ++key) {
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
    return std::string("\"").append(shown, 0, end).append("\"? ");
}

void ShowConsole(const ConsoleTexts& texts) {
    std::string out = "\n" + texts.title + "\n\n";
    for (int row = 0; row < kRadioCount; ++row) {
        char number[16];
        std::snprintf(number, sizeof number, " %s %2d  ", row == texts.checked ? "(*)" : "( )",
                      row + 1);
        out += number + texts.names[row] + "\n";
    }
    out += '\n';
    out += Prompt(texts);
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
    texts.title = WithoutMnemonic(kLanguageDialog.title);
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
