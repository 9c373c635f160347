// Test support: the desktops a user meets the dialogs on. A window manager on a private X
// server, a headless Wayland compositor (weston) with a private runtime folder, a program
// started beside the test, the X11 utilities that read where a window is, and a watch over
// every move of the windows at the top of the screen.
#pragma once

#include "testenv.h"
#include "xserver.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct XcbCalls;

// The window managers the dialogs are tried under, each chosen for how it frames a window.
enum class Manager {
    Openbox,     // gives the frame before a window first appears, when asked (the EWMH request)
    WindowMaker, // gives the frame only once a window is mapped, and puts the frame's corner
                 // where the window asked its own corner to be
    IceWM,       // a task bar along the bottom: the screen's free area is not the screen
    KWin,        // gives the frame only once a window is mapped, and honours the window's
                 // gravity (run without compositing)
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

// A rectangle on the screen: a top-level window's, its border included.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

// A window at the top of the window tree (the frame a window manager put around a window, or
// a window it does not frame) from the moment it was mapped.
struct Shown {
    std::size_t serial = 0;   // how many windows were mapped before it since the watch began
    std::string name;         // WM_NAME of the window it holds (or its own), as last read
    std::uint32_t client = 0; // the window with that name
    int clientWidth = 0, clientHeight = 0; // that window's size
    std::vector<ScreenRect> places;        // where it was when mapped, then after each change
    bool unmapped = false;                 // unmapped (or destroyed) since
};

// Every window at the top of `display`'s window tree, watched from a thread of its own for the
// scope, as the X server reports it: each map, each change of place or size, each unmap.
// Through libxcb, looked up with dlopen (the test program does not link it).
class TopLevelWatch {
  public:
    explicit TopLevelWatch(const std::string& display);
    ~TopLevelWatch();
    TopLevelWatch(const TopLevelWatch&) = delete;
    TopLevelWatch& operator=(const TopLevelWatch&) = delete;

    // False when libxcb or the display could not be reached; the watch then sees nothing.
    bool watching() const { return connection_ != nullptr; }

    // The first window mapped since the watch began, and not unmapped since, whose name
    // matches the regular expression `name`, waiting for it up to 10 seconds; nothing when
    // none appears.
    std::optional<Shown> WaitShown(const std::string& name);

    // The record of `shown` once it has been unmapped, waiting for that up to 20 seconds;
    // nothing when it is still mapped then.
    std::optional<Shown> WaitUnmapped(const Shown& shown);

    // Asks the window `shown` holds to close, as a window manager does when its user closes
    // it.
    void RequestClose(const Shown& shown);

  private:
    struct Window {
        ScreenRect at;
        int shown = -1; // index into shown_ while mapped
    };

    void Run();
    void Handle(const void* event);
    // The window within `window` (itself included, `depth` levels down at most 3) that a
    // manager manages (it carries WM_STATE), or 0.
    std::uint32_t ClientWithin(std::uint32_t window, int depth);
    bool HasProperty(std::uint32_t window, std::uint32_t property);
    std::string NameOf(std::uint32_t window);
    // Reads which window entry `index` of shown_ holds, its name and its size.
    void Identify(std::size_t index);

    std::unique_ptr<XcbCalls> xcb_;
    void* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t wmState_ = 0;
    std::mutex mutex_;
    std::map<std::uint32_t, Window> windows_;
    std::vector<Shown> shown_;
    std::vector<std::uint32_t> frames_; // the top-level window of each entry of shown_
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
