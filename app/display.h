#pragma once

namespace vycisti {

// Whether a window can be opened: QT_QPA_PLATFORM names a platform, or the X display of
// DISPLAY or the Wayland socket of WAYLAND_DISPLAY accepts a connection.  Checked with a plain
// socket, before anything graphical is loaded.
bool displayAvailable();

} // namespace vycisti
