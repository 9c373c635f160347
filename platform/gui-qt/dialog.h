// Dialogs on Qt Widgets: the modal dialog made from a template and its loop (its controls
// are made in controls.h, messages reach them through dispatch.h, the windows are kept in
// windows.h).
//
// Toolkit events that the window procedures see (painting, the mouse, closing, the keys
// that give commands) are turned into messages and sent through the current procedure; a
// control's own procedure hands the event back to the widget's own handling, so a replaced
// procedure that passes a message on gets the control's usual behaviour.
#pragma once

#include "../guibackend.h"

// The dialog entries of the backend table (each does what its entry promises).
GuiBackendFunction<&GuiBackend::windowsAvailable> QtWindowsAvailable;
GuiBackendFunction<&GuiBackend::runDialog> QtRunDialog;
GuiBackendFunction<&GuiBackend::dismissDialog> QtDismissDialog;
GuiBackendFunction<&GuiBackend::defDialogProc> QtDefDialogProc;

// Installs the hook called before each dialog waits for the user (exported for the tests
// by backend.cpp; a null hook removes it).
void SetDialogHook(void (*hook)(void* context, GuiHandle dialog), void* context);
