// Interfaces for assistive technology that report each of our controls for what it is.
//
// The group logic of the controls keeps the toolkit's own exclusivity off, which makes the
// toolkit report an auto radio button as a check box whose one action toggles it without a
// click; and a static frame would be read as a window frame.
#include "accessible.h"

#include "../guitext.h"
#include "controls.h"
#include "dialogwindow.h"
#include "windows.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QGroupBox>
#include <QRadioButton>

#include <vector>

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

// What the dialog's radio groups have picked, in its current texts: for each group box in
// template order, its text, ":" and the checked radio buttons in it ("Language Selection:
// English"), then the checked ones in no box; "; " between them, empty when none is checked.
QString DescribePicks(const DialogWindow& dialog) {
    struct Picks {
        const QGroupBox* box; // null: the radio buttons in no box
        GuiHandle boxWindow;
        QStringList names;
    };
    std::vector<Picks> picks;
    auto picksIn = [&picks](const QGroupBox* box) -> Picks& {
        for (Picks& seen : picks) {
            if (seen.box == box) {
                return seen;
            }
        }
        return picks.emplace_back(Picks{box, 0, {}});
    };
    for (GuiHandle control : dialog.controls) {
        const WindowEntry* entry = WindowOf(control);
        QWidget* widget = entry != nullptr ? entry->widget.data() : nullptr;
        if (auto* box = qobject_cast<QGroupBox*>(widget); box != nullptr) {
            picksIn(box).boxWindow = control;
        } else if (auto* radio = dynamic_cast<RadioButton*>(widget);
                   radio != nullptr && radio->isChecked()) {
            picksIn(GroupBoxAround(radio)).names.append(SpokenText(control));
        }
    }
    QStringList parts;
    for (const Picks& seen : picks) {
        if (seen.names.isEmpty()) {
            continue;
        }
        const QString names = seen.names.join(QStringLiteral(", "));
        parts.append(seen.box != nullptr ? SpokenText(seen.boxWindow) + QStringLiteral(": ") + names
                                         : names);
    }
    return parts.join(QStringLiteral("; "));
}

// A dialog: its title as its name, and as its description what its radio groups have
// picked, so that a screen reader says which choice stands when the dialog opens, whichever
// control has the focus, and after every pick. A description the program set stays first.
class DialogAccessible : public QAccessibleWidget {
  public:
    explicit DialogAccessible(DialogWindow* dialog)
        : QAccessibleWidget(dialog, QAccessible::Dialog) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Description && widget()->accessibleDescription().isEmpty()) {
            return DescribePicks(*static_cast<const DialogWindow*>(widget()));
        }
        return QAccessibleWidget::text(kind);
    }
};

} // namespace

// A static frame shows no text and takes no input: to assistive technology it is an image,
// as the picture a program paints into it.
QAccessibleInterface* ControlAccessible(const QString&, QObject* object) {
    if (auto* dialog = dynamic_cast<DialogWindow*>(object); dialog != nullptr) {
        return new DialogAccessible(dialog);
    }
    if (auto* radio = dynamic_cast<RadioButton*>(object); radio != nullptr) {
        return new RadioAccessible(radio);
    }
    if (auto* frame = dynamic_cast<Control<QFrame>*>(object); frame != nullptr) {
        return new QAccessibleWidget(frame, QAccessible::Graphic);
    }
    return nullptr;
}
