// Interfaces for assistive technology that report each of our controls for what it is.
//
// The group logic of the controls keeps the toolkit's own exclusivity off, which makes the
// toolkit report an auto radio button as a check box whose one action toggles it without a
// click; and a static frame would be read as a window frame.
#include "accessible.h"

#include "../guitext.h"
#include "controls.h"
#include "windows.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QGroupBox>
#include <QRadioButton>

namespace {

// The text of `window` as it is read aloud: without its mnemonic markers.
QString SpokenText(GuiHandle window) {
    const WindowEntry* entry = WindowOf(window);
    return entry != nullptr ? QString::fromStdString(WithoutMnemonic(entry->text.c_str()))
                            : QString();
}

// The group box of the dialog that encloses `control`, or null.
QGroupBox* GroupBoxAround(const QWidget* control) {
    const QWidget* dialog = control->parentWidget();
    if (dialog == nullptr) {
        return nullptr;
    }
    for (QObject* child : dialog->children()) {
        auto* box = qobject_cast<QGroupBox*>(child);
        if (box != nullptr && box != control && box->geometry().contains(control->geometry())) {
            return box;
        }
    }
    return nullptr;
}

// An auto radio button: a radio button named by its current text, checked as it shows, and
// labelled by its group box. Its action (pressed or toggled) is a click: the button is
// selected through the same path as by the mouse, and the dialog is told.
class RadioAccessible : public QAccessibleWidget {
  public:
    explicit RadioAccessible(QRadioButton* radio)
        : QAccessibleWidget(radio, QAccessible::RadioButton) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return SpokenText(static_cast<RadioButton*>(widget())->handle);
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = Radio()->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) {
            names << pressAction() << toggleAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == pressAction() || action == toggleAction()) {
            if (widget()->isEnabled()) {
                Radio()->click();
            }
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        auto related = QAccessibleWidget::relations(match);
        if ((match & QAccessible::Label) != 0) {
            if (QGroupBox* box = GroupBoxAround(widget()); box != nullptr) {
                if (QAccessibleInterface* label = QAccessible::queryAccessibleInterface(box)) {
                    related.append({label, QAccessible::Label});
                }
            }
        }
        return related;
    }

  private:
    QRadioButton* Radio() const { return static_cast<QRadioButton*>(widget()); }
};

} // namespace

// A static frame shows no text and takes no input: to assistive technology it is an image,
// as the picture a program paints into it.
QAccessibleInterface* ControlAccessible(const QString&, QObject* object) {
    if (auto* radio = dynamic_cast<RadioButton*>(object); radio != nullptr) {
        return new RadioAccessible(radio);
    }
    if (auto* frame = dynamic_cast<Control<QFrame>*>(object); frame != nullptr) {
        return new QAccessibleWidget(frame, QAccessible::Graphic);
    }
    return nullptr;
}
