// The module's entry points: the table the loader asks for, and the test hooks.
#include "backend.h"
#include "dialog.h"
#include "drawing.h"
#include "messagebox.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT const GuiBackend* tovix_gui_backend(std::uint32_t version) {
    static const GuiBackend table = {
        kGuiBackendVersion,  ShowMessageBox,       EndSession,        QtWindowsAvailable,
        QtRunDialog,         QtDismissDialog,      QtDefDialogProc,   QtSendMessage,
        QtWindowFromId,      QtQueryWindowId,      QtSetWindowProc,   QtSetWindowText,
        QtQueryWindowText,   QtQuerySystemValue,   QtQueryWindowPos,  QtSetWindowPos,
        QtMapDialogPoints,   QtBeginPaint,         QtEndPaint,        QtInvalidateRect,
        QtOpenMemoryContext, QtCloseMemoryContext, QtCreateSurface,   QtDestroySurface,
        QtLoadBitmap,        QtCreateBitmap,       QtSelectBitmap,    QtDeleteBitmap,
        QtQueryPixel,        QtStretchCopy,        QtSetTextLanguage,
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
