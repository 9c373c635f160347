// The launcher's messages. Whether they go to the terminal is one setting for the process,
// kept here and changed only through SetLauncherMessagesToConsole.
#include "messages.h"

#include "console.h"

#include <cstring>
#include <string>

namespace {

constexpr const char kCaption[] = "Dovrek Varentis for Tovix Setup";

bool messagesToConsole = false;

} // namespace

void SetLauncherMessagesToConsole(bool on) {
    messagesToConsole = on;
}

void ShowLauncherMessage(const char* text, GuiHandle owner) {
    if (messagesToConsole) {
        const std::size_t length = std::strlen(text);
        const std::string shown = std::string("\n") + kCaption + "\n" + text +
                                  (length > 0 && text[length - 1] == '\n' ? "" : "\n");
        ConsoleWrite(shown.c_str());
        return;
    }
    GuiMessageBox(kGuiDesktop, owner, text, kCaption, 0,
                  kBoxOk | kBoxIconInformation | kBoxMoveable);
}
