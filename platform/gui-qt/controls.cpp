// Controls and their keys: radio groups, the arrow keys within a group, the dialog's Enter
// and Escape, the controls' own procedure, and the making of each control.
#include "controls.h"

#include "dialogwindow.h"
#include "windows.h"

#include <QFrame>
#include <QGroupBox>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace {

// The controls of `control`'s group, in template order: from the last group start at or
// before it to the one before the next group start.
std::vector<GuiHandle> GroupOf(GuiHandle control) {
    // Returns the run of controls holding `control`. A control with kGuiGroup starts a new run;
    // the loop stops at the first start after `control` has been collected. Example: A(group), B,
    // C, D(group), E; for C, A clears and starts the run, B and C follow, and D finds C already in
    // it, giving [A, B, C]. Controls before the first start form a run of their own. A control not
    // in the dialog yields the last run.
    DialogWindow* dialog = DialogOf(control);
    std::vector<GuiHandle> group;
    if (dialog == nullptr) {
        return group;
    }
    for (GuiHandle other : dialog->controls) {
        WindowEntry* entry = WindowOf(other);
        if (entry != nullptr && (entry->styles & kGuiGroup) != 0) {
            if (std::find(group.begin(), group.end(), control) != group.end()) {
                break;
            }
            group.clear();
        }
        group.push_back(other);
    }
    return group;
}

// Only auto radio buttons that are not dialogs pass, so the static_cast below is backed by the
// kind check.
QRadioButton* RadioOf(GuiHandle control) {
    WindowEntry* entry = WindowOf(control);
    if (entry == nullptr || entry->kind != GuiControlKind::AutoRadioButton || entry->isDialog) {
        return nullptr;
    }
    return static_cast<QRadioButton*>(entry->widget.data());
}

} // namespace

// A double click selects this button in its group, as a single click would, before telling the
// dialog of the double click.
void RadioButton::OwnDoubleClick(QMouseEvent*) {
    CheckInGroup(handle);
    Notify(handle, kGuiDoubleClicked);
}

// The toolkit's auto-exclusivity is off, so this keeps one button checked: `control` gets checked
// and every other radio button of its group is cleared. Members that are not radio buttons are
// skipped.
void CheckInGroup(GuiHandle control) {
    for (GuiHandle other : GroupOf(control)) {
        if (QRadioButton* radio = RadioOf(other); radio != nullptr) {
            radio->setChecked(other == control);
        }
    }
}

// Down and Right step forward and Up and Left step back, wrapping at either end; other keys return
// false for the caller to handle.
bool ArrowInGroup(GuiHandle control, int key) {
    int step = 0;
    if (key == Qt::Key_Down || key == Qt::Key_Right) {
        step = 1;
    } else if (key == Qt::Key_Up || key == Qt::Key_Left) {
        step = -1;
    } else {
        return false;
    }
    std::vector<GuiHandle> group = GroupOf(control);
    auto at = std::find(group.begin(), group.end(), control);
    if (at == group.end()) {
        return false;
    }
    // C++ `%` keeps the sign of a negative left side, so `count` is added before the second `%`.
    // Example: count 4, index 0, step -1 gives ((-1 % 4) + 4) % 4 = 3, the last member.
    const auto count = static_cast<std::ptrdiff_t>(group.size());
    std::ptrdiff_t index = at - group.begin();
    for (std::ptrdiff_t n = 1; n < count; ++n) {
        GuiHandle next =
            group[static_cast<std::size_t>(((index + step * n) % count + count) % count)];
        WindowEntry* entry = WindowOf(next);
        // Members that cannot take the focus (no widget, NoFocus policy or disabled) are passed
        // over, so the arrow lands on the next usable one.
        if (entry == nullptr || entry->widget == nullptr ||
            entry->widget->focusPolicy() == Qt::NoFocus || !entry->widget->isEnabled()) {
            continue;
        }
        entry->widget->setFocus(Qt::OtherFocusReason);
        // click() takes the same path as the mouse: the clicked signal notifies the dialog and
        // toggled reports the new pick.
        if (QRadioButton* radio = RadioOf(next); radio != nullptr) {
            radio->click();
        }
        return true;
    }
    // When no other member can take the focus, the key still counts as handled.
    return true;
}

// Enter presses the push button that has the focus, else the default push button (command
// 1 without one); Escape gives command 2. Other keys are the toolkit's.
void DialogWindow::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Enter on the keypad carries KeypadModifier, so it still counts as plain.
    const bool plain =
        event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        std::uint16_t command = kGuiCommandOk;
        bool found = false;
        for (GuiHandle control : controls) {
            WindowEntry* entry = WindowOf(control);
            if (entry != nullptr && entry->kind == GuiControlKind::PushButton &&
                entry->widget != nullptr && entry->widget == focusWidget()) {
                command = entry->id;
                found = true;
            }
        }
        // This loop only looks for the default button when no push button has the focus. Of
        // several default buttons, the first in template order wins.
        for (GuiHandle control : controls) {
            WindowEntry* entry = WindowOf(control);
            if (!found && entry != nullptr && entry->kind == GuiControlKind::PushButton &&
                (entry->styles & kGuiDefault) != 0) {
                command = entry->id;
                found = true;
            }
        }
        Dispatch(handle, kGuiMsgCommand, command, kGuiFromKey, nullptr);
        return;
    }
    if (plain && key == Qt::Key_Escape) {
        Dispatch(handle, kGuiMsgCommand, kGuiCommandCancel, kGuiFromKey, nullptr);
        return;
    }
    QWidget::keyPressEvent(event);
}

