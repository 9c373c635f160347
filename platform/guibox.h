// The window system's connection and its message boxes (the whole of it is in gui.h).
#pragma once

#include <cstdint>

using GuiHandle = std::uint32_t;
inline constexpr GuiHandle kGuiDesktop = 1; // the desktop as a box's parent or owner
inline constexpr GuiHandle kGuiNone = 0;

// Message box styles (combinable).
inline constexpr std::uint32_t kBoxOk = 0x0000; // a single OK button
inline constexpr std::uint32_t kBoxIconInformation = 0x0030;
inline constexpr std::uint32_t kBoxIconStop = 0x0040; // the critical-error icon
inline constexpr std::uint32_t kBoxMoveable = 0x4000;

// What a box returns: the button pressed, or kBoxNoWindow when no box could be shown.
inline constexpr std::uint32_t kBoxNoWindow = 0;
inline constexpr std::uint32_t kBoxPressedOk = 1;

// Sets up the window system for the calling thread (options 0). Gives the anchor, never 0.
std::uintptr_t GuiInitialize(std::uint32_t options);
// Creates the thread's message queue (size 0: the default). Gives the queue, never 0.
std::uintptr_t GuiCreateQueue(std::uintptr_t anchor, std::int32_t size);
// Destroys the queue, then ends the connection. Both return 1.
int GuiDestroyQueue(std::uintptr_t queue);
int GuiTerminate(std::uintptr_t anchor);

// Shows a modal message box with `text` and `caption` (texts taken byte for byte as UTF-8)
// and waits until it is closed. `owner`, when it names an existing window, owns the box.
// Returns the button pressed, or kBoxNoWindow.
std::uint32_t GuiMessageBox(GuiHandle parent, GuiHandle owner, const char* text,
                            const char* caption, std::uint16_t id, std::uint32_t style);

// Waits until the child process `pid` has ended, without collecting it, while the window
// system goes on being served: the desktop and assistive technology keep getting answers
// from a program whose windows are gone but whose connection stays open. Gives 1 once the
// child has ended (a wait for it then returns at once), or 0 at once when no connection is
// open or the child cannot be watched so; the caller then waits plainly. Loads nothing.
int GuiWaitForChild(std::uint32_t pid);
