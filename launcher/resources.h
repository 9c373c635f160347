// The launcher's resources: dialog template 100, the ten language blocks of the string
// table and bitmap 325, registered with the window system at start.
#pragma once

#include "gui.h"

#include <cstddef>

// Makes the launcher's resources the program's resources (GuiRegisterResources).
void RegisterLauncherResources();

// The tables themselves, for the dialog's terminal form and for tests.
extern const GuiDialogTemplate kLanguageDialog;
extern const GuiStringResource kLanguageStrings[];
extern const std::size_t kLanguageStringCount;

// Bitmap 325, the BMP file's bytes as the build embeds them from launcher/res/bitmap325.bmp.
extern const unsigned char kBitmap325[];
extern const std::size_t kBitmap325Size;
