// The launcher's messages: the one caption, and where they appear (a message box, or the
// terminal while the language step runs there).
#pragma once

#include "gui.h"

// Shows `text` in the launcher's message box (OK button, information icon, movable), owned
// by `owner`. Returns when the box is closed, at once when none can be shown. While the
// messages go to the console (the language step runs in the terminal), the caption and the
// text are written there instead.
void ShowLauncherMessage(const char* text, GuiHandle owner = kGuiDesktop);

// Sends the launcher's messages to the terminal (true) or to message boxes (false).
void SetLauncherMessagesToConsole(bool on);
