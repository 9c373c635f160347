// The window table behind window handles, and the window calls that work on any window of a
// dialog: finding a control, its id, procedure and text, the screen, positions and units.
#include "windows.h"

#include "../guitext.h"
#include "dialogwindow.h"
#include "frame.h"
#include "session.h"
#include "text.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QString>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

// The map is made on first use and lives for the process. References to its elements stay valid
// while other handles are added or removed, so a WindowEntry pointer from WindowOf holds until its
// own handle is erased.
std::unordered_map<GuiHandle, WindowEntry>& Windows() {
    static std::unordered_map<GuiHandle, WindowEntry> windows;
    return windows;
}

} // namespace

// The first handle given is 0x40000001, and each call gives one more.
std::uint32_t NewHandle() {
    static std::uint32_t next = 0x40000000;
    return ++next;
}

// operator[] makes a default entry for a new handle; for a handle already present it returns the
// existing entry unchanged.
WindowEntry& AddWindow(GuiHandle window) {
    return Windows()[window];
}

void RemoveWindow(GuiHandle window) {
    Windows().erase(window);
}

WindowEntry* WindowOf(GuiHandle window) {
    auto found = Windows().find(window);
    return found != Windows().end() ? &found->second : nullptr;
}

QWidget* OurWidget(GuiHandle window) {
    WindowEntry* entry = WindowOf(window);
    return entry != nullptr ? entry->widget.data() : nullptr;
}

// Two lookups: the window's entry names its dialog, and that dialog's entry holds the
// DialogWindow. For a dialog, the dialog field names the dialog itself. The result is null once
// the widget is gone, because QPointer then reads null.
DialogWindow* DialogOf(GuiHandle window) {
    WindowEntry* entry = WindowOf(window);
    if (entry == nullptr) {
        return nullptr;
    }
    WindowEntry* dialog = WindowOf(entry->dialog);
    return dialog != nullptr ? static_cast<DialogWindow*>(dialog->widget.data()) : nullptr;
}

// The product is formed in double, so it cannot overflow int, and lround rounds halves away from
// zero. Example: 10 units with base 7 and divisor 4 is 70/4 = 17.5, which gives 18 pixels; -10
// units gives -18.
int MapUnit(std::int32_t units, int base, int divisor) {
    return static_cast<int>(std::lround(static_cast<double>(units) * base / divisor));
}

QRect ScreenRect() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect();
}

void ShowText(WindowEntry& entry) {
    if (entry.widget == nullptr) {
        return;
    }
    // A dialog title is set as plain UTF-8, with no mnemonic conversion.
    if (entry.isDialog) {
        entry.widget->setWindowTitle(
            QString::fromUtf8(entry.text.data(), static_cast<qsizetype>(entry.text.size())));
        return;
    }
    switch (entry.kind) {
    case GuiControlKind::PushButton:
        static_cast<QAbstractButton*>(entry.widget.data())->setText(Label(entry.text));
        break;
    // Only a checked radio button's label is part of the dialog's description, so only then is the
    // new text news.
    case GuiControlKind::AutoRadioButton:
        static_cast<QAbstractButton*>(entry.widget.data())->setText(Label(entry.text));
        if (static_cast<QAbstractButton*>(entry.widget.data())->isChecked()) {
            TellPicksChanged(entry.dialog);
        }
        break;
    case GuiControlKind::GroupBox:
        static_cast<QGroupBox*>(entry.widget.data())->setTitle(Label(entry.text));
        TellPicksChanged(entry.dialog);
        break;
    case GuiControlKind::StaticFrame:
        break; // a frame shows no text
    }
}

// `window` may be the dialog or any of its controls; both lead to the same dialog entry.
void TellPicksChanged(GuiHandle window) {
    const WindowEntry* entry = WindowOf(window);
    const GuiHandle dialogWindow = entry != nullptr ? entry->dialog : 0;
    WindowEntry* dialog = WindowOf(dialogWindow);
    // Before the dialog appears there is nothing to tell: it is read whole when it does.
    if (dialog == nullptr || dialog->widget == nullptr || !dialog->widget->isVisible() ||
        dialog->picksToTell) {
        return;
    }
    // Told once the message being handled is done: a pick checks one button, unchecks
    // another and may put a whole language block in place, and only the outcome is news.
    dialog->picksToTell = true;
    // The lambda captures the handle rather than a pointer and looks the entry up again, since the
    // dialog may have ended before the queued call runs. With the widget as context, the call is
    // dropped if that widget has been deleted by then.
    QMetaObject::invokeMethod(
        dialog->widget.data(),
        [dialogWindow] {
            WindowEntry* dialog = WindowOf(dialogWindow);
            if (dialog == nullptr || dialog->widget == nullptr) {
                return;
            }
            dialog->picksToTell = false;
            QAccessibleEvent changed(dialog->widget.data(), QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&changed);
        },
        Qt::QueuedConnection);
}

