// Dialogs from templates and their controls: window procedures, messages, resources,
// window texts and places, and the language a dialog's texts are drawn for.
#pragma once

#include "guibox.h"

#include <cstddef>
#include <cstdint>

// Everything here runs on the thread that set up the connection. Window handles name the
// dialog windows and their controls; they are valid from the dialog's initialisation until
// GuiRunDialog returns, and are never 0, 1 (the desktop) or an X11 window id (they all lie
// at or above 0x40000000). Coordinates follow one rule throughout: the origin is the
// lower-left corner (of the screen for a dialog, of the dialog's client area for a control,
// of the window or bitmap for drawing), x grows to the right and y upward; rectangles
// include their lower-left and exclude their upper-right bound.

// A window procedure: every message of a window goes through the window's current one.
// The dialog procedure given to GuiRunDialog is the dialog window's window procedure.
using GuiWindowProc = std::uintptr_t (*)(GuiHandle window, std::uint32_t message,
                                         std::uintptr_t mp1, std::uintptr_t mp2);

// Messages.
inline constexpr std::uint32_t kGuiMsgCommand = 32;    // mp1 low 16: command id; mp2: source
inline constexpr std::uint32_t kGuiMsgPaint = 35;      // paint now: GuiBeginPaint/GuiEndPaint
inline constexpr std::uint32_t kGuiMsgClose = 41;      // the user closes the window
inline constexpr std::uint32_t kGuiMsgControl = 48;    // mp1: control id | code << 16; mp2: control
inline constexpr std::uint32_t kGuiMsgInitDialog = 59; // mp2: the create parameter
inline constexpr std::uint32_t kGuiMsgMouseMove = 112; // mp1: x | y << 16 (window pixels)
inline constexpr std::uint32_t kGuiMsgButtonDown = 113;
inline constexpr std::uint32_t kGuiMsgButtonUp = 114;
inline constexpr std::uint32_t kGuiMsgButtonDoubleClick = 115;
inline constexpr std::uint32_t kGuiMsgQueryCheck = 292; // radio: 1 when checked, else 0
inline constexpr std::uint32_t kGuiMsgSetCheck = 293;   // radio: mp1 1 checks, 0 unchecks

// Sources of a command (mp2 of kGuiMsgCommand).
inline constexpr std::uintptr_t kGuiFromPushButton = 1;
inline constexpr std::uintptr_t kGuiFromKey = 3; // Enter, Escape
inline constexpr std::uintptr_t kGuiFromOther = 0;

// Notification codes of a radio button (high 16 bits of mp1 of kGuiMsgControl).
inline constexpr std::uint16_t kGuiClicked = 1;
inline constexpr std::uint16_t kGuiDoubleClicked = 2;

// Commands the keyboard gives: Enter presses the default push button (command 1 when the
// dialog has none), Escape gives command 2. A push button that has the focus takes Enter.
inline constexpr std::uint16_t kGuiCommandOk = 1;
inline constexpr std::uint16_t kGuiCommandCancel = 2;

enum class GuiControlKind : std::uint32_t {
    PushButton = 1,      // sends kGuiMsgCommand with its id when pressed
    GroupBox = 2,        // a titled frame; draws only
    StaticFrame = 3,     // an empty frame drawn in the foreground colour; draws only
    AutoRadioButton = 4, // checked when selected, the rest of its group unchecked, then
                         // kGuiMsgControl (kGuiClicked or kGuiDoubleClicked)
};

// Control styles (combinable).
inline constexpr std::uint32_t kGuiDefault = 0x0001; // push button: the default push button
inline constexpr std::uint32_t kGuiTabStop = 0x0002; // reached with the Tab key
inline constexpr std::uint32_t kGuiGroup = 0x0004;   // starts a group (arrow keys stay inside)

// Dialog flags (combinable). A dialog's size is fixed in every case.
inline constexpr std::uint32_t kGuiDialogBorder = 0x0001;
inline constexpr std::uint32_t kGuiTitleBar = 0x0002;
inline constexpr std::uint32_t kGuiSystemMenu = 0x0004; // with Close, which sends kGuiMsgClose

