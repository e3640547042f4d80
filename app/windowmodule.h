#pragma once

// The window module: everything with a window lives in a shared module beside the
// executable, which loads it only when it opens a window.

namespace vycisti {

inline constexpr const char* windowModuleFileName = "vycisti-window.so";
inline constexpr const char* windowModuleEntryName = "vycisti_window_main";

// The module's one entry point.  batch: at least one non-empty command-line argument was
// given.  Returns the process's exit status.
using WindowMainFunction = int (*)(int argc, char** argv, int batch);

} // namespace vycisti

extern "C" int vycisti_window_main(int argc, char** argv, int batch);
