// The language selection dialog: ten radio buttons, one per language, whose every pick sets
// iLangBase and switches all the dialog's texts to the picked language; "Next >" confirms
// (1), "Cancel" or closing cancels (0). While it is open, the single-instance guard keeps a
// second launcher from opening its own. Without a window system it runs in the terminal.
#pragma once

#include "gui.h"
#include "mutex.h"

#include <cstdint>

// The name of the single-instance guard, and its handle, held from the dialog's
// initialisation until the dialog ends (0 while none is held).
inline constexpr char kGuardName[] = "\\SEM32\\VARENTIS_SETUP_LANGUAGE";
extern MutexHandle guardHandle;

// The guard's refusal, shown in the launcher's message box.
inline constexpr char kGuardText[] = "You cannot start more than one instance of Setup.";

// The radio table: which language base each radio button stands for, in search order.
struct RadioRow {
    std::uint16_t radioId;
    std::int32_t base;
};
inline constexpr int kRadioCount = 10;
extern const RadioRow aRadios[kRadioCount];

// The language names, in radio-table order, that a preselection is matched against
// (exactly, case-sensitively): "English" ... "Chinese" (simplified), "Korean", "Portuguese",
// "ChineseT" (traditional).
extern const char* const apszLanguageNames[kRadioCount];

// Where the texts base+1 to base+14 of a language block go, in key order: the title
// (kBlockTitle), then control ids.
inline constexpr std::uint16_t kBlockTitle = 0;
inline constexpr int kBlockTextCount = 14;
extern const std::uint16_t kBlockTargets[kBlockTextCount];

// Takes the guard, or refuses when another launcher holds it: the refusal is shown (in the
// launcher's box, OK button and information icon, owned by `owner`; or on the terminal in
// the terminal form) and the process ends at once with exit code 1. A guard that cannot be
// made for any other reason is no second instance: the launcher goes on without one.
void TakeGuardOrRefuse(GuiHandle owner);

// Closes the guard held (if any).
void CloseGuard();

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

// The radio-table row of the language the user's locale names, or -1 for none.
int PreselectedRow();

// Runs the language step and gives what it ended with: 1 confirmed (the language in
// iLangBase), 0 cancelled or not asked. With a window system: dialog 100. Without one, when
// standard input and output are a terminal: the terminal form. With neither: one line on
// standard error, and 0.
std::int32_t RunLanguageDialog();

// The terminal form of the dialog: the current block's title, the ten language names
// numbered in radio-table order, and a prompt. A number picks that language as a click
// would and shows the list again in its texts; an empty line confirms (1); "q", Ctrl-D or
// the end of input cancels (0). Holds the guard as the dialog does; while it runs, the
// launcher's message boxes are written to the terminal.
std::int32_t RunLanguageConsole();
