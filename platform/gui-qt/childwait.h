// Waiting for a child process inside the toolkit's event loop.
#pragma once

#include "../guibackend.h"

GuiBackendFunction<&GuiBackend::waitForChild> QtWaitForChild;
