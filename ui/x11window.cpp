/*
 * Asks the X server, over the connection Qt already holds, about a window's root, visibility,
 * frame and place, and sends it requests to report a frame or move a window. The queries wait for
 * the server's reply and turn a failed one into an empty result, false or XCB_WINDOW_NONE. Window
 * manager facts are read as 32-bit properties, whose names go through one process-wide atom cache.
 * For frame sizes, requestFrameExtents comes first and awaitFrameExtents then polls for the
 * answer.
 */
#include "ui/x11window.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>

namespace vycisti::x11 {

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // Atoms live as long as the X server: each is asked for once.
    static std::map<std::string, xcb_atom_t> known;
    if (const auto found = known.find(name); found != known.end())
        return found->second;
    const auto reply = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name),
                              nullptr),
        &std::free);
    // A failed request is not cached, so the next call with this name asks again.
    if (!reply)
        return XCB_ATOM_NONE;
    return known[name] = reply->atom;
}

// The 32-bit values of a window's property, empty where it has none.
std::vector<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t window, const char* name, uint32_t count) {
    const xcb_atom_t property = atom(c, name);
    if (property == XCB_ATOM_NONE)
        return {};
    const auto reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, count), nullptr),
        &std::free);
    // A property the window lacks comes back with format 0, so this test covers it too.
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 16 bytes give 4 values.
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

} // namespace

// Null where Qt runs on another platform than xcb. Qt owns the connection, so callers must not
// disconnect it.
xcb_connection_t* connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window) {
    const auto reply = std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)>(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

bool windowManagerRunning(xcb_connection_t* c, xcb_window_t root) {
    return !cardinals(c, root, "_NET_SUPPORTING_WM_CHECK", 1).empty();
}

// Viewable is stricter than mapped: a mapped window with an unmapped ancestor gives false.
bool viewable(xcb_connection_t* c, xcb_window_t window) {
    const auto reply = std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)>(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<QMargins> frameExtents(xcb_connection_t* c, xcb_window_t window) {
    const std::vector<uint32_t> values = cardinals(c, window, "_NET_FRAME_EXTENTS", 4);
    if (values.size() < 4)
        return std::nullopt;
    // The property's order is left, right, top, bottom, while QMargins takes left, top, right,
    // bottom: 1, 2, 30, 4 becomes QMargins(1, 30, 2, 4).
    return QMargins(static_cast<int>(values[0]), static_cast<int>(values[2]), static_cast<int>(values[1]),
                    static_cast<int>(values[3]));
}

void requestFrameExtents(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    // The window manager listens on the root with these masks, so the event goes there and names
    // the window inside.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// Blocks the calling thread for up to 100 pauses of 10 ms, about a second, plus the round trips.
std::optional<QMargins> awaitFrameExtents(xcb_connection_t* c, xcb_window_t window) {
    for (int i = 0; i < 100; ++i) {
        if (auto extents = frameExtents(c, window))
            return extents;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

std::optional<QRect> clientRect(xcb_connection_t* c, xcb_window_t window) {
    const auto geometry = std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)>(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    if (!geometry)
        return std::nullopt;
    // The geometry's own x and y are relative to the parent, which may be the window manager's
    // frame, so the window's corner is translated to the root.
    const auto origin = std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)>(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, geometry->root, 0, 0),
                                        nullptr),
        &std::free);
    if (!origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

void moveWindow(xcb_connection_t* c, xcb_window_t window, QPoint topLeft) {
    // Values must follow the order of the mask bits, x before y. A negative coordinate keeps its
    // bit pattern in the cast, and the server reads it as signed again.
    const uint32_t values[] = {static_cast<uint32_t>(topLeft.x()), static_cast<uint32_t>(topLeft.y())};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(c);
}

} // namespace vycisti::x11
