// The contract between the window-system loader (platform/gui.cpp) and a backend module
// (platform/gui-qt), which includes this header and nothing above it.
//
// A backend is a shared object with one exported C entry point. The loader opens it the
// first time a window is needed, asks the entry point for the table below and keeps both
// for the rest of the process. Plain C types only: the loader never sees a toolkit header.
#pragma once

#include "guibox.h"
#include "guidialog.h"
#include "guidraw.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

// Raised whenever the table changes shape; a module built for another version answers null.
inline constexpr std::uint32_t kGuiBackendVersion = 5;

// The file the loader looks for beside the running program (the build names it so).
inline constexpr char kGuiBackendFile[] = "libtovix-gui-qt.so";
inline constexpr char kGuiBackendEntryName[] = "tovix_gui_backend";

// A function the module calls (on the toolkit's thread) once its first window is on the
// screen: the bounded start (guistart.h) is then over.
using GuiShownHook = void (*)();

struct GuiBackend {
    std::uint32_t version; // kGuiBackendVersion

    // The start, handed over by the loader as soon as it holds a complete table, before any
    // other entry is called, so before the toolkit comes up and before anything shows.
    // `setShownHook` takes the function called once the first window is on the screen.
    // `setPlatforms` takes the toolkit platforms a window may appear on (";"-separated, as
    // DisplayPlatforms gives them): the toolkit is then brought up on those platforms alone,
    // never on a display that did not answer.
    void (*setShownHook)(GuiShownHook shown);
    void (*setPlatforms)(const char* platforms);

    // Shows a modal box and waits until it is closed. `owner` is a native window id, or 0
    // for none; `text` and `caption` are UTF-8 and never null. Gives the button pressed
    // (1: OK, also when the box was closed), or 0 when no box could be shown.
    std::uint32_t (*messageBox)(std::uint32_t owner, const char* text, const char* caption,
                                std::uint32_t style);

    // Ends the toolkit's connection to the display, if one was made. A later box makes a
    // new one. The module itself stays loaded.
    void (*end)();

    // Dialogs and drawing: each entry does what the GuiXxx function of the same name in
    // gui.h promises, once the loader has checked the arguments that function documents
    // (null texts made empty, the desktop as owner made no owner, null arrays refused).
    // `runDialog` takes the template itself; `loadBitmap` the BMP file's bytes.
    int (*windowsAvailable)();
    std::uintptr_t (*runDialog)(std::uint32_t owner, GuiWindowProc procedure,
                                const GuiDialogTemplate* dialog, void* createParam);
    int (*dismissDialog)(GuiHandle dialog, std::uintptr_t result);
    GuiWindowProc defDialogProc;
    std::uintptr_t (*sendMessage)(GuiHandle window, std::uint32_t message, std::uintptr_t mp1,
                                  std::uintptr_t mp2);
    GuiHandle (*windowFromId)(GuiHandle dialog, std::uint16_t id);
    std::uint16_t (*queryWindowId)(GuiHandle window);
    GuiWindowProc (*setWindowProc)(GuiHandle window, GuiWindowProc procedure);
    int (*setWindowText)(GuiHandle window, const char* text);
    std::int32_t (*queryWindowText)(GuiHandle window, std::int32_t size, char* buffer);
    std::int32_t (*querySystemValue)(std::int32_t which);
    int (*queryWindowPos)(GuiHandle window, GuiWindowPos* pos);
    int (*setWindowPos)(GuiHandle window, std::int32_t x, std::int32_t y, std::int32_t cx,
                        std::int32_t cy, std::uint32_t flags);
    int (*mapDialogPoints)(GuiHandle window, GuiPoint* points, std::size_t count);
    GuiSurface (*beginPaint)(GuiHandle window, GuiRect* update);
    int (*endPaint)(GuiSurface surface);
    int (*invalidateRect)(GuiHandle window, const GuiRect* rect);
    GuiContext (*openMemoryContext)();
    int (*closeMemoryContext)(GuiContext context);
    GuiSurface (*createSurface)(GuiContext context);
    int (*destroySurface)(GuiSurface surface);
    GuiBitmap (*loadBitmap)(const unsigned char* bytes, std::size_t size);
    GuiBitmap (*createBitmap)(std::int32_t cx, std::int32_t cy, std::uint32_t rgb);
    GuiBitmap (*selectBitmap)(GuiSurface surface, GuiBitmap bitmap);
    int (*deleteBitmap)(GuiBitmap bitmap);
    std::uint32_t (*queryPixel)(GuiSurface surface, std::int32_t x, std::int32_t y);
    int (*stretchCopy)(GuiSurface target, GuiSurface source, const GuiPoint points[4],
                       std::uint32_t rop, std::uint32_t options);
    int (*setTextLanguage)(GuiHandle window, const char* language); // never null language
    // Waits for the child `pid` to end inside the toolkit's event loop, as GuiWaitForChild
    // promises: 1 once it has ended, 0 at once when that cannot be done (the plain wait is
    // used then).
    int (*waitForChild)(std::uint32_t pid);
};

// The entry point: the table when `version` is the one this module was built for, else null.
using GuiBackendEntry = const GuiBackend* (*)(std::uint32_t version);

// The function type of the table's entry `member`. The module declares each function it
// puts in the table with it, so every signature is written in the table alone.
template <auto Member>
using GuiBackendFunction = std::remove_pointer_t<
    std::remove_cvref_t<decltype(std::declval<const GuiBackend&>().*Member)>>;

// The number of entries after `version`; raised with the table (a new entry is added to
// GuiBackendComplete below, which the size check reminds of).
inline constexpr std::size_t kGuiBackendEntries = 33;
static_assert(sizeof(GuiBackend) == (kGuiBackendEntries + 1) * sizeof(void*),
              "every entry of the table is checked by GuiBackendComplete");

// True when `table` is for this loader's version and has every entry: only such a table is
// ever called, so no call through it can land on a null pointer.
inline bool GuiBackendComplete(const GuiBackend& t) {
    return t.version == kGuiBackendVersion && t.setShownHook && t.setPlatforms && t.messageBox &&
           t.end && t.windowsAvailable && t.runDialog && t.dismissDialog && t.defDialogProc &&
           t.sendMessage && t.windowFromId && t.queryWindowId && t.setWindowProc &&
           t.setWindowText && t.queryWindowText && t.querySystemValue && t.queryWindowPos &&
           t.setWindowPos && t.mapDialogPoints && t.beginPaint && t.endPaint && t.invalidateRect &&
           t.openMemoryContext && t.closeMemoryContext && t.createSurface && t.destroySurface &&
           t.loadBitmap && t.createBitmap && t.selectBitmap && t.deleteBitmap && t.queryPixel &&
           t.stretchCopy && t.setTextLanguage && t.waitForChild;
}

// The table that answers when no backend is loaded (no display, or the module could not
// be opened or gave no complete table): no window, at once, and nothing printed. Each
// entry gives what its GuiXxx function documents for "no window" (0, kGuiDialogError,
// kGuiBitmapError, kGuiNoPixel; window text "" where there is room). Kept by the loader.
const GuiBackend& NullGuiBackend();
