// The window table behind window handles: every window of a dialog (the dialog and each
// control) has an entry while its dialog runs, with its widget, its current window
// procedure, its id and its text. Dialogs fill it; drawing and boxes look windows up.
// And the window calls on any window of a dialog.
#pragma once

#include "../guibackend.h"

#include <QEvent>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <string>

// A new handle for a window, surface, context or bitmap: unique for the process, never an
// X11 window id (those stay below 0x20000000).
std::uint32_t NewHandle();

struct WindowEntry {
    QPointer<QWidget> widget;
    GuiWindowProc procedure = nullptr;
    GuiHandle dialog = 0; // the dialog the window is or belongs to
    bool isDialog = false;
    GuiControlKind kind = GuiControlKind::PushButton; // controls only
    std::uint32_t styles = 0;
    std::uint16_t id = 0;
    std::string text;          // as last set, UTF-8 with its "~" markers
    QEvent* current = nullptr; // the toolkit event whose message is being handled
    GuiSurface painting = 0;   // the surface of a paint begun and not yet ended
    bool picksToTell = false;  // a dialog: a change of its picks still to be told
};

// A new, empty entry for the handle `window` (one NewHandle gave).
WindowEntry& AddWindow(GuiHandle window);

// Forgets the entry of `window`, if there is one.
void RemoveWindow(GuiHandle window);

// The entry of a window handle, or null. Valid until the window's dialog ends.
WindowEntry* WindowOf(GuiHandle window);

// Our widget for `window`, or null: a dialog's owner or a box's parent may be one of ours.
QWidget* OurWidget(GuiHandle window);

class DialogWindow;

// The dialog that `window` is or belongs to, or null.
DialogWindow* DialogOf(GuiHandle window);

// `units` dialog units in pixels, for a font whose `base` is `divisor` units; rounded to the
// nearest pixel.
int MapUnit(std::int32_t units, int base, int divisor);

// The primary screen's rectangle, or an empty one without a screen.
QRect ScreenRect();

// Shows the entry's text on its widget: a dialog's title, a control's label ("~" as the
// mnemonic marker); a frame shows none.
void ShowText(WindowEntry& entry);

// Tells assistive technology that the description of `window`'s dialog (what its radio
// groups have picked, in its current texts) may have changed: after a check, or a new text
// of a group box or of a checked radio button. Told once, from the event loop, for all the
// changes that one message made.
void TellPicksChanged(GuiHandle window);

// The window entries of the backend table (each does what its entry promises).
// mapDialogPoints maps with the dialog's font, rounded to the nearest pixel.
GuiBackendFunction<&GuiBackend::windowFromId> QtWindowFromId;
GuiBackendFunction<&GuiBackend::queryWindowId> QtQueryWindowId;
GuiBackendFunction<&GuiBackend::setWindowProc> QtSetWindowProc;
GuiBackendFunction<&GuiBackend::setWindowText> QtSetWindowText;
GuiBackendFunction<&GuiBackend::queryWindowText> QtQueryWindowText;
GuiBackendFunction<&GuiBackend::querySystemValue> QtQuerySystemValue;
GuiBackendFunction<&GuiBackend::queryWindowPos> QtQueryWindowPos;
GuiBackendFunction<&GuiBackend::setWindowPos> QtSetWindowPos;
GuiBackendFunction<&GuiBackend::mapDialogPoints> QtMapDialogPoints;
