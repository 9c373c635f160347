#include "dialog.h"
#include "drawing.h"
#include "frame.h"
#include "session.h"
#include "windows.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QString>
#include <QWindow>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void (*dialogHook)(void*, GuiHandle) = nullptr;
void* dialogHookContext = nullptr;

// Copies `text` into `buffer` as the loader's string functions do: NUL-terminated, cut at
// a UTF-8 character boundary. Gives the bytes copied.
std::int32_t CopyText(const std::string& text, std::int32_t size, char* buffer) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    std::size_t length = text.size();
    std::size_t room = static_cast<std::size_t>(size) - 1;
    if (length > room) {
        length = room;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<std::int32_t>(length);
}

// A label with "~" as the mnemonic marker, in Qt's spelling ("&", a literal "&" doubled).
QString Label(const std::string& text) {
    QString in = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QString out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        QChar c = in[i];
        if (c == u'~' && i + 1 < in.size()) {
            ++i;
            if (in[i] == u'~') {
                out += u'~';
            } else {
                out += u'&';
                out += in[i];
            }
        } else if (c == u'&') {
            out += QStringLiteral("&&");
        } else {
            out += c;
        }
    }
    return out;
}

std::uintptr_t Pack(std::int32_t low, std::int32_t high) {
    return (static_cast<std::uint32_t>(low) & 0xFFFF) |
           ((static_cast<std::uint32_t>(high) & 0xFFFF) << 16);
}

// Sends a message through the window's current procedure while the toolkit event `event`
// (or none) is the one it stands for. A paint left open by the procedure is ended here,
// since Qt allows painting a widget only within its paint event.
std::uintptr_t Dispatch(GuiHandle window, std::uint32_t message, std::uintptr_t mp1,
                        std::uintptr_t mp2, QEvent* event) {
    WindowEntry* entry = WindowOf(window);
    if (entry == nullptr || entry->procedure == nullptr) {
        return 0;
    }
    QEvent* outer = entry->current;
    entry->current = event;
    std::uintptr_t result = entry->procedure(window, message, mp1, mp2);
    entry = WindowOf(window);
    if (entry != nullptr) {
        entry->current = outer;
        if (event != nullptr && event->type() == QEvent::Paint && entry->painting != 0) {
            QtEndPaint(entry->painting);
        }
    }
    return result;
}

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

class DialogWindow;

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

class DialogWindow : public QDialog {
  public:
    explicit DialogWindow(QWidget* parent) : QDialog(parent) {}

    GuiHandle handle = 0;
    std::uintptr_t result = 0;
    bool ended = false;
    int baseX = 1;                   // average character width
    int baseY = 1;                   // character height
    QMargins frame;                  // the window manager's frame, as expected before showing
    std::vector<GuiHandle> controls; // in template order

  protected:
    void paintEvent(QPaintEvent* event) override { Dispatch(handle, kGuiMsgPaint, 0, 0, event); }
    void closeEvent(QCloseEvent* event) override {
        event->ignore(); // only the procedure ends the dialog
        Dispatch(handle, kGuiMsgClose, 0, 0, nullptr);
    }
    void keyPressEvent(QKeyEvent* event) override;
};

DialogWindow* DialogOf(GuiHandle window) {
    WindowEntry* entry = WindowOf(window);
    if (entry == nullptr) {
        return nullptr;
    }
    WindowEntry* dialog = WindowOf(entry->dialog);
    return dialog != nullptr ? static_cast<DialogWindow*>(dialog->widget.data()) : nullptr;
}

void Notify(GuiHandle control, std::uint16_t code) {
    WindowEntry* entry = WindowOf(control);
    if (entry != nullptr) {
        Dispatch(entry->dialog, kGuiMsgControl, Pack(entry->id, code), control, nullptr);
    }
}

void RadioButton::OwnDoubleClick(QMouseEvent*) {
    CheckInGroup(handle);
    Notify(handle, kGuiDoubleClicked);
}

// The controls of `control`'s group, in template order: from the last group start at or
// before it to the one before the next group start.
std::vector<GuiHandle> GroupOf(GuiHandle control) {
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

QRadioButton* RadioOf(GuiHandle control) {
    WindowEntry* entry = WindowOf(control);
    if (entry == nullptr || entry->kind != GuiControlKind::AutoRadioButton || entry->isDialog) {
        return nullptr;
    }
    return static_cast<QRadioButton*>(entry->widget.data());
}

void CheckInGroup(GuiHandle control) {
    for (GuiHandle other : GroupOf(control)) {
        if (QRadioButton* radio = RadioOf(other); radio != nullptr) {
            radio->setChecked(other == control);
        }
    }
}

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
    const auto count = static_cast<std::ptrdiff_t>(group.size());
    std::ptrdiff_t index = at - group.begin();
    for (std::ptrdiff_t n = 1; n < count; ++n) {
        GuiHandle next =
            group[static_cast<std::size_t>(((index + step * n) % count + count) % count)];
        WindowEntry* entry = WindowOf(next);
        if (entry == nullptr || entry->widget == nullptr ||
            entry->widget->focusPolicy() == Qt::NoFocus || !entry->widget->isEnabled()) {
            continue;
        }
        entry->widget->setFocus(Qt::OtherFocusReason);
        if (QRadioButton* radio = RadioOf(next); radio != nullptr) {
            radio->click();
        }
        return true;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// What assistive technology sees of the controls the toolkit would misname.
//
// The group logic above keeps the toolkit's own exclusivity off, which makes the toolkit
// report an auto radio button as a check box whose one action toggles it without a click;
// and a static frame would be read as a window frame. These interfaces report each control
// for what it is.

// A label as it is read aloud: without its mnemonic marker ("&&" is one "&").
QString WithoutMnemonic(const QString& label) {
    QString out;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label[i] == u'&' && i + 1 < label.size()) {
            ++i;
        }
        out += label[i];
    }
    return out;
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
            return WithoutMnemonic(Radio()->text());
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

// Our controls' interfaces; null leaves every other object to the toolkit's own. A static
// frame shows no text and takes no input: to assistive technology it is an image, as the
// picture a program paints into it.
QAccessibleInterface* ControlAccessible(const QString&, QObject* object) {
    if (auto* radio = dynamic_cast<RadioButton*>(object); radio != nullptr) {
        return new RadioAccessible(radio);
    }
    if (auto* frame = dynamic_cast<Control<QFrame>*>(object); frame != nullptr) {
        return new QAccessibleWidget(frame, QAccessible::Graphic);
    }
    return nullptr;
}

// Enter presses the push button that has the focus, else the default push button (command
// 1 without one); Escape gives command 2. Other keys are the toolkit's.
void DialogWindow::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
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

int MapUnit(std::int32_t units, int base, int divisor) {
    return static_cast<int>(std::lround(static_cast<double>(units) * base / divisor));
}

QRect ScreenRect() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect();
}