// A linear scan of the dialog's controls: with duplicate ids, the first control in the list wins.
// A control handle given as `dialog` yields kGuiNone.
GuiHandle QtWindowFromId(GuiHandle dialog, std::uint16_t id) {
    WindowEntry* entry = WindowOf(dialog);
    if (entry == nullptr || !entry->isDialog || entry->widget == nullptr) {
        return kGuiNone;
    }
    for (GuiHandle control : static_cast<DialogWindow*>(entry->widget.data())->controls) {
        WindowEntry* found = WindowOf(control);
        if (found != nullptr && found->id == id) {
            return control;
        }
    }
    return kGuiNone;
}

std::uint16_t QtQueryWindowId(GuiHandle window) {
    WindowEntry* entry = WindowOf(window);
    return entry != nullptr ? entry->id : 0;
}

// A null procedure leaves the entry untouched. Otherwise the previous procedure is returned, so
// the caller can pass messages on to it.
GuiWindowProc QtSetWindowProc(GuiHandle window, GuiWindowProc procedure) {
    WindowEntry* entry = WindowOf(window);
    if (entry == nullptr || procedure == nullptr) {
        return nullptr;
    }
    GuiWindowProc old = entry->procedure;
    entry->procedure = procedure;
    return old;
}

// The text is stored even when the widget is gone; ShowText then shows nothing.
int QtSetWindowText(GuiHandle window, const char* text) {
    WindowEntry* entry = WindowOf(window);
    if (entry == nullptr) {
        return 0;
    }
    entry->text = text != nullptr ? text : "";
    ShowText(*entry);
    return 1;
}

std::int32_t QtQueryWindowText(GuiHandle window, std::int32_t size, char* buffer) {
    WindowEntry* entry = WindowOf(window);
    return CopyText(entry != nullptr ? entry->text : std::string(), size, buffer);
}

std::int32_t QtQuerySystemValue(std::int32_t which) {
    // Opening the session may load the toolkit and connect to a display, so standard error is
    // silenced for the whole query.
    QuietStderr quiet;
    if (!SessionOpen()) {
        return 0;
    }
    const QRect screen = ScreenRect();
    switch (which) {
    case kGuiScreenWidth:
        return screen.width();
    case kGuiScreenHeight:
        return screen.height();
    default:
        return 0;
    }
}

// Positions are given with the origin at the bottom left. Example: screen height 1080 and a frame
// at y 100 with height 300 give y = 1080 - 400 = 680. A control is measured the same way, against
// its parent's height.
int QtQueryWindowPos(GuiHandle window, GuiWindowPos* pos) {
    WindowEntry* entry = WindowOf(window);
    if (entry == nullptr || entry->widget == nullptr || pos == nullptr) {
        return 0;
    }
    QWidget* widget = entry->widget;
    if (entry->isDialog) {
        const QRect frame = FrameRect(widget, static_cast<DialogWindow*>(widget)->frame);
        *pos = {frame.x(), ScreenRect().height() - (frame.y() + frame.height()), frame.width(),
                frame.height()};
    } else {
        const QRect rect = widget->geometry();
        *pos = {rect.x(), widget->parentWidget()->height() - (rect.y() + rect.height()),
                rect.width(), rect.height()};
    }
    return 1;
}

int QtSetWindowPos(GuiHandle window, std::int32_t x, std::int32_t y, std::int32_t cx,
                   std::int32_t cy, std::uint32_t flags) {
    WindowEntry* entry = WindowOf(window);
    if (entry == nullptr || entry->widget == nullptr) {
        return 0;
    }
    QWidget* widget = entry->widget;
    // The size is applied before the move, so the bottom-left conversion below uses the new
    // height.
    if ((flags & kGuiSize) != 0) {
        if (entry->isDialog) {
            // The size given includes the frame; the client area takes what is left.
            const QSize extra =
                FrameRect(widget, static_cast<DialogWindow*>(widget)->frame).size() -
                widget->size();
            // setFixedSize also keeps the user from resizing the dialog. Example: cx 400 with a
            // frame 410 wide around a 400-wide client gives extra 10, so the client gets 390. The
            // client is never less than 1.
            widget->setFixedSize(std::max(1, cx - extra.width()), std::max(1, cy - extra.height()));
        } else {
            widget->resize(std::max(0, cx), std::max(0, cy));
        }
    }
    if ((flags & kGuiMove) != 0) {
        if (entry->isDialog) {
            const QMargins& frame = static_cast<DialogWindow*>(widget)->frame;
            MoveFrame(widget, frame,
                      QPoint(x, ScreenRect().height() - y - FrameRect(widget, frame).height()));
        } else {
            // Example: parent height 200, y 20 and a control 30 high give a top of 200 - 20 - 30 =
            // 150.
            widget->move(x, widget->parentWidget()->height() - y - widget->height());
        }
    }
    return 1;
}

int QtMapDialogPoints(GuiHandle window, GuiPoint* points, std::size_t count) {
    DialogWindow* dialog = DialogOf(window);
    // A null array is accepted only with count 0, which maps nothing.
    if (dialog == nullptr || (points == nullptr && count != 0)) {
        return 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // x is counted in quarters of baseX and y in eighths of baseY. Example: x 8 with baseX 6
        // gives 12 pixels; y 16 with baseY 14 gives 28 pixels.
        points[i].x = MapUnit(points[i].x, dialog->baseX, 4);
        points[i].y = MapUnit(points[i].y, dialog->baseY, 8);
    }
    return 1;
}
