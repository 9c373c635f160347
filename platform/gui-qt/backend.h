// The contract between the window-system loader (platform/gui.cpp) and a backend module.
//
// A backend is a shared object with one exported C entry point. The loader opens it the
// first time a window is needed, asks the entry point for the table below and keeps both
// for the rest of the process. Plain C types only: the loader never sees a toolkit header.
#pragma once

#include <cstdint>

// Raised whenever the table changes shape; a module built for another version answers null.
inline constexpr std::uint32_t kGuiBackendVersion = 1;

// The file the loader looks for beside the running program (the build names it so).
inline constexpr char kGuiBackendFile[] = "libtovix-gui-qt.so";
inline constexpr char kGuiBackendEntryName[] = "tovix_gui_backend";

struct GuiBackend {
    std::uint32_t version; // kGuiBackendVersion

    // Shows a modal box and waits until it is closed. `owner` is a native window id, or 0
    // for none; `text` and `caption` are UTF-8 and never null. Gives the button pressed
    // (1: OK, also when the box was closed), or 0 when no box could be shown.
    std::uint32_t (*messageBox)(std::uint32_t owner, const char* text, const char* caption,
                                std::uint32_t style);

    // Ends the toolkit's connection to the display, if one was made. A later box makes a
    // new one. The module itself stays loaded.
    void (*end)();
};

// The entry point: the table when `version` is the one this module was built for, else null.
using GuiBackendEntry = const GuiBackend* (*)(std::uint32_t version);

// Test hook of the Qt module, exported as "tovix_gui_qt_on_box": `hook(context)` is called
// each time a box is about to wait for the user, after the application object exists, so a
// test can post the answer (a null hook removes it). Programs never use it.
using GuiQtOnBox = void (*)(void (*hook)(void* context), void* context);
inline constexpr char kGuiQtOnBoxName[] = "tovix_gui_qt_on_box";