QWidget* MakeControl(DialogWindow* dialog, const GuiControlTemplate& control, GuiHandle handle) {
    QWidget* widget = nullptr;
    switch (control.kind) {
    case GuiControlKind::PushButton: {
        auto* button = new Control<QPushButton>(dialog);
        button->handle = handle;
        button->setAutoDefault(false);
        button->setDefault((control.styles & kGuiDefault) != 0);
        QObject::connect(button, &QPushButton::clicked, [handle, id = control.id] {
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
        radio->setAutoExclusive(false);
        QObject::connect(radio, &QRadioButton::clicked, [handle] { Notify(handle, kGuiClicked); });
        widget = radio;
        break;
    }
    }
    if (widget == nullptr) {
        return nullptr;
    }
    const bool focusable = control.kind == GuiControlKind::PushButton ||
                           control.kind == GuiControlKind::AutoRadioButton;
    widget->setFocusPolicy(!focusable                            ? Qt::NoFocus
                           : (control.styles & kGuiTabStop) != 0 ? Qt::StrongFocus
                                                                 : Qt::ClickFocus);
    widget->setObjectName(QString::number(control.id));
    return widget;
}

void ShowText(WindowEntry& entry) {
    if (entry.widget == nullptr) {
        return;
    }
    if (entry.isDialog) {
        entry.widget->setWindowTitle(
            QString::fromUtf8(entry.text.data(), static_cast<qsizetype>(entry.text.size())));
        return;
    }
    switch (entry.kind) {
    case GuiControlKind::PushButton:
    case GuiControlKind::AutoRadioButton:
        static_cast<QAbstractButton*>(entry.widget.data())->setText(Label(entry.text));
        break;
    case GuiControlKind::GroupBox:
        static_cast<QGroupBox*>(entry.widget.data())->setTitle(Label(entry.text));
        break;
    case GuiControlKind::StaticFrame:
        break; // a frame shows no text
    }
}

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

std::uintptr_t QtSendMessage(GuiHandle window, std::uint32_t message, std::uintptr_t mp1,
                             std::uintptr_t mp2) {
    return Dispatch(window, message, mp1, mp2, nullptr);
}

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

GuiWindowProc QtSetWindowProc(GuiHandle window, GuiWindowProc procedure) {
    WindowEntry* entry = WindowOf(window);
    if (entry == nullptr || procedure == nullptr) {
        return nullptr;
    }
    GuiWindowProc old = entry->procedure;
    entry->procedure = procedure;
    return old;
}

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
    if ((flags & kGuiSize) != 0) {
        if (entry->isDialog) {
            // The size given includes the frame; the client area takes what is left.
            const QSize extra =
                FrameRect(widget, static_cast<DialogWindow*>(widget)->frame).size() -
                widget->size();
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
            widget->move(x, widget->parentWidget()->height() - y - widget->height());
        }
    }
    return 1;
}

int QtMapDialogPoints(GuiHandle window, GuiPoint* points, std::size_t count) {
    DialogWindow* dialog = DialogOf(window);
    if (dialog == nullptr || (points == nullptr && count != 0)) {
        return 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        points[i].x = MapUnit(points[i].x, dialog->baseX, 4);
        points[i].y = MapUnit(points[i].y, dialog->baseY, 8);
    }
    return 1;
}

void SetDialogHook(void (*hook)(void*, GuiHandle), void* context) {
    dialogHook = hook;
    dialogHookContext = context;
}

namespace {

// Font families with one language's forms of the Han characters each (one font family of
// the set-up under four names).
struct GlyphFamily {
    const char* language;
    const char* family;
};
constexpr GlyphFamily kGlyphFamilies[] = {
    {"ja", "Noto Sans CJK JP"},
    {"ko", "Noto Sans CJK KR"},
    {"zh-CN", "Noto Sans CJK SC"},
    {"zh-TW", "Noto Sans CJK TC"},
};

} // namespace

int QtSetTextLanguage(GuiHandle window, const char* language) {
    WindowEntry* entry = WindowOf(window);
    if (entry == nullptr || entry->widget == nullptr) {
        return 0;
    }
    QString family;
    for (const GlyphFamily& row : kGlyphFamilies) {
        if (qstricmp(row.language, language) == 0) {
            family = QString::fromLatin1(row.family);
        }
    }
    QFont font; // nothing of its own: the widget takes its parent's, or the default, font
    if (!family.isEmpty() && QFontDatabase::hasFamily(family)) {
        font.setFamilies({family}); // the family alone; the size stays the inherited one
    }
    entry->widget->setFont(font);
    return 1;
}
