#pragma once

#include <windows.h>

namespace vycisti::test {

// Per-monitor aware, as the program's manifest makes the program: the process's windows get
// WM_DPICHANGED, and every place, size and text width it reads or gives is in the screen's own
// pixels.  To an unaware process, Wine 10 (as Windows) gives them scaled to 96 dpi; Wine 8 took
// every process as aware.
inline void makePerMonitorAware() {
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const auto set = reinterpret_cast<SetContext>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
    if (set)
        set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

} // namespace vycisti::test
