// The window system: the connection of a program's thread, message boxes, modal dialogs
// from templates, and the drawing a dialog's controls need.
//
// Setting up the connection loads nothing. The backend (Qt 6, built as a shared object of
// its own) is loaded with dlopen by the first call that needs a window; when it cannot be
// loaded, or no display is reachable, a null backend answers: a box then returns at once
// and nothing is printed. Window handles are opaque integers; on X11 a handle given as an
// owner is an X11 window id.
//
// The contract in three parts, by concern: the connection and its boxes (guibox.h),
// dialogs and their controls (guidialog.h), and drawing (guidraw.h).
#pragma once

#include "guibox.h"
#include "guidialog.h"
#include "guidraw.h"
