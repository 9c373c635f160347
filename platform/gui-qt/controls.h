// The controls of a dialog on Qt Widgets: each control's painting, mouse and keys go through
// its window procedure first, and its own procedure hands them back to the widget; radio
// groups and the arrow keys within a group.
#pragma once

#include "../guibackend.h"
#include "dispatch.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRadioButton>
#include <QWidget>

#include <cstdint>

class DialogWindow;

// The control's usual handling of a toolkit event, reached through its own procedure.
class OwnHandling {
  public:
    virtual ~OwnHandling() = default;
    virtual void Own(QEvent* event) = 0;
};

// A control widget whose painting and mouse go through the window procedure first.
template <class Base> class Control : public Base, public OwnHandling {
  public:
    explicit Control(QWidget* parent) : Base(parent) {}
    GuiHandle handle = 0;

    void Own(QEvent* event) override {
        switch (event->type()) {
        case QEvent::Paint:
            Base::paintEvent(static_cast<QPaintEvent*>(event));
            break;
        case QEvent::MouseButtonPress:
            Base::mousePressEvent(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonRelease:
            Base::mouseReleaseEvent(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseMove:
            Base::mouseMoveEvent(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonDblClick:
            OwnDoubleClick(static_cast<QMouseEvent*>(event));
            break;
        default:
            break;
        }
    }

  protected:
    virtual void OwnDoubleClick(QMouseEvent* event) { Base::mouseDoubleClickEvent(event); }

    void paintEvent(QPaintEvent* event) override { Dispatch(handle, kGuiMsgPaint, 0, 0, event); }
    void mousePressEvent(QMouseEvent* event) override { Mouse(kGuiMsgButtonDown, event); }
    void mouseReleaseEvent(QMouseEvent* event) override { Mouse(kGuiMsgButtonUp, event); }
    void mouseMoveEvent(QMouseEvent* event) override { Mouse(kGuiMsgMouseMove, event); }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        Mouse(kGuiMsgButtonDoubleClick, event);
    }
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Mouse positions in window pixels from the lower-left corner.
    void Mouse(std::uint32_t message, QMouseEvent* event) {
        QPoint at = event->position().toPoint();
        Dispatch(handle, message, Pack(at.x(), this->height() - 1 - at.y()), 0, event);
    }
};

// Checks `control` and unchecks the other auto radio buttons of its group.
void CheckInGroup(GuiHandle control);
// The dialog's answer to an arrow key on `control`: the focus moves to the next (or
// previous) control of the group that can take it, and an auto radio button reached so
// is selected as by a click. True when the key was used.
bool ArrowInGroup(GuiHandle control, int key);

template <class Base> void Control<Base>::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (ArrowInGroup(handle, event->key())) {
            return;
        }
    }
    Base::keyPressEvent(event);
}

class RadioButton : public Control<QRadioButton> {
  public:
    using Control<QRadioButton>::Control;

  protected:
    // The whole control rectangle is the button's own: a click right of the label picks too.
    bool hitButton(const QPoint& at) const override { return rect().contains(at); }
    // A click always checks: an auto radio button is never unchecked by its own click.
    void nextCheckState() override { CheckInGroup(handle); }
    // A double click selects again and tells so, instead of a second click.
    void OwnDoubleClick(QMouseEvent*) override;
};

// The own procedure of every control: the widget's usual handling of the event behind the
// message, the check state of a radio button, and 1 for the mouse.
std::uintptr_t ControlProc(GuiHandle window, std::uint32_t message, std::uintptr_t mp1,
                           std::uintptr_t mp2);

// A new control of `dialog` made from its template, for the window `handle`, or null for a
// kind that is not known. Its text and geometry are set by the dialog.
QWidget* MakeControl(DialogWindow* dialog, const GuiControlTemplate& control, GuiHandle handle);
