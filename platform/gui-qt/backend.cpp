// The module's entry points: the table the loader asks for, and the hooks the tests use
// (their types are in the tests' own header; programs never call them).
#include "../guibackend.h"
#include "childwait.h"
#include "dialog.h"
#include "dispatch.h"
#include "drawing.h"
#include "fonts.h"
#include "messagebox.h"
#include "session.h"
#include "windows.h"

#include <QtGlobal>

namespace {

// No exception may leave the module: the programs above it are plain functions that cannot
// catch one, and the toolkit throws when memory runs short (std::bad_alloc under an
// address-space limit, while it sets up a box). An entry that throws answers as the null
// backend's does, so the program goes on as it would without a window. The start's two
// entries are guarded too: keeping the platforms copies their names.
template <auto Member, auto Function>
struct Guarded;

template <auto Member, typename Result, typename... Args, Result (*Function)(Args...)>
struct Guarded<Member, Function> {
    static Result Call(Args... args) noexcept {
        try {
            return Function(args...);
        } catch (...) {
            return (NullGuiBackend().*Member)(args...);
        }
    }
};

template <auto Member, auto Function>
constexpr auto Entry = &Guarded<Member, Function>::Call;

} // namespace

extern "C" Q_DECL_EXPORT const GuiBackend* tovix_gui_backend(std::uint32_t version) {
    static const GuiBackend table = {
        .version = kGuiBackendVersion,
        .setShownHook = Entry<&GuiBackend::setShownHook, QtSetShownHook>,
        .setPlatforms = Entry<&GuiBackend::setPlatforms, QtSetPlatforms>,
        .messageBox = Entry<&GuiBackend::messageBox, ShowMessageBox>,
        .end = Entry<&GuiBackend::end, EndSession>,
        .windowsAvailable = Entry<&GuiBackend::windowsAvailable, QtWindowsAvailable>,
        .runDialog = Entry<&GuiBackend::runDialog, QtRunDialog>,
        .dismissDialog = Entry<&GuiBackend::dismissDialog, QtDismissDialog>,
        .defDialogProc = Entry<&GuiBackend::defDialogProc, QtDefDialogProc>,
        .sendMessage = Entry<&GuiBackend::sendMessage, QtSendMessage>,
        .windowFromId = Entry<&GuiBackend::windowFromId, QtWindowFromId>,
        .queryWindowId = Entry<&GuiBackend::queryWindowId, QtQueryWindowId>,
        .setWindowProc = Entry<&GuiBackend::setWindowProc, QtSetWindowProc>,
        .setWindowText = Entry<&GuiBackend::setWindowText, QtSetWindowText>,
        .queryWindowText = Entry<&GuiBackend::queryWindowText, QtQueryWindowText>,
        .querySystemValue = Entry<&GuiBackend::querySystemValue, QtQuerySystemValue>,
        .queryWindowPos = Entry<&GuiBackend::queryWindowPos, QtQueryWindowPos>,
        .setWindowPos = Entry<&GuiBackend::setWindowPos, QtSetWindowPos>,
        .mapDialogPoints = Entry<&GuiBackend::mapDialogPoints, QtMapDialogPoints>,
        .beginPaint = Entry<&GuiBackend::beginPaint, QtBeginPaint>,
        .endPaint = Entry<&GuiBackend::endPaint, QtEndPaint>,
        .invalidateRect = Entry<&GuiBackend::invalidateRect, QtInvalidateRect>,
        .openMemoryContext = Entry<&GuiBackend::openMemoryContext, QtOpenMemoryContext>,
        .closeMemoryContext = Entry<&GuiBackend::closeMemoryContext, QtCloseMemoryContext>,
        .createSurface = Entry<&GuiBackend::createSurface, QtCreateSurface>,
        .destroySurface = Entry<&GuiBackend::destroySurface, QtDestroySurface>,
        .loadBitmap = Entry<&GuiBackend::loadBitmap, QtLoadBitmap>,
        .createBitmap = Entry<&GuiBackend::createBitmap, QtCreateBitmap>,
        .selectBitmap = Entry<&GuiBackend::selectBitmap, QtSelectBitmap>,
        .deleteBitmap = Entry<&GuiBackend::deleteBitmap, QtDeleteBitmap>,
        .queryPixel = Entry<&GuiBackend::queryPixel, QtQueryPixel>,
        .stretchCopy = Entry<&GuiBackend::stretchCopy, QtStretchCopy>,
        .setTextLanguage = Entry<&GuiBackend::setTextLanguage, QtSetTextLanguage>,
        .waitForChild = Entry<&GuiBackend::waitForChild, QtWaitForChild>,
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
