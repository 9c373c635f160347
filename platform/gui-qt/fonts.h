// The per-language fonts of a window's texts.
#pragma once

#include "../guibackend.h"

// The text-language entry of the backend table (does what its entry promises).
GuiBackendFunction<&GuiBackend::setTextLanguage> QtSetTextLanguage;
