// The message box on Qt Widgets.
#include "messagebox.h"
#include "frame.h"
#include "session.h"
#include "windows.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QString>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// Style bits the box understands; the rest (buttons other than OK, help) is not offered.
constexpr std::uint32_t kIconMask = 0x00F0;
constexpr std::uint32_t kIconInformation = 0x0030;
constexpr std::uint32_t kIconStop = 0x0040;

void (*boxHook)(void*) = nullptr;
void* boxHookContext = nullptr;

QMessageBox::Icon IconOf(std::uint32_t style) {
    switch (style & kIconMask) {
    case kIconStop:
        return QMessageBox::Critical;
    case kIconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// True when `id` names a window on the X11 display the session is connected to. Asked of
// the server directly: Qt would happily wrap any number, and a pixmap id passes a geometry
// query, so the window-attributes request (windows only) decides.
bool X11WindowExists(std::uint32_t id) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return false;
    }
    xcb_connection_t* connection = x11->connection();
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, id), &error);
    bool exists = reply != nullptr;
    std::free(reply);
    std::free(error);
    return exists;
}

// The owner as a window the box can be transient for, or null: only on X11, and only when
// the id names an existing window. The wrapper never destroys the native window.
std::unique_ptr<QWindow> OwnerWindow(std::uint32_t owner) {
    if (owner == 0 || !SessionOnX11() || !X11WindowExists(owner)) {
        return nullptr;
    }
    return std::unique_ptr<QWindow>(QWindow::fromWinId(owner));
}

// A box with no window on the screen to stand over is centred on the screen, frame included
// (the toolkit's own placement guesses the frame's size, and misses under most managers).
class Box : public QMessageBox {
  public:
    explicit Box(QWidget* parent, bool centreOnScreen)
        : QMessageBox(parent), centreOnScreen_(centreOnScreen) {}

  protected:
    // Runs once the box has its size and the toolkit's position, before it is mapped.
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        QScreen* shown = screen();
        if (!centreOnScreen_ || event->spontaneous() || shown == nullptr) {
            return;
        }
        const QMargins frame = ExpectedFrame(this);
        // The whole screen, as the dialogs are centred on: not the area a panel leaves.
        const QRect area = shown->geometry();
        const QSize whole = FrameRect(this, frame).size();
        MoveFrame(this, frame,
                  QPoint(area.x() + (area.width() - whole.width()) / 2,
                         area.y() + (area.height() - whole.height()) / 2));
    }

  private:
    bool centreOnScreen_;
};

} // namespace

std::uint32_t ShowMessageBox(std::uint32_t owner, const char* text, const char* caption,
                             std::uint32_t style) {
    QuietStderr quiet;
    if (!SessionOpen()) {
        return 0;
    }
    // One of our dialogs owns the box as its parent; a native owner is made before the box,
    // so that it outlives the box that refers to it. A dialog not on the screen (not shown
    // yet, or no more) has no place to lend the box.
    QWidget* ownerWidget = OurWidget(owner);
    std::unique_ptr<QWindow> ownerWindow = ownerWidget == nullptr ? OwnerWindow(owner) : nullptr;
    Box box(ownerWidget,
            ownerWindow == nullptr && (ownerWidget == nullptr || !ownerWidget->isVisible()));
    box.setWindowTitle(QString::fromUtf8(caption));
    // The text is shown as it stands: a notice holding "<b>" is not markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromUtf8(text));
    box.setIcon(IconOf(style));
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    if (ownerWindow != nullptr) {
        box.winId(); // gives the box its native window, to hang the owner on
        box.windowHandle()->setTransientParent(ownerWindow.get());
    }
    if (boxHook != nullptr) {
        boxHook(boxHookContext);
    }
    box.exec();
    // Closing the box counts as OK, its only button.
    return 1;
}

void EndSession() {
    QuietStderr quiet;
    SessionEnd();
}

void SetBoxHook(void (*hook)(void* context), void* context) {
    boxHook = hook;
    boxHookContext = context;
}
