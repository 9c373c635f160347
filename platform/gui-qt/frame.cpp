// The window manager's frame around a top-level window, asked for before the window appears.
#include "frame.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// The check window of the window manager that runs, or none: the window the root names
// must name itself (a manager that died leaves a stale name behind).
xcb_window_t LiveManager(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE) {
        return XCB_WINDOW_NONE;
    }
    const std::vector<std::uint32_t> named = Cardinals(connection, root, check, XCB_ATOM_WINDOW);
    if (named.size() != 1 || Cardinals(connection, named[0], check, XCB_ATOM_WINDOW) != named) {
        return XCB_WINDOW_NONE;
    }
    return named[0];
}

// True when a window manager runs that offers the frame-extents request.
bool ManagerOffersRequest(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t request) {
    const xcb_atom_t supported = Atom(connection, "_NET_SUPPORTED");
    if (supported == XCB_ATOM_NONE || LiveManager(connection, root) == XCB_WINDOW_NONE) {
        return false;
    }
    for (std::uint32_t atom : Cardinals(connection, root, supported, XCB_ATOM_ATOM)) {
        if (atom == request) {
            return true;
        }
    }
    return false;
}

// True when a window manager runs, one that says so or not: a client redirects the root's
// structure requests, which only one can.
bool AnyManagerRuns(xcb_connection_t* connection, xcb_window_t root) {
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, root), nullptr);
    const bool runs = attributes != nullptr &&
                      (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
    std::free(attributes);
    return runs;
}

// True when the manager that runs is Window Maker (its noticeboard is its check window). It
// frames a window only once it is mapped, puts the frame's corner where the window asked
// for its own corner whatever gravity the window asks for (bar the southern ones, which only
// move the frame up), and leaves a window asked to be off the screen there.
bool ManagerFramesAtAskedCorner(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_window_t manager = LiveManager(connection, root);
    const xcb_atom_t noticeboard = Atom(connection, "_WINDOWMAKER_NOTICEBOARD");
    return manager != XCB_WINDOW_NONE && noticeboard != XCB_ATOM_NONE &&
           Cardinals(connection, root, noticeboard, XCB_ATOM_WINDOW) ==
               std::vector<std::uint32_t>{manager};
}

// WM_NORMAL_HINTS: 18 values, the first the flags; the flag that says the window gravity
// (the last value) is given.
constexpr std::size_t kHintValues = 18;
constexpr std::size_t kHintGravity = 17;
constexpr std::uint32_t kHintGravityGiven = 1u << 9;

// Sets the window gravity in the WM_NORMAL_HINTS the toolkit wrote for `id`.
void SetGravity(xcb_connection_t* connection, xcb_window_t id, std::uint32_t gravity) {
    std::vector<std::uint32_t> hints =
        Cardinals(connection, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
    if (hints.size() < kHintValues) {
        return; // the toolkit wrote none: nothing to add to
    }
    hints[0] |= kHintGravityGiven;
    hints[kHintGravity] = gravity;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, static_cast<std::uint32_t>(hints.size()),
                        hints.data());
}

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

// How long after a window is mapped its manager may take to give the frame: past this the
// window is the user's to move, and it is left where it is (or, when it was mapped off the
// screen to be framed there unseen, brought to its place as if it had no frame).
constexpr int kLateFrameMs = 1000;

// Where a window is mapped first under a manager that frames it where it asked for its own
// corner: far enough off any screen that its frame is not seen there, within X11's
// coordinates.
constexpr std::int32_t kOffScreen = -20000;

// Sees that a window placed before it first appears shows up centred on the point it was
// placed around, frame included, and never moves once it is seen. Where the manager gave the
// frame beforehand, the window is simply where it was put. Where it gives the frame only
// once the window is mapped (it offers no frame-extents request):
// - The window asks for the centre gravity (ICCCM): a manager that honours it puts the frame
//   around the centre of the position the window asked for. The toolkit writes the window's
//   hints anew, with a gravity of its own, just before it maps the window and with no turn of
//   the event loop between; so from the native window's show event to the widget's
//   show-to-parent event (right after the map) the server serves this connection alone, and
//   the hints are rewritten before the manager can read them. Nothing in between waits for
//   another client, and the server is let go at the next turn of the event loop at the
//   latest.
// - Under a manager that ignores the gravity and leaves windows where they ask to be, off the
//   screen too (Window Maker), the window is mapped off the screen, framed there unseen, and
//   brought to its place as soon as the frame is known.
// Once mapped and framed, a window a manager put elsewhere all the same is moved once, by
// what its frame put it off: a fallback that is seen, for managers that honour neither.
class FrameWatch : public QObject, public QAbstractNativeEventFilter {
  public:
    FrameWatch(QWidget* window, xcb_connection_t* connection)
        : QObject(window), window_(window), native_(window->windowHandle()),
          connection_(connection), id_(static_cast<xcb_window_t>(window->winId())),
          extents_(Atom(connection, "_NET_FRAME_EXTENTS")) {
        setObjectName(QStringLiteral("tovix-frame-watch"));
        QCoreApplication::instance()->installNativeEventFilter(this);
        window->installEventFilter(this);
        if (native_ != nullptr) {
            native_->installEventFilter(this);
        }
    }
    ~FrameWatch() override {
        if (holding_) { // the window may be gone: the server is only let go
            xcb_ungrab_server(connection_);
            xcb_flush(connection_);
        }
        Stop();
    }

