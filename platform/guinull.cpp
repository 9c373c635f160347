// The null backend: the answers of a window system that shows nothing. It serves the
// programs when no window can appear, and the module's entries when the toolkit fails them.
#include "guibackend.h"
#include "guitext.h"

// Gives one backend table in which every entry answers as a window system that shows nothing: each
// query or action reports failure (0, kGuiNone, null, kGuiDialogError, kGuiBitmapError,
// kGuiNoPixel), and the hook and platform setters ignore their argument.
const GuiBackend& NullGuiBackend() {
    // A function-local static is built once, on the first call, with thread-safe initialisation,
    // and every caller gets the same reference for the rest of the program.
    static const GuiBackend table = {
        .version = kGuiBackendVersion,
        .setShownHook = [](GuiShownHook) {},
        .setPlatforms = [](const char*) {},
        .messageBox = [](std::uint32_t, const char*, const char*, std::uint32_t) {
            // kBoxNoWindow (0) tells the caller no box appeared; it cannot be confused with a
            // pressed button, since kBoxPressedOk is 1.
            return kBoxNoWindow;
        },
        .end = [] {},
        .windowsAvailable = [] { return 0; },
        .runDialog = [](std::uint32_t, GuiWindowProc, const GuiDialogTemplate*, void*) {
            // kGuiDialogError is neither 0 nor 1, so this failure cannot pass for a dismissal; the
            // procedure never receives kGuiMsgInitDialog.
            return kGuiDialogError;
        },
        .dismissDialog = [](GuiHandle, std::uintptr_t) { return 0; },
        .defDialogProc = [](GuiHandle, std::uint32_t, std::uintptr_t,
                            std::uintptr_t) -> std::uintptr_t { return 0; },
        .sendMessage = [](GuiHandle, std::uint32_t, std::uintptr_t,
                          std::uintptr_t) -> std::uintptr_t { return 0; },
        .windowFromId = [](GuiHandle, std::uint16_t) { return kGuiNone; },
        .queryWindowId = [](GuiHandle) -> std::uint16_t { return 0; },
        .setWindowProc = [](GuiHandle, GuiWindowProc) -> GuiWindowProc { return nullptr; },
        .setWindowText = [](GuiHandle, const char*) { return 0; },
        .queryWindowText = [](GuiHandle, std::int32_t size, char* buffer) -> std::int32_t {
            // The buffer still gets "" when it has room, so a caller that ignores the 0 reads an
            // empty text rather than stale bytes.
            CopyText("", size, buffer);
            return 0;
        },
        .querySystemValue = [](std::int32_t) -> std::int32_t { return 0; },
        .queryWindowPos = [](GuiHandle, GuiWindowPos*) { return 0; },
        .setWindowPos = [](GuiHandle, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           std::uint32_t) { return 0; },
        .mapDialogPoints = [](GuiHandle, GuiPoint*, std::size_t) { return 0; },
        .beginPaint = [](GuiHandle, GuiRect*) -> GuiSurface { return 0; },
        .endPaint = [](GuiSurface) { return 0; },
        .invalidateRect = [](GuiHandle, const GuiRect*) { return 0; },
        .openMemoryContext = []() -> GuiContext { return 0; },
        .closeMemoryContext = [](GuiContext) { return 0; },
        .createSurface = [](GuiContext) -> GuiSurface { return 0; },
        .destroySurface = [](GuiSurface) { return 0; },
        .loadBitmap = [](const unsigned char*, std::size_t) -> GuiBitmap { return 0; },
        .createBitmap = [](std::int32_t, std::int32_t, std::uint32_t) -> GuiBitmap {
            // 0 is the same answer a real backend gives for a size outside 1 to 4096, so callers
            // need no separate case.
            return 0;
        },
        .selectBitmap = [](GuiSurface, GuiBitmap) { return kGuiBitmapError; },
        .deleteBitmap = [](GuiBitmap) { return 0; },
        .queryPixel = [](GuiSurface, std::int32_t, std::int32_t) { return kGuiNoPixel; },
        .stretchCopy = [](GuiSurface, GuiSurface, const GuiPoint*, std::uint32_t,
                          std::uint32_t) { return 0; },
        .setTextLanguage = [](GuiHandle, const char*) { return 0; },
        .waitForChild = [](std::uint32_t) { return 0; },
    };
    return table;
}
