// The language selection dialog: ten radio buttons, one per language, whose every pick sets
// iLangBase and switches all the dialog's texts to the picked language; "Next >" confirms
// (1), "Cancel" or closing cancels (0). While it is open, the single-instance guard keeps a
// second launcher from opening its own.
#pragma once

#include "gui.h"

#include <cstdint>

// The dialog procedure of dialog 100: initialisation (guard, centring, English checked, the
// locale's language preselected, the pane attached), radio notifications (pick), commands 1
// and 2 and close (guard closed, dialog ended with 1, 0, 0); everything else goes to the
// default dialog procedure. A guard that cannot be created ends the process with exit code 1
// once the user has read the refusal.
std::uintptr_t LanguageDlgProc(GuiHandle dialog, std::uint32_t message, std::uintptr_t mp1,
                               std::uintptr_t mp2);

// Puts the language block of `base` in place: key base+1 as the title, base+2 to base+14 as
// the texts of the group box, the two push buttons and the ten radio buttons.
void SetDialogLanguage(GuiHandle dialog, std::int32_t base);

// Moves the dialog, frame included, to the middle of the screen.
void CenterDialog(GuiHandle dialog);
