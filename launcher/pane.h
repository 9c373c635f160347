// Bitmap panes: static controls of the language dialog that show a bitmap of the program's
// resources, stretched to the control's size in dialog units, instead of their own frame.
#pragma once

#include "gui.h"

#include <cstdint>

// The pane table (control 1020 shows bitmap 325) is this unit's own: one row per pane, the
// control, its bitmap, and the control's own window procedure, saved when the pane is
// attached (null until then, never cleared afterwards but by ForgetPanes).

// Attaches the pane of `controlId` in `dialog`: its window procedure becomes PaneWndProc and
// the one replaced is saved in the control's row.
void AttachPane(GuiHandle dialog, std::uint16_t controlId);

// The window procedure of an attached pane: paints the pane's bitmap over the whole control
// on every paint message (the control's own frame is never drawn); passes every other
// message to the control's saved procedure and gives its result, or gives 0 when the window
// has no attached row.
std::uintptr_t PaneWndProc(GuiHandle window, std::uint32_t message, std::uintptr_t mp1,
                           std::uintptr_t mp2);

// The saved procedure of the first row for `controlId` that has one, or null.
GuiWindowProc FindPaneProc(std::uint32_t controlId);

// Forgets every saved procedure, as at the start of the process: for a dialog run again
// once the windows of the last one are gone.
void ForgetPanes();

// Draws the bitmap `bitmapId` into `pane` on its painting surface `surface`: the whole
// 134 x 263-pixel picture stretched, rows and columns repeated or dropped, over the pane's
// 69 x 104 dialog units from its lower-left corner. Everything it makes is released again.
void DrawPaneBitmap(GuiHandle pane, GuiSurface surface, std::uint16_t bitmapId);
