#include "ui/windows/messagebox.h"

#include "cleanup/errortext.h"
#include "text/windowstext.h"

namespace vycisti::win {

namespace {

HWND applicationWindow = nullptr;

// The window of this program that is active now, if any.
HWND activeWindowOfOurs() {
    HWND active = GetActiveWindow();
    if (!active || !IsWindowVisible(active) || !IsWindowEnabled(active))
        return nullptr;
    DWORD process = 0;
    GetWindowThreadProcessId(active, &process);
    return process == GetCurrentProcessId() ? active : nullptr;
}

void show(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    MessageBoxW(owner, wide(text).c_str(), wide(caption).c_str(), type);
}

} // namespace

void setApplicationWindow(HWND window) {
    applicationWindow = window;
}

void ShowInfoMessage(const std::string& text, const std::string& caption) {
    // Brought to the front: its hidden owner would leave it behind the main window.  Closed,
    // it hands the activation back to the window that had it, which its hidden owner cannot take.
    HWND active = activeWindowOfOurs();
    show(applicationWindow, text, caption, MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    if (active && IsWindow(active) && IsWindowVisible(active))
        SetForegroundWindow(active);
}

void showErrorBox(const std::string& text, const std::string& caption) {
    if (HWND owner = activeWindowOfOurs())
        show(owner, text, caption, MB_OK | MB_ICONSTOP | MB_APPLMODAL);
    else
        show(nullptr, text, caption, MB_OK | MB_ICONSTOP | MB_TASKMODAL | MB_SETFOREGROUND);
}

void showApplicationErrorBox(const std::string& text) {
    show(nullptr, text, "Application Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL | MB_SETFOREGROUND);
}

} // namespace vycisti::win

namespace vycisti {

// The error display of the Windows window: the error's message by the "." rule, in the box of
// showErrorBox.
void HandleException(std::exception_ptr error) noexcept {
    try {
        // A drag in progress would keep the mouse from reaching the box.
        if (GetCapture())
            ReleaseCapture();
        if (const auto message = displayMessage(error))
            win::showErrorBox(*message, applicationTitle());
    } catch (...) {
        // Nothing is left to show an error of the error display with.
    }
}

} // namespace vycisti
