#include "ui/windows/win32formplacement.h"

#include <string>
#include <vector>

#include "text/windowstext.h"
#include "ui/formdesign.h"
#include "ui/windows/dpi.h"

namespace vycisti::win {

namespace {

BOOL CALLBACK addWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT& r = info.rcWork;
        reinterpret_cast<std::vector<design::Area>*>(data)->push_back({r.left, r.top, r.right, r.bottom});
    }
    return TRUE;
}

std::vector<design::Area> workAreas() {
    std::vector<design::Area> areas;
    EnumDisplayMonitors(nullptr, nullptr, addWorkArea, reinterpret_cast<LPARAM>(&areas));
    return areas;
}

// The offset of the work area of the monitor at a point from the monitor's origin: placement
// coordinates are relative to the work area, where a task bar stands at the top or left.
POINT workspaceOffset(const RECT& rect) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info))
        return {0, 0};
    return {info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top};
}

} // namespace

RECT Win32FormPlacement::windowRect() const {
    RECT rect{};
    GetWindowRect(m_window, &rect);
    return rect;
}

void Win32FormPlacement::centre() {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(m_window, MONITOR_DEFAULTTOPRIMARY), &info);
    const RECT rect = windowRect();
    const RECT& work = info.rcWork;
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    SetWindowPos(m_window, nullptr, work.left + (work.right - work.left - w) / 2,
                 work.top + (work.bottom - work.top - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int Win32FormPlacement::firstShowCommand() const {
    return m_stateAtShow == WindowState::Maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
}

WindowPlacement Win32FormPlacement::placement() const {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(m_window, &wp);
    WindowPlacement p;
    p.flags = static_cast<int>(wp.flags);
    p.showCmd = static_cast<int>(wp.showCmd);
    p.minPosition = {wp.ptMinPosition.x, wp.ptMinPosition.y};
    p.maxPosition = {wp.ptMaxPosition.x, wp.ptMaxPosition.y};
    p.normalPosition = {wp.rcNormalPosition.left, wp.rcNormalPosition.top, wp.rcNormalPosition.right,
                        wp.rcNormalPosition.bottom};
    return p;
}

void Win32FormPlacement::setPlacement(const WindowPlacement& p) {
    // A place that leaves the title bar out of reach (a monitor unplugged, a smaller screen) is
    // pulled onto the nearest work area.  The placement's rectangle is relative to the work area.
    RECT normal{p.normalPosition.left, p.normalPosition.top, p.normalPosition.right, p.normalPosition.bottom};
    const POINT offset = workspaceOffset(normal);
    const design::Area outer{normal.left + offset.x, normal.top + offset.y, normal.right + offset.x,
                             normal.bottom + offset.y};
    const std::vector<design::Area> areas = workAreas();
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_EXSTYLE));
    const design::Area moved =
        design::pulledOntoAreas(outer, titleBarHeight(style, exStyle, windowDpi(m_window)), areas.data(),
                                static_cast<int>(areas.size()));

    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    wp.flags = static_cast<UINT>(p.flags);
    wp.showCmd = static_cast<UINT>(p.showCmd);
    wp.ptMinPosition = {p.minPosition.x, p.minPosition.y};
    wp.ptMaxPosition = {p.maxPosition.x, p.maxPosition.y};
    wp.rcNormalPosition = {moved.left - offset.x, moved.top - offset.y, moved.right - offset.x,
                           moved.bottom - offset.y};
    SetWindowPlacement(m_window, &wp);
}

int Win32FormPlacement::screenWidth() const {
    return GetSystemMetrics(SM_CXSCREEN);
}

int Win32FormPlacement::screenHeight() const {
    return GetSystemMetrics(SM_CYSCREEN);
}

int Win32FormPlacement::pixelsPerInch() const {
    // The scale the window is at, which Windows 8.1 does not tell through the window.
    return static_cast<int>(m_dpi);
}

bool Win32FormPlacement::borderSizeable() const {
    return (GetWindowLongPtrW(m_window, GWL_STYLE) & WS_THICKFRAME) != 0;
}

bool Win32FormPlacement::isVisible() const {
    return IsWindowVisible(m_window) != FALSE;
}

int Win32FormPlacement::left() const {
    return windowRect().left;
}

int Win32FormPlacement::top() const {
    return windowRect().top;
}

int Win32FormPlacement::width() const {
    const RECT r = windowRect();
    return r.right - r.left;
}

int Win32FormPlacement::height() const {
    const RECT r = windowRect();
    return r.bottom - r.top;
}

void Win32FormPlacement::setWindowState(WindowState state) {
    // A hidden window takes its state when it is first shown.
    if (!isVisible()) {
        m_stateAtShow = state;
        return;
    }
    ShowWindow(m_window, state == WindowState::Maximized   ? SW_MAXIMIZE
                         : state == WindowState::Minimized ? SW_MINIMIZE
                                                           : SW_RESTORE);
    InvalidateRect(m_window, nullptr, TRUE);
}

bool Win32FormPlacement::applicationMinimized() const {
    // The main window has its own task-bar button: its minimised state is the application's.
    return IsIconic(m_window) != FALSE;
}

void Win32FormPlacement::minimizeApplication() {
    // Taken up once the message loop runs, after the window has been shown.
    PostMessageW(m_window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void Win32FormPlacement::switchOffCentring() {
    m_centred = false;
}

std::string Win32FormPlacement::edit1Text() const {
    const int length = GetWindowTextLengthW(m_edit);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(m_edit, text.data(), length + 1)));
    return utf8(text);
}

void Win32FormPlacement::setEdit1Text(const std::string& text) {
    SetWindowTextW(m_edit, wide(text).c_str());
}

} // namespace vycisti::win
