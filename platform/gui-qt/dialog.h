// Dialogs on Qt Widgets: the modal dialog made from a template, its controls, and the
// messages between them and the window procedures (the windows are kept in windows.h).
//
// Toolkit events that the window procedures see (painting, the mouse, closing, the keys
// that give commands) are turned into messages and sent through the current procedure; a
// control's own procedure hands the event back to the widget's own handling, so a replaced
// procedure that passes a message on gets the control's usual behaviour.
#pragma once

#include "../guibackend.h"

// The dialog entries of the backend table (each does what its entry promises).
// mapDialogPoints maps with the dialog's font, rounded to the nearest pixel.
GuiBackendFunction<&GuiBackend::windowsAvailable> QtWindowsAvailable;
GuiBackendFunction<&GuiBackend::runDialog> QtRunDialog;
GuiBackendFunction<&GuiBackend::dismissDialog> QtDismissDialog;
GuiBackendFunction<&GuiBackend::defDialogProc> QtDefDialogProc;
GuiBackendFunction<&GuiBackend::sendMessage> QtSendMessage;
GuiBackendFunction<&GuiBackend::windowFromId> QtWindowFromId;
GuiBackendFunction<&GuiBackend::queryWindowId> QtQueryWindowId;
GuiBackendFunction<&GuiBackend::setWindowProc> QtSetWindowProc;
GuiBackendFunction<&GuiBackend::setWindowText> QtSetWindowText;
GuiBackendFunction<&GuiBackend::queryWindowText> QtQueryWindowText;
GuiBackendFunction<&GuiBackend::querySystemValue> QtQuerySystemValue;
GuiBackendFunction<&GuiBackend::queryWindowPos> QtQueryWindowPos;
GuiBackendFunction<&GuiBackend::setWindowPos> QtSetWindowPos;
GuiBackendFunction<&GuiBackend::mapDialogPoints> QtMapDialogPoints;
GuiBackendFunction<&GuiBackend::setTextLanguage> QtSetTextLanguage;

// Installs the hook called before each dialog waits for the user (exported for the tests
// by backend.cpp; a null hook removes it).
void SetDialogHook(void (*hook)(void* context, GuiHandle dialog), void* context);
