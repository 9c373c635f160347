// The modal dialog made from a template: its window, its making, and its loop until the
// procedure ends it.
#include "dialog.h"

#include "accessible.h"
#include "controls.h"
#include "dialogwindow.h"
#include "dispatch.h"
#include "drawing.h"
#include "frame.h"
#include "session.h"
#include "windows.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace {

void (*dialogHook)(void*, GuiHandle) = nullptr;
void* dialogHookContext = nullptr;

// Forgets the dialog's windows (their widgets go with the dialog).
void Forget(DialogWindow* dialog) {
    for (GuiHandle control : dialog->controls) {
        if (WindowEntry* entry = WindowOf(control); entry != nullptr && entry->painting != 0) {
            QtEndPaint(entry->painting);
        }
        RemoveWindow(control);
    }
    if (WindowEntry* entry = WindowOf(dialog->handle); entry != nullptr && entry->painting != 0) {
        QtEndPaint(entry->painting);
    }
    RemoveWindow(dialog->handle);
}

// The owner as a native window the dialog can be transient for (X11 only), as for a box.
std::unique_ptr<QWindow> NativeOwner(std::uint32_t owner) {
    if (owner == 0 || !SessionOnX11()) {
        return nullptr;
    }
    std::unique_ptr<QWindow> window(QWindow::fromWinId(owner));
    return window;
}

} // namespace

void DialogWindow::paintEvent(QPaintEvent* event) {
    Dispatch(handle, kGuiMsgPaint, 0, 0, event);
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    event->ignore(); // only the procedure ends the dialog
    Dispatch(handle, kGuiMsgClose, 0, 0, nullptr);
}

int QtWindowsAvailable() {
    QuietStderr quiet;
    return SessionOpen() ? 1 : 0;
}

std::uintptr_t QtRunDialog(std::uint32_t owner, GuiWindowProc procedure,
                           const GuiDialogTemplate* dialog, void* createParam) {
    QuietStderr quiet;
    if (!SessionOpen() || dialog == nullptr || procedure == nullptr ||
        (dialog->controls == nullptr && dialog->controlCount != 0)) {
        return kGuiDialogError;
    }
    // Our controls' interfaces come before the toolkit's; installing again changes nothing.
    QAccessible::installFactory(ControlAccessible);
    QWidget* ownerWidget = OurWidget(owner);
    auto* window = new DialogWindow(ownerWidget);
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if ((dialog->flags & kGuiTitleBar) != 0) {
        flags |= Qt::WindowTitleHint;
    }
    if ((dialog->flags & kGuiSystemMenu) != 0) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    window->setWindowFlags(flags);
    window->setObjectName(QStringLiteral("dialog%1").arg(dialog->id));
    QFontMetrics metrics(window->font());
    window->baseX = std::max(1, metrics.averageCharWidth());
    window->baseY = std::max(1, metrics.height());
    const int width = MapUnit(dialog->cx, window->baseX, 4);
    const int height = MapUnit(dialog->cy, window->baseY, 8);
    window->setFixedSize(std::max(1, width), std::max(1, height));
    // The template places the whole window, frame included: the native window is made now,
    // and the window manager asked for its frame, so that the frame is known before the
    // window appears (and the window never jumps once shown).
    window->winId();
    window->frame = ExpectedFrame(window);
    const QRect screen = ScreenRect();
    MoveFrame(window, window->frame,
              QPoint(MapUnit(dialog->x, window->baseX, 4),
                     screen.height() - MapUnit(dialog->y, window->baseY, 8) -
                         FrameRect(window, window->frame).height()));

    window->handle = NewHandle();
    WindowEntry& self = AddWindow(window->handle);
    self.widget = window;
    self.procedure = procedure;
    self.dialog = window->handle;
    self.isDialog = true;
    self.id = static_cast<std::uint16_t>(dialog->id);
    self.text = dialog->title != nullptr ? dialog->title : "";
    ShowText(self);

    QWidget* previous = nullptr;
    for (std::size_t i = 0; i < dialog->controlCount; ++i) {
        const GuiControlTemplate& control = dialog->controls[i];
        GuiHandle handle = NewHandle();
        QWidget* widget = MakeControl(window, control, handle);
        if (widget == nullptr) {
            continue;
        }
        WindowEntry& entry = AddWindow(handle);
        entry.widget = widget;
        entry.procedure = ControlProc;
        entry.dialog = window->handle;
        entry.kind = control.kind;
        entry.styles = control.styles;
        entry.id = control.id;
        entry.text = control.text != nullptr ? control.text : "";
        ShowText(entry);
        // The rectangle runs between its mapped corners: position and size rounded apart
        // could reach one pixel past a neighbour or past the dialog's own edge.
        const int left = MapUnit(control.x, window->baseX, 4);
        const int right = MapUnit(control.x + control.cx, window->baseX, 4);
        const int bottom = MapUnit(control.y, window->baseY, 8);
        const int top = MapUnit(control.y + control.cy, window->baseY, 8);
        widget->setGeometry(left, window->height() - top, right - left, top - bottom);
        window->controls.push_back(handle);
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previous != nullptr) {
                QWidget::setTabOrder(previous, widget);
            }
            previous = widget;
        }
    }

    std::uintptr_t focusSet = Dispatch(window->handle, kGuiMsgInitDialog, 0,
                                       reinterpret_cast<std::uintptr_t>(createParam), nullptr);
    if (!window->ended && focusSet == 0) {
        for (GuiHandle control : window->controls) {
            WindowEntry* entry = WindowOf(control);
            if (entry != nullptr && (entry->styles & kGuiTabStop) != 0 &&
                entry->widget->focusPolicy() != Qt::NoFocus) {
                entry->widget->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    std::unique_ptr<QWindow> nativeOwner = ownerWidget == nullptr ? NativeOwner(owner) : nullptr;
    if (nativeOwner != nullptr) {
        window->windowHandle()->setTransientParent(nativeOwner.get());
    }
    if (!window->ended) {
        window->setWindowModality(Qt::ApplicationModal);
        if (dialogHook != nullptr) {
            dialogHook(dialogHookContext, window->handle);
        }
        if (!window->ended) {
            window->exec();
        }
    }
    std::uintptr_t result = window->result;
    Forget(window);
    delete window;
    return result;
}

int QtDismissDialog(GuiHandle dialog, std::uintptr_t result) {
    WindowEntry* entry = WindowOf(dialog);
    if (entry == nullptr || !entry->isDialog || entry->widget == nullptr) {
        return 0;
    }
    auto* window = static_cast<DialogWindow*>(entry->widget.data());
    if (window->ended) {
        return 0;
    }
    window->result = result;
    window->ended = true;
    if (window->isVisible()) {
        window->done(0); // leaves the dialog's event loop once the message is handled
    }
    return 1;
}

std::uintptr_t QtDefDialogProc(GuiHandle dialog, std::uint32_t message, std::uintptr_t mp1,
                               std::uintptr_t) {
    switch (message) {
    case kGuiMsgCommand:
        QtDismissDialog(dialog, mp1 & 0xFFFF);
        return 0;
    case kGuiMsgClose:
        return QtSendMessage(dialog, kGuiMsgCommand, kGuiCommandCancel, kGuiFromOther);
    case kGuiMsgPaint:
        // The background is filled by the toolkit before the paint; nothing more to draw.
        return 0;
    default:
        return 0;
    }
}

void SetDialogHook(void (*hook)(void*, GuiHandle), void* context) {
    dialogHook = hook;
    dialogHookContext = context;
}
