#pragma once

#include <windows.h>

namespace vycisti::win {

// The pixels per inch of the monitor the window is on (per-monitor aware), or of the screen
// where Windows is older than 10.
UINT windowDpi(HWND window);

// A length of the design (96 pixels per inch) at dpi.
inline int scaled(int designed, UINT dpi) {
    return MulDiv(designed, static_cast<int>(dpi), 96);
}

// The window rectangle around a client rectangle, for the frame of that dpi.
void adjustWindowRect(RECT& rect, DWORD style, DWORD exStyle, UINT dpi);

// The height of the title bar with the frame above it at dpi: the strip that must stay on a
// screen for the window to be reachable.
int titleBarHeight(DWORD style, DWORD exStyle, UINT dpi);

} // namespace vycisti::win