// One control of a dialog template. Positions and sizes are in dialog units: x and y give
// the control's lower-left corner in the dialog's client area. `text` is UTF-8 (null: empty);
// "~" marks the mnemonic: the letter behind it is underlined and Alt with it selects the
// control ("~~" shows one "~").
struct GuiControlTemplate {
    GuiControlKind kind;
    std::uint16_t id;
    const char* text;
    std::int16_t x, y, cx, cy;
    std::uint32_t styles;
};

// A dialog template: the dialog's client area is cx by cy dialog units; the window, frame
// included as far as it is known before it appears, has its lower-left corner at (x, y)
// on the screen; controls in template order, which is also the
// order of the Tab and arrow keys.
struct GuiDialogTemplate {
    std::uint32_t id;
    std::int16_t x, y, cx, cy;
    std::uint32_t flags;
    const char* title; // UTF-8
    const GuiControlTemplate* controls;
    std::size_t controlCount;
};

// Resources: plain data the program registers at start.
struct GuiStringResource {
    std::uint32_t id;
    const char* text; // UTF-8
};
struct GuiBitmapResource {
    std::uint32_t id;
    const unsigned char* bytes; // a BMP file, from its "BM"
    std::size_t size;
};
struct GuiResources {
    const GuiDialogTemplate* dialogs;
    std::size_t dialogCount;
    const GuiStringResource* strings;
    std::size_t stringCount;
    const GuiBitmapResource* bitmaps;
    std::size_t bitmapCount;
};

// The window-system anchor of the thread that owns `window`: the connection GuiInitialize
// gave (the process has one, on its one thread).
std::uintptr_t GuiQueryAnchor(GuiHandle window);

// Makes `resources` the program's resources (null: none). Nothing is copied: the tables
// must stay in place while they may be used. Lookups take the first entry with an id.
void GuiRegisterResources(const GuiResources* resources);

// Copies the string resource `id` into `buffer` of `size` bytes, NUL-terminated, cut at
// a character boundary when it does not fit. Gives the bytes copied without the NUL; 0 when
// there is no such string (the buffer then holds "" if it has room).
std::int32_t GuiLoadString(std::uint32_t id, std::int32_t size, char* buffer);

// What GuiRunDialog gives when no dialog could appear (no display, no toolkit, no such
// template): at once, without any message to the procedure. It is neither 0 nor 1.
inline constexpr std::uintptr_t kGuiDialogError = 0xFFFF;

// 1 when windows can appear (the toolkit loaded and a display answered), else 0. Loads the
// toolkit if a display is named.
int GuiWindowsAvailable();

// Runs the registered dialog template `dialogId` modally with `procedure` and gives the
// result passed to GuiDismissDialog, or kGuiDialogError. The procedure first gets
// kGuiMsgInitDialog (the controls exist, the dialog is not shown yet); the dialog appears
// when that returns, unless the procedure dismissed it already. A result other than 0 from
// kGuiMsgInitDialog says the procedure has put the focus itself; with 0 it goes to the
// first control with a tab stop. While the dialog runs, stderr goes to /dev/null. `parent` is the
// desktop; `owner` (one of our windows, an X11 window id, or kGuiDesktop/kGuiNone) owns the dialog.
std::uintptr_t GuiRunDialog(GuiHandle parent, GuiHandle owner, GuiWindowProc procedure,
                            std::uint32_t dialogId, void* createParam);

// Ends the dialog `dialog` with `result` once the current message has been handled. 1 done,
// 0 when `dialog` is no running dialog.
int GuiDismissDialog(GuiHandle dialog, std::uintptr_t result);

// The default dialog procedure, for every message a dialog procedure does not handle:
// kGuiMsgCommand ends the dialog with the command id; kGuiMsgClose sends command 2 to the
// dialog; kGuiMsgPaint paints the background. Gives 0.
std::uintptr_t GuiDefDialogProc(GuiHandle dialog, std::uint32_t message, std::uintptr_t mp1,
                                std::uintptr_t mp2);

