// The language step picks the form; neither form knows the other.
#include "langstep.h"

#include "console.h"
#include "gui.h"
#include "langconsole.h"
#include "langdlg.h"
#include "resourceids.h"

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
