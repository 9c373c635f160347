// The message box, and the end of the toolkit's session.
#pragma once

#include "../guibackend.h"

GuiBackendFunction<&GuiBackend::messageBox> ShowMessageBox;
GuiBackendFunction<&GuiBackend::end> EndSession;
void SetBoxHook(void (*hook)(void* context), void* context);
