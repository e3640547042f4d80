#pragma once

#include <string>

namespace vycisti {

// Where the window could open.
struct DisplayChoice {
    bool available = false;
    // The platform Qt is to use when QT_QPA_PLATFORM names none ("xcb" or "wayland"); empty
    // when QT_QPA_PLATFORM decides.
    std::string platform;
    // Why there is no display, for the plain start's message.
    std::string reason;
};

// Whether a window can be opened, decided by really connecting, before anything of Qt is
// loaded: to the X server of DISPLAY with its authorisation (libxcb), to the Wayland
// compositor of WAYLAND_DISPLAY (libwayland-client); both libraries are loaded at run time,
// so the program still starts where they are missing.  QT_QPA_PLATFORM, where set, names
// the platforms to check.  For an unattended run, a platform on which nobody can answer a
// box (offscreen, minimal) counts as no display.
DisplayChoice chooseDisplay(bool unattended);

} // namespace vycisti
