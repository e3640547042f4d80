#pragma once

#include <optional>

#include <QMargins>
#include <QPoint>
#include <QRect>

#include <xcb/xcb.h>

// The few X11 requests that tell a window's true place and frame.  Qt learns the frame only
// once the window manager has reparented the window, and reports no frame until then.
namespace vycisti::x11 {

// The application's connection to the X server; null on another platform than xcb.
xcb_connection_t* connection();

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window);
bool windowManagerRunning(xcb_connection_t* c, xcb_window_t root);
bool viewable(xcb_connection_t* c, xcb_window_t window);

// _NET_FRAME_EXTENTS: left, right, top, bottom.
std::optional<QMargins> frameExtents(xcb_connection_t* c, xcb_window_t window);
// Asks the window manager to publish the frame it will give the window, before it is mapped.
void requestFrameExtents(xcb_connection_t* c, xcb_window_t root, xcb_window_t window);
// The frame extents, waiting for the window manager up to a bound: it publishes them on its own
// time.  Nothing where no window manager runs or it does not answer.
std::optional<QMargins> awaitFrameExtents(xcb_connection_t* c, xcb_window_t window);

// The client area on the screen, in device pixels.
std::optional<QRect> clientRect(xcb_connection_t* c, xcb_window_t window);
void moveWindow(xcb_connection_t* c, xcb_window_t window, QPoint topLeft);

} // namespace vycisti::x11
