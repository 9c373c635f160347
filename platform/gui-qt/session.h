// The Qt application of the process: made by the first box, kept until the connection ends.
//
// Made on the display the environment names, never on a fallback: when no display answers,
// the application still comes up (on Qt's "minimal" platform, so Qt neither aborts nor
// prints), and SessionOpen reports that no box can be shown.
#pragma once

#include "../guibackend.h"

// The start's entries of the backend table: the platforms the application is made on, and
// the function called once its first window is on the screen. Both come before the first box.
GuiBackendFunction<&GuiBackend::setPlatforms> QtSetPlatforms;
GuiBackendFunction<&GuiBackend::setShownHook> QtSetShownHook;

// Makes the application if there is none yet. True when boxes can appear (a display
// answered, or the platform the user picked in QT_QPA_PLATFORM came up); false otherwise.
bool SessionOpen();

// True when the session runs on an X11 display (window ids are X11 window ids).
bool SessionOnX11();

// Deletes the application this module made, closing its display connection. An
// application that was there before the first box (a host's own) is left alone.
void SessionEnd();

// Sends the process's standard error to /dev/null for its lifetime and then restores it:
// the toolkit and the libraries below it (X11, GLib, font handling) may complain on
// stderr directly, and the programs write nothing there.
class QuietStderr {
  public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
    bool moved_ = false;
};
