// Test support: the libxcb calls the tests make to look at an X server as any client would.
// The test program does not link libxcb (the toolkit brings it along at run time), so the
// calls are looked up with dlopen.
#pragma once

#include <xcb/xcb.h>

#define TOVIX_XCB_CALLS(X)                                                                         \
    X(xcb_connect)                                                                                 \
    X(xcb_connection_has_error)                                                                    \
    X(xcb_disconnect)                                                                              \
    X(xcb_flush)                                                                                   \
    X(xcb_get_setup)                                                                               \
    X(xcb_setup_roots_iterator)                                                                    \
    X(xcb_get_file_descriptor)                                                                     \
    X(xcb_poll_for_event)                                                                          \
    X(xcb_change_window_attributes)                                                                \
    X(xcb_query_tree)                                                                              \
    X(xcb_query_tree_reply)                                                                        \
    X(xcb_query_tree_children)                                                                     \
    X(xcb_query_tree_children_length)                                                              \
    X(xcb_get_geometry)                                                                            \
    X(xcb_get_geometry_reply)                                                                      \
    X(xcb_get_window_attributes)                                                                   \
    X(xcb_get_window_attributes_reply)                                                             \
    X(xcb_get_property)                                                                            \
    X(xcb_get_property_reply)                                                                      \
    X(xcb_get_property_value)                                                                      \
    X(xcb_get_property_value_length)                                                               \
    X(xcb_intern_atom)                                                                             \
    X(xcb_intern_atom_reply)                                                                       \
    X(xcb_send_event)

// Each call, named as in libxcb; null until Load has found it.
struct XcbCalls {
#define TOVIX_XCB_FIELD(name) decltype(&::name) name = nullptr;
    TOVIX_XCB_CALLS(TOVIX_XCB_FIELD)
#undef TOVIX_XCB_FIELD

    // Looks every call up in libxcb.so.1, which then stays loaded (the toolkit's own use of
    // it keeps it anyway). True when every call was found.
    bool Load();
};
