// The window manager's frame around a top-level window, asked for before the window appears.
#include "frame.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// How long a window manager may take to answer, and how often it is asked again meanwhile.
// A manager answers at once; the bound only keeps a stuck one from holding the dialog.
constexpr auto kPatience = std::chrono::milliseconds(300);
constexpr auto kPollStep = std::chrono::milliseconds(5);

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The 32-bit values of `property` on `window` when it has the type `type`; empty otherwise.
std::vector<std::uint32_t> Cardinals(xcb_connection_t* connection, xcb_window_t window,
                                     xcb_atom_t property, xcb_atom_t type) {
    std::vector<std::uint32_t> values;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr);
    if (reply != nullptr && reply->type == type && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// True when a window manager runs that offers the frame-extents request: the check window
// the root names names itself (a manager that died leaves a stale name behind), and the
// request is among the supported ones.
bool ManagerOffersRequest(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t request) {
    const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED");
    if (check == XCB_ATOM_NONE || supported == XCB_ATOM_NONE) {
        return false;
    }
    const std::vector<std::uint32_t> named = Cardinals(connection, root, check, XCB_ATOM_WINDOW);
    if (named.size() != 1 || Cardinals(connection, named[0], check, XCB_ATOM_WINDOW) != named) {
        return false;
    }
    for (std::uint32_t atom : Cardinals(connection, root, supported, XCB_ATOM_ATOM)) {
        if (atom == request) {
            return true;
        }
    }
    return false;
}

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

// How long after a window is mapped its manager may take to give the frame: past this the
// window is the user's to move, and it is left where it is.
constexpr int kLateFrameMs = 1000;

// Keeps a window that is about to appear centred on the point it was placed around, frame
// included, under managers that give the frame only once the window is mapped (those that
// do not answer the frame-extents request). As soon as the window is mapped and its frame
// known, it is moved once, by what the frame put it off; a manager that answered the request
// beforehand, or placed the frame itself around that centre, leaves nothing to move.
class FrameWatch : public QObject, public QAbstractNativeEventFilter {
  public:
    FrameWatch(QWidget* window, xcb_connection_t* connection)
        : QObject(window), window_(window), connection_(connection),
          id_(static_cast<xcb_window_t>(window->winId())),
          extents_(Atom(connection, "_NET_FRAME_EXTENTS")) {
        setObjectName(QStringLiteral("tovix-frame-watch"));
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~FrameWatch() override { Stop(); }

    // The window's whole is meant to be centred on the half of `doubled`.
    void Aim(QPoint doubled) { doubledCentre_ = doubled; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (done_ || type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7F) {
        case XCB_MAP_NOTIFY:
            if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == id_ && !mapped_) {
                mapped_ = true;
                QTimer::singleShot(kLateFrameMs, this, [this] { Stop(); });
                Later();
            }
            break;
        case XCB_PROPERTY_NOTIFY: {
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (change->window == id_ && change->atom == extents_) {
                Later();
            }
            break;
        }
        default:
            break;
        }
        return false;
    }

  private:
    // After the toolkit has handled the event at hand: the filter sees it first.
    void Later() {
        QMetaObject::invokeMethod(
            this, [this] { Settle(); }, Qt::QueuedConnection);
    }

    void Settle() {
        if (done_ || !mapped_ || window_ == nullptr || extents_ == XCB_ATOM_NONE) {
            return;
        }
        const xcb_window_t root = Root();
        const std::vector<std::uint32_t> sides =
            Cardinals(connection_, id_, extents_, XCB_ATOM_CARDINAL);
        if (root == XCB_WINDOW_NONE || sides.size() != 4) {
            return; // not known yet: its announcement comes as a property change
        }
        xcb_translate_coordinates_reply_t* where = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, id_, root, 0, 0), nullptr);
        if (where == nullptr) {
            return;
        }
        const QPoint client(where->dst_x, where->dst_y);
        std::free(where);
        const auto side = [](std::uint32_t value) {
            return value < 1024 ? static_cast<int>(value) : 0;
        };
        const QMargins frame(side(sides[0]), side(sides[2]), side(sides[1]), side(sides[3]));
        const QSize whole = window_->size().grownBy(frame);
        const QPoint meant((doubledCentre_.x() - whole.width()) / 2,
                           (doubledCentre_.y() - whole.height()) / 2);
        const QPoint off = meant - (client - QPoint(frame.left(), frame.top()));
        Stop();
        if (off.isNull()) {
            return;
        }
        // The client window is moved itself: its position is what every manager keeps
        // as it is (the window asks for static gravity).
        const std::uint32_t to[] = {static_cast<std::uint32_t>(client.x() + off.x()),
                                    static_cast<std::uint32_t>(client.y() + off.y())};
        xcb_configure_window(connection_, id_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
        xcb_flush(connection_);
    }

    xcb_window_t Root() const {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, id_), nullptr);
        const xcb_window_t root = tree != nullptr ? tree->root : xcb_window_t{XCB_WINDOW_NONE};
        std::free(tree);
        return root;
    }

    void Stop() {
        if (!done_) {
            done_ = true;
            if (QCoreApplication::instance() != nullptr) {
                QCoreApplication::instance()->removeNativeEventFilter(this);
            }
        }
    }

    QPointer<QWidget> window_;
    xcb_connection_t* connection_;
    xcb_window_t id_;
    xcb_atom_t extents_;
    QPoint doubledCentre_;
    bool mapped_ = false;
    bool done_ = false;
};

} // namespace

QMargins ExpectedFrame(QWidget* window) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr || window == nullptr) {
        return {};
    }
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr);
    if (tree == nullptr) {
        return {};
    }
    const xcb_window_t root = tree->root;
    std::free(tree);
    const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE ||
        !ManagerOffersRequest(connection, root, request)) {
        return {};
    }
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    // The answer is a property on the window; it is read, not waited for as an event, so that
    // the toolkit's own event queue is left alone.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        const std::vector<std::uint32_t> frame =
            Cardinals(connection, id, extents, XCB_ATOM_CARDINAL);
        if (frame.size() == 4) { // left, right, top, bottom
            const auto side = [](std::uint32_t value) {
                return value < 1024 ? static_cast<int>(value) : 0;
            };
            return QMargins(side(frame[0]), side(frame[2]), side(frame[1]), side(frame[3]));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return {};
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

QRect FrameRect(const QWidget* window, const QMargins& expected) {
    const QRect frame = window->frameGeometry();
    if (frame != window->geometry()) {
        return frame; // the toolkit knows the frame
    }
    return window->geometry().marginsAdded(expected);
}

void MoveFrame(QWidget* window, const QMargins& expected, QPoint at) {
    // The toolkit moves the client area by as much as its position moves; the client area is
    // meant to lie inside the frame by the frame's top-left width.
    const QRect frame = FrameRect(window, expected);
    // A window placed before it first appears is watched until its manager gives the frame.
    if (!window->testAttribute(Qt::WA_Mapped) && window->frameGeometry() == window->geometry()) {
        if (xcb_connection_t* connection = Connection(); connection != nullptr) {
            auto* watch = window->findChild<FrameWatch*>(QStringLiteral("tovix-frame-watch"),
                                                         Qt::FindDirectChildrenOnly);
            if (watch == nullptr) {
                watch = new FrameWatch(window, connection);
            }
            watch->Aim(QPoint(2 * at.x() + frame.width(), 2 * at.y() + frame.height()));
        }
    }
    const QPoint inside = window->geometry().topLeft() - frame.topLeft();
    const QPoint known = window->geometry().topLeft() - window->pos();
    window->move(at + inside - known);
}
