// Whether a display answers, asked with a time limit before the toolkit is loaded for it.
//
// The toolkit (and the X11 and Wayland client libraries below it) waits for a display
// without any time limit: a frozen X server, or a socket that accepts and never replies,
// would hold a program with a box to show forever, and an unattended installation with it.
// So the loader first asks each named display itself, over a plain socket, for the least
// answer its protocol gives, and only a display that answered is handed to the toolkit.
// A display that refuses, is not there, or is silent past the limit counts as no display.
#pragma once

#include <chrono>
#include <string>

// How long the probes of a process may take in all (they run side by side): ample for a
// local server or compositor, or one across a network, that is merely busy; short enough
// that a silent one stalls an unattended run by no more than a moment.
inline constexpr std::chrono::milliseconds kDisplayProbeLimit{3000};

// True when the X11 display `display` (a $DISPLAY value: ":N", ":N.S", "unix:N", "host:N",
// "[v6addr]:N", "/path/to/socket:N", optionally "tcp/" or "unix/" in front) answers the
// connection setup request within `limit`. Any whole reply counts (success, failure or a
// demand for authentication): it proves the server serves. A reply that is cut short, in
// the other byte order, or whose lengths do not add up is none. Null, empty or malformed:
// false.
bool X11DisplayAnswers(const char* display, std::chrono::milliseconds limit);

// True when the Wayland compositor at `name` (a $WAYLAND_DISPLAY value: an absolute socket
// path, or a name in `runtimeDir`) sends a whole event back for a display sync within
// `limit`: the sync's "done", or an error.
bool WaylandDisplayAnswers(const char* name, const char* runtimeDir,
                           std::chrono::milliseconds limit);

// What the choice of platforms works from, as the environment gives it (null or empty:
// not set): QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR, WAYLAND_SOCKET,
// XAUTHORITY (null: not set; empty names no file) and HOME.
struct DisplayNames {
    const char* qtPlatform = nullptr;
    const char* x11 = nullptr;
    const char* wayland = nullptr;
    const char* runtimeDir = nullptr;
    const char* waylandSocket = nullptr;
    const char* xauthority = nullptr;
    const char* home = nullptr;
};

// The toolkit platforms a window may appear on, ";"-separated in order of preference, or
// empty when there is none. From `qtPlatform` when given (its "xcb" and "wayland..."
// entries kept only when their display answers, any other platform kept as it is; a
// Wayland platform asked for by name alone means "wayland-0"), else "xcb" for `x11` before
// "wayland" for `wayland` or `waylandSocket`, each only when it answers. The displays are
// asked side by side, a host name's lookup included, for `limit` in all, so a silent one
// does not take the other's time.
//
// As the client libraries do: a compositor connection handed over in `waylandSocket` is the
// one asked (in place, left clean for the toolkit), not `wayland`; and X11 counts as silent
// when the authority file they would read (`xauthority`, else `home`/.Xauthority) exists
// and is not a readable regular file of at most 1 MiB (a FIFO, /dev/zero), as reading it
// could block them for ever.
std::string ChooseDisplayPlatforms(const DisplayNames& names, std::chrono::milliseconds limit);

// ChooseDisplayPlatforms for the process's environment and kDisplayProbeLimit, found on the
// first call and kept for the life of the process.
const std::string& DisplayPlatforms();

// True when DisplayPlatforms holds an X11 or Wayland platform: a display a person can see
// answered (a platform with no screen, such as "offscreen", does not count).
bool ScreenDisplayAnswers();