// Sends `message` to the window's current window procedure and gives its result; 0 when
// `window` names no window. A control's own procedure knows kGuiMsgSetCheck (checking an
// auto radio button unchecks the rest of its group; no notification follows),
// kGuiMsgQueryCheck, kGuiMsgPaint and the mouse messages (answered 1).
std::uintptr_t GuiSendMessage(GuiHandle window, std::uint32_t message, std::uintptr_t mp1,
                              std::uintptr_t mp2);
// The same, to the control `id` of `dialog`.
std::uintptr_t GuiSendDialogItemMessage(GuiHandle dialog, std::uint16_t id, std::uint32_t message,
                                        std::uintptr_t mp1, std::uintptr_t mp2);

// The control `id` of `dialog` (the first in template order), or kGuiNone.
GuiHandle GuiWindowFromId(GuiHandle dialog, std::uint16_t id);
// The window's id (a dialog's is its template id), or 0 for no window.
std::uint16_t GuiQueryWindowId(GuiHandle window);

// Makes `procedure` the window's window procedure and gives the one it replaces (null, and
// nothing changed, when `window` names no window or `procedure` is null). Messages reach
// the replaced procedure only when the new one passes them on.
GuiWindowProc GuiSetWindowProc(GuiHandle window, GuiWindowProc procedure);

// Sets a window's text (UTF-8, null: empty): a dialog's title, a control's label, with "~"
// as the mnemonic marker. 1 done, 0 for no window.
int GuiSetWindowText(GuiHandle window, const char* text);
int GuiSetDialogItemText(GuiHandle dialog, std::uint16_t id, const char* text);
// Copies a window's text, as it was last set, into `buffer` of `size` bytes as
// GuiLoadString does; gives the bytes copied, 0 for no window.
std::int32_t GuiQueryWindowText(GuiHandle window, std::int32_t size, char* buffer);
std::int32_t GuiQueryDialogItemText(GuiHandle dialog, std::uint16_t id, std::int32_t size,
                                    char* buffer);

// System values: the screen's width and height in pixels; 0 when no display answers.
inline constexpr std::int32_t kGuiScreenWidth = 20;
inline constexpr std::int32_t kGuiScreenHeight = 21;
std::int32_t GuiQuerySystemValue(std::int32_t which);

// A window's place: lower-left corner in its parent (the screen for a dialog), and its
// size, frame and title bar included for a dialog.
struct GuiWindowPos {
    std::int32_t x, y, cx, cy;
};
// 1 and `pos` filled, or 0 for no window.
int GuiQueryWindowPos(GuiHandle window, GuiWindowPos* pos);
inline constexpr std::uint32_t kGuiSize = 0x0001;
inline constexpr std::uint32_t kGuiMove = 0x0002;
// Moves (kGuiMove: to x, y) and/or resizes (kGuiSize: to cx, cy) a window; its place in
// the z-order stays. 1 done, 0 for no window.
int GuiSetWindowPos(GuiHandle window, std::int32_t x, std::int32_t y, std::int32_t cx,
                    std::int32_t cy, std::uint32_t flags);

// Dialog units to pixels, in place, for the dialog that `window` is or belongs to:
// x * (average character width) / 4 and y * (character height) / 8 of the dialog's font,
// rounded to the nearest pixel. A size maps as its own point does. 1 done, 0 for no window.
struct GuiPoint {
    std::int32_t x, y;
};
int GuiMapDialogPoints(GuiHandle window, GuiPoint* points, std::size_t count);

// Glyph forms.

// Draws the texts of `window` (a dialog: with all its controls) as readers of `language`
// write them: the language tags "ja", "ko", "zh-CN" and "zh-TW" pick a font family with
// that language's forms of the Han characters, where one is installed; any other tag, or
// null, gives the default font. Dialog units stay those of the default font, so nothing
// moves or changes size. 1 done, 0 for no window.
int GuiSetTextLanguage(GuiHandle window, const char* language);
