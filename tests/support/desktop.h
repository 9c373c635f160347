// Test support: the desktops a user meets the dialogs on. A window manager (openbox) on a
// private X server, a headless Wayland compositor (weston) with a private runtime folder, a
// program started beside the test, and the X11 utilities that read where a window is.
#pragma once

#include "testenv.h"
#include "xserver.h"

#include <optional>
#include <string>
#include <vector>

// The window managers the dialogs are tried under, each chosen for how it frames a window.
enum class Manager {
    Openbox,     // gives the frame before a window first appears, when asked (the EWMH request)
    WindowMaker, // gives the frame only once a window is mapped, and puts the frame's corner
                 // where the window asked its own corner to be
    IceWM,       // a task bar along the bottom: the screen's free area is not the screen
};

// The manager's program, for messages and for skipping when it is not installed.
const char* ManagerProgram(Manager manager);

// `manager` managing `display` for the scope, with a minimal configuration of the test's own
// (in a home folder of its own). `running` is true once it has announced itself on the root
// window (_NET_SUPPORTING_WM_CHECK) and had a second to settle: a window mapped while it
// still starts can stay unmapped.
class WindowManager {
  public:
    explicit WindowManager(const std::string& display, Manager manager = Manager::Openbox);
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // What it wrote to stdout and stderr so far (to say why it did not come up).
    std::string Output() const;

    bool running = false;

  private:
    TempDir config_;
    ScopedChild manager_;
};

// Weston on its headless back end for the scope, drawing in memory (so that screenshots can
// be taken with `extraArgs` such as "--debug"), 1024x768. `socket` (for WAYLAND_DISPLAY)
// stays empty when it did not come up within 20 seconds; `runtimeDir` (mode 0700) is the
// XDG_RUNTIME_DIR its clients must use.
class Compositor {
  public:
    explicit Compositor(const std::vector<std::string>& extraArgs = {});
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    std::string runtimeDir;
    std::string socket;

  private:
    TempDir runtime_;
    ScopedChild server_;
};

// A program running beside the test, started with our environment changed by `env` (as in
// RunOptions) in `cwd`, its stdout and stderr collected in one file. Killed at the end of
// the scope unless it ended before.
class Background {
  public:
    Background(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& cwd);
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // The exit code, or -1 for a signal or when it does not end within 20 s.
    int Wait();
    // What it wrote to stdout and stderr so far.
    std::string Output() const;

    ScopedChild child;

  private:
    TempDir output_;
};

// Where a top-level window is on the screen, frame included, as the window manager shows it.
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;      // the frame's rectangle
    int left = 0, right = 0, top = 0, bottom = 0; // the frame's sides (_NET_FRAME_EXTENTS)
};

// The first top-level window on `display` whose name matches the regular expression `name`
// (as xdotool reads it), waiting for it up to 10 seconds; nothing when none appears.
std::optional<std::string> FindWindow(const std::string& display, const std::string& name);

// The placement of the window `id` on `display`; nothing when it cannot be read.
std::optional<Placement> PlacementOf(const std::string& display, const std::string& id);

// The value of the property `property` of `id` as xprop prints it ("NAME(TYPE) = ...").
std::string Property(const std::string& display, const std::string& id,
                     const std::string& property);
