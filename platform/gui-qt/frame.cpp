// The window manager's frame around a top-level window, asked for before the window appears.
#include "frame.h"

#include <QGuiApplication>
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
    const QPoint inside = window->geometry().topLeft() - frame.topLeft();
    const QPoint known = window->geometry().topLeft() - window->pos();
    window->move(at + inside - known);
}
