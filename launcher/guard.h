// The single-instance guard: a named mutex that exists while the language step asks, so
// that a second launcher refuses instead of asking too.
#pragma once

#include "gui.h"
#include "mutex.h"

// The name of the single-instance guard.
inline constexpr char kGuardName[] = "\\SEM32\\VARENTIS_SETUP_LANGUAGE";

// The guard's refusal, shown in the launcher's message box.
inline constexpr char kGuardText[] = "You cannot start more than one instance of Setup.";

// Takes the guard, or refuses when another launcher holds it: the refusal is shown (in the
// launcher's box, OK button and information icon, owned by `owner`; or on the terminal while
// the launcher's messages go there) and the process ends at once with exit code 1. A guard
// that cannot be made for any other reason is no second instance: the launcher goes on
// without one.
void TakeGuardOrRefuse(GuiHandle owner);

// Closes the guard held (if any).
void CloseGuard();

// The handle of the guard held, or 0 while none is: taken by TakeGuardOrRefuse, given back
// by CloseGuard.
MutexHandle HeldGuard();