// The own procedure of every control: the widget's usual handling of the event behind the
// message, the check state of a radio button, and 1 for the mouse.
std::uintptr_t ControlProc(GuiHandle window, std::uint32_t message, std::uintptr_t mp1,
                           std::uintptr_t) {
    WindowEntry* entry = WindowOf(window);
    if (entry == nullptr) {
        return 0;
    }
    auto* own = dynamic_cast<OwnHandling*>(entry->widget.data());
    switch (message) {
    // A paint event being handled runs the widget's own painting. In any other context, such as a
    // message sent by the program, the widget only gets a repaint scheduled.
    case kGuiMsgPaint:
        if (entry->current != nullptr && entry->current->type() == QEvent::Paint &&
            own != nullptr) {
            own->Own(entry->current);
        } else if (entry->widget != nullptr) {
            entry->widget->update();
        }
        return 0;
    case kGuiMsgMouseMove:
    case kGuiMsgButtonDown:
    case kGuiMsgButtonUp:
    case kGuiMsgButtonDoubleClick:
        // The widget's own handling runs only while a matching mouse event is being dispatched.
        // The answer is 1 either way.
        if (entry->current != nullptr && own != nullptr &&
            (entry->current->type() == QEvent::MouseMove ||
             entry->current->type() == QEvent::MouseButtonPress ||
             entry->current->type() == QEvent::MouseButtonRelease ||
             entry->current->type() == QEvent::MouseButtonDblClick)) {
            own->Own(entry->current);
        }
        return 1;
    case kGuiMsgSetCheck:
        if (QRadioButton* radio = RadioOf(window); radio != nullptr) {
            // Only the low 16 bits of mp1 count. A nonzero value checks the button and clears the
            // rest of its group; zero clears only this one.
            if ((mp1 & 0xFFFF) != 0) {
                CheckInGroup(window);
            } else {
                radio->setChecked(false);
            }
        }
        return 0;
    case kGuiMsgQueryCheck:
        if (QRadioButton* radio = RadioOf(window); radio != nullptr) {
            return radio->isChecked() ? 1 : 0;
        }
        return 0;
    default:
        return 0;
    }
}

QWidget* MakeControl(DialogWindow* dialog, const GuiControlTemplate& control, GuiHandle handle) {
    QWidget* widget = nullptr;
    switch (control.kind) {
    case GuiControlKind::PushButton: {
        auto* button = new Control<QPushButton>(dialog);
        button->handle = handle;
        // With autoDefault off, a button that gets the focus does not become the default; only
        // kGuiDefault makes one.
        button->setAutoDefault(false);
        button->setDefault((control.styles & kGuiDefault) != 0);
        QObject::connect(button, &QPushButton::clicked, [handle, id = control.id] {
            // The entry is looked up again at click time, so a click after the control's entry is
            // gone dispatches nothing.
            WindowEntry* entry = WindowOf(handle);
            if (entry != nullptr) {
                Dispatch(entry->dialog, kGuiMsgCommand, id, kGuiFromPushButton, nullptr);
            }
        });
        widget = button;
        break;
    }
    case GuiControlKind::GroupBox: {
        auto* box = new Control<QGroupBox>(dialog);
        box->handle = handle;
        box->setFocusPolicy(Qt::NoFocus);
        widget = box;
        break;
    }
    case GuiControlKind::StaticFrame: {
        auto* frame = new Control<QFrame>(dialog);
        frame->handle = handle;
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        frame->setLineWidth(1);
        widget = frame;
        break;
    }
    case GuiControlKind::AutoRadioButton: {
        auto* radio = new RadioButton(dialog);
        radio->handle = handle;
        // Exclusivity is kept by CheckInGroup over the template's groups rather than by the
        // toolkit's sibling logic.
        radio->setAutoExclusive(false);
        QObject::connect(radio, &QRadioButton::clicked, [handle] { Notify(handle, kGuiClicked); });
        QObject::connect(radio, &QRadioButton::toggled, [handle] { TellPicksChanged(handle); });
        widget = radio;
        break;
    }
    }
    // A kind not handled above makes no widget, and the caller gets null.
    if (widget == nullptr) {
        return nullptr;
    }
    const bool focusable = control.kind == GuiControlKind::PushButton ||
                           control.kind == GuiControlKind::AutoRadioButton;
    // Only push buttons and radio buttons can take the focus. kGuiTabStop gives StrongFocus,
    // reached by Tab and by click; without it the control is reached by click only.
    widget->setFocusPolicy(!focusable                            ? Qt::NoFocus
                           : (control.styles & kGuiTabStop) != 0 ? Qt::StrongFocus
                                                                 : Qt::ClickFocus);
    widget->setObjectName(QString::number(control.id));
    return widget;
}