    // The window's whole is meant to be centred on the half of `doubled`; `frameUnknown`
    // when its manager did not give the frame beforehand.
    void Aim(QPoint doubled, bool frameUnknown) {
        doubledCentre_ = doubled;
        frameUnknown_ = frameUnknown;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == native_ && event->type() == QEvent::Show && !prepared_) {
            prepared_ = true;
            if (frameUnknown_ && !done_) {
                PrepareMap();
            }
        } else if (watched == window_ && event->type() == QEvent::ShowToParent) {
            LetServerGo();
        }
        return false;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (done_ || type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7F) {
        case XCB_MAP_NOTIFY:
            if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == id_ && !mapped_) {
                mapped_ = true;
                QTimer::singleShot(kLateFrameMs, this, [this] { GiveUp(); });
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
    // Right before the toolkit maps the window (which it does before the event loop turns).
    // Nothing is done without a manager, nor under one that gives frames beforehand (it was
    // merely slow to answer: the watch still moves the window if need be).
    void PrepareMap() {
        const xcb_window_t root = Root();
        if (root == XCB_WINDOW_NONE || !AnyManagerRuns(connection_, root) ||
            ManagerOffersRequest(connection_, root,
                                 Atom(connection_, "_NET_REQUEST_FRAME_EXTENTS"))) {
            return;
        }
        if (ManagerFramesAtAskedCorner(connection_, root)) {
            const std::uint32_t away[] = {static_cast<std::uint32_t>(kOffScreen),
                                          static_cast<std::uint32_t>(kOffScreen)};
            xcb_configure_window(connection_, id_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, away);
            xcb_flush(connection_);
            offScreen_ = true;
            return;
        }
        xcb_grab_server(connection_);
        xcb_flush(connection_);
        holding_ = true;
        QMetaObject::invokeMethod(
            this, [this] { LetServerGo(); }, Qt::QueuedConnection);
    }

    // Right after the toolkit mapped the window: the hints it wrote get the centre gravity.
    void LetServerGo() {
        if (!holding_) {
            return;
        }
        holding_ = false;
        SetGravity(connection_, id_, XCB_GRAVITY_CENTER);
        centreGravity_ = true;
        xcb_ungrab_server(connection_);
        xcb_flush(connection_);
    }

    // After the toolkit has handled the event at hand: the filter sees it first.
    void Later() {
        QMetaObject::invokeMethod(
            this, [this] { Settle(); }, Qt::QueuedConnection);
    }

    void Settle() {
        if (done_ || !mapped_ || window_ == nullptr || extents_ == XCB_ATOM_NONE) {
            return;
        }
        const std::vector<std::uint32_t> sides =
            Cardinals(connection_, id_, extents_, XCB_ATOM_CARDINAL);
        if (sides.size() != 4) {
            return; // not known yet: its announcement comes as a property change
        }
        const std::optional<QPoint> client = ClientOnScreen();
        if (!client.has_value()) {
            return;
        }
        const auto side = [](std::uint32_t value) {
            return value < 1024 ? static_cast<int>(value) : 0;
        };
        const QMargins frame(side(sides[0]), side(sides[2]), side(sides[1]), side(sides[3]));
        const QSize whole = window_->size().grownBy(frame);
        const QPoint meant((doubledCentre_.x() - whole.width()) / 2,
                           (doubledCentre_.y() - whole.height()) / 2);
        const QPoint off = meant - (*client - QPoint(frame.left(), frame.top()));
        Stop();
        // A manager that centred the frame itself may round the other way than we do.
        const bool centred = centreGravity_ && std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
        if (off.isNull() || centred) {
            return;
        }
        MoveClient(*client + off);
    }

    // The frame never came in time: a window mapped off the screen is brought to its place
    // all the same, as a window without a frame; any other is left where it is.
    void GiveUp() {
        if (done_) {
            return;
        }
        Stop();
        const std::optional<QPoint> client = ClientOnScreen();
        if (offScreen_ && client.has_value() && window_ != nullptr) {
            MoveClient(QPoint((doubledCentre_.x() - window_->width()) / 2,
                              (doubledCentre_.y() - window_->height()) / 2));
        }
    }

    // Asks for the client window's own corner at `to`. A window that asked for the centre
    // gravity asks for the static one first, so that the request means the window's own
    // corner (as the toolkit's own requests do).
    void MoveClient(QPoint to) {
        if (centreGravity_) {
            SetGravity(connection_, id_, XCB_GRAVITY_STATIC);
        }
        const std::uint32_t values[] = {static_cast<std::uint32_t>(to.x()),
                                        static_cast<std::uint32_t>(to.y())};
        xcb_configure_window(connection_, id_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        xcb_flush(connection_);
    }

    // Where the client window's corner is on the screen, or nothing when it cannot be told.
    std::optional<QPoint> ClientOnScreen() const {
        const xcb_window_t root = Root();
        if (root == XCB_WINDOW_NONE) {
            return std::nullopt;
        }
        xcb_translate_coordinates_reply_t* where = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, id_, root, 0, 0), nullptr);
        if (where == nullptr) {
            return std::nullopt;
        }
        const QPoint client(where->dst_x, where->dst_y);
        std::free(where);
        return client;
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
    QPointer<QWindow> native_;
    xcb_connection_t* connection_;
    xcb_window_t id_;
    xcb_atom_t extents_;
    QPoint doubledCentre_;
    bool frameUnknown_ = false;
    bool prepared_ = false;      // the window's first show was met
    bool holding_ = false;       // the server serves this connection alone
    bool centreGravity_ = false; // the window asked for the centre gravity
    bool offScreen_ = false;     // the window was mapped off the screen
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
            watch->Aim(QPoint(2 * at.x() + frame.width(), 2 * at.y() + frame.height()),
                       expected.isNull());
        }
    }
    const QPoint inside = window->geometry().topLeft() - frame.topLeft();
    const QPoint known = window->geometry().topLeft() - window->pos();
    window->move(at + inside - known);
}
