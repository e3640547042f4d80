/*
 * Answers questions of scale with the per-monitor functions of user32 where they exist, and with
 * the older system-wide ones otherwise. Each lookup is made once and kept in a static.
 */
#include "ui/windows/dpi.h"

namespace vycisti::win {

namespace {

// Windows 10 functions, looked up at run time so that the program still starts on Windows 7.
template <typename Function> Function user32(const char* name) {
    // Null where user32 lacks the function, so callers test the pointer first.
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

} // namespace

UINT windowDpi(HWND window) {
    static const auto getDpiForWindow = user32<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpiForWindow && window) {
        // Zero means the window was not valid; the screen's value then serves.
        if (const UINT dpi = getDpiForWindow(window))
            return dpi;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

void adjustWindowRect(RECT& rect, DWORD style, DWORD exStyle, UINT dpi) {
    static const auto adjustForDpi = user32<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
    if (adjustForDpi)
        adjustForDpi(&rect, style, FALSE, exStyle, dpi);
    else
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

int titleBarHeight(DWORD style, DWORD exStyle, UINT dpi) {
    // With the client's top at 0, the frame's top comes out negative: -31 means a height of 31.
    RECT rect{0, 0, 100, 0};
    adjustWindowRect(rect, style, exStyle, dpi);
    return -rect.top;
}

} // namespace vycisti::win
