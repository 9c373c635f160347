// Dialogs on Qt Widgets: the modal dialog made from a template, its controls, and the
// messages between them and the window procedures (the windows are kept in windows.h).
//
// Toolkit events that the window procedures see (painting, the mouse, closing, the keys
// that give commands) are turned into messages and sent through the current procedure; a
// control's own procedure hands the event back to the widget's own handling, so a replaced
// procedure that passes a message on gets the control's usual behaviour.
#pragma once

#include "../guidialog.h"

#include <cstddef>
#include <cstdint>

// Dialog units of `window`'s dialog to pixels (rounded to the nearest pixel).
int QtMapDialogPoints(GuiHandle window, GuiPoint* points, std::size_t count);

int QtWindowsAvailable();
std::uintptr_t QtRunDialog(std::uint32_t owner, GuiWindowProc procedure,
                           const GuiDialogTemplate* dialog, void* createParam);
int QtDismissDialog(GuiHandle dialog, std::uintptr_t result);
std::uintptr_t QtDefDialogProc(GuiHandle dialog, std::uint32_t message, std::uintptr_t mp1,
                               std::uintptr_t mp2);
std::uintptr_t QtSendMessage(GuiHandle window, std::uint32_t message, std::uintptr_t mp1,
                             std::uintptr_t mp2);
GuiHandle QtWindowFromId(GuiHandle dialog, std::uint16_t id);
std::uint16_t QtQueryWindowId(GuiHandle window);
GuiWindowProc QtSetWindowProc(GuiHandle window, GuiWindowProc procedure);
int QtSetWindowText(GuiHandle window, const char* text);
std::int32_t QtQueryWindowText(GuiHandle window, std::int32_t size, char* buffer);
std::int32_t QtQuerySystemValue(std::int32_t which);
int QtQueryWindowPos(GuiHandle window, GuiWindowPos* pos);
int QtSetWindowPos(GuiHandle window, std::int32_t x, std::int32_t y, std::int32_t cx,
                   std::int32_t cy, std::uint32_t flags);
int QtSetTextLanguage(GuiHandle window, const char* language);

// The dialog test hook (see backend.h).
void SetDialogHook(void (*hook)(void* context, GuiHandle dialog), void* context);
