#pragma once

// The window module: everything with a window lives in a shared module beside the
// executable, which loads it only when it opens a window.

namespace vycisti {

class Cancellation;

inline constexpr const char* windowModuleFileName = "vycisti-window.so";
inline constexpr const char* windowModuleEntryName = "vycisti_window_main";

// What the executable hands the module.  Qt sees only the program's name: the command line's
// content plays no part in how the window starts.
struct WindowModuleCall {
    const char* programName;
    // An unattended run: one quiet cleanup in the window, then the end.
    int batch;
    // For an unattended run: fired by SIGTERM, SIGINT and SIGHUP, which cancel it.
    const Cancellation* cancellation;
    // Called once the display platform has started: from there on, nothing of Qt aborts
    // because no window can open.
    void (*platformUp)(void* context);
    void* platformUpContext;
    // Set by the module when it returns windowUnavailable: why no window could start.
    char reason[512];
};

// Returned instead of an exit status when the window cannot start after all; nothing has run
// then.
inline constexpr int windowUnavailable = -1;

// The module's one entry point.  Returns the process's exit status, or windowUnavailable.
using WindowMainFunction = int (*)(WindowModuleCall* call);

} // namespace vycisti

extern "C" int vycisti_window_main(vycisti::WindowModuleCall* call);
