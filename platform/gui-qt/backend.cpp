// The module's entry points: the table the loader asks for, and the hooks the tests use
// (their types are in the tests' own header; programs never call them).
#include "../guibackend.h"
#include "childwait.h"
#include "dialog.h"
#include "dispatch.h"
#include "drawing.h"
#include "fonts.h"
#include "messagebox.h"
#include "windows.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT const GuiBackend* tovix_gui_backend(std::uint32_t version) {
    static const GuiBackend table = {
        .version = kGuiBackendVersion,
        .messageBox = ShowMessageBox,
        .end = EndSession,
        .windowsAvailable = QtWindowsAvailable,
        .runDialog = QtRunDialog,
        .dismissDialog = QtDismissDialog,
        .defDialogProc = QtDefDialogProc,
        .sendMessage = QtSendMessage,
        .windowFromId = QtWindowFromId,
        .queryWindowId = QtQueryWindowId,
        .setWindowProc = QtSetWindowProc,
        .setWindowText = QtSetWindowText,
        .queryWindowText = QtQueryWindowText,
        .querySystemValue = QtQuerySystemValue,
        .queryWindowPos = QtQueryWindowPos,
        .setWindowPos = QtSetWindowPos,
        .mapDialogPoints = QtMapDialogPoints,
        .beginPaint = QtBeginPaint,
        .endPaint = QtEndPaint,
        .invalidateRect = QtInvalidateRect,
        .openMemoryContext = QtOpenMemoryContext,
        .closeMemoryContext = QtCloseMemoryContext,
        .createSurface = QtCreateSurface,
        .destroySurface = QtDestroySurface,
        .loadBitmap = QtLoadBitmap,
        .createBitmap = QtCreateBitmap,
        .selectBitmap = QtSelectBitmap,
        .deleteBitmap = QtDeleteBitmap,
        .queryPixel = QtQueryPixel,
        .stretchCopy = QtStretchCopy,
        .setTextLanguage = QtSetTextLanguage,
        .waitForChild = QtWaitForChild,
    };
    return version == kGuiBackendVersion ? &table : nullptr;
}

extern "C" Q_DECL_EXPORT void tovix_gui_qt_on_box(void (*hook)(void* context), void* context) {
    SetBoxHook(hook, context);
}

extern "C" Q_DECL_EXPORT void tovix_gui_qt_on_dialog(void (*hook)(void* context, GuiHandle dialog),
                                                     void* context) {
    SetDialogHook(hook, context);
}

extern "C" Q_DECL_EXPORT void* tovix_gui_qt_widget(GuiHandle window) {
    return OurWidget(window);
}
