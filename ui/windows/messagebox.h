#pragma once

#include <string>

#include <windows.h>

#include "ui/guarded.h"

namespace vycisti::win {

// Every message box of the Windows window goes through here (MessageBoxW).

// The application's own top-level window: hidden, the owner of the completion box, so that
// the box disables no window the operator sees.
void setApplicationWindow(HWND window);

// The completion box: information icon, one OK; owned by the application's window, so the
// main window stays usable while it is open.
void ShowInfoMessage(const std::string& text, const std::string& caption);

// The box of the error display: the text, the application title as caption, stop icon, one
// OK; owned by the active window of the program, every window of the program disabled where
// none is active.
void showErrorBox(const std::string& text, const std::string& caption);

// The last-chance box: "Application Error", stop icon, one OK, task-modal.
void showApplicationErrorBox(const std::string& text);

} // namespace vycisti::win
