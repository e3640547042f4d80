#include "app/platform.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/windowmodule.h"
#include "app/windows/windowapplication.h"
#include "db/cancellation.h"

namespace vycisti {

namespace {

Cancellation* runCancellation = nullptr;

// Windows ends the process soon after a console's close, logoff or shutdown event has been
// handled; until then the run has time to cancel its statement on the server and end itself.
constexpr DWORD closingGraceMs = 4500;

BOOL WINAPI cancelOnConsoleEvent(DWORD event) {
    if (runCancellation)
        runCancellation->request();
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // The run ends by itself, with status 2.
        return TRUE;
    default:
        // The process ends when the run has returned from main, or when Windows ends it.
        ::Sleep(closingGraceMs);
        return TRUE;
    }
}

LRESULT CALLBACK stopWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE: // a scheduler's stop, or taskkill without /F
    case WM_QUERYENDSESSION:
        if (runCancellation)
            runCancellation->request();
        return message == WM_QUERYENDSESSION ? TRUE : 0;
    case WM_ENDSESSION:
        if (wParam) {
            if (runCancellation)
                runCancellation->request();
            ::Sleep(closingGraceMs);
        }
        return 0;
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

// A hidden top-level window on a thread of its own: Task Scheduler stops a task, and Windows
// ends a session, by messages to the process's windows.
void watchStopMessages() {
    std::thread([] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = stopWindowProcedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VycistiUnattendedRun";
        ::RegisterClassW(&windowClass);
        const HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"vycisti", WS_OVERLAPPED, 0, 0,
                                              0, 0, nullptr, nullptr, windowClass.hInstance, nullptr);
        if (window == nullptr)
            return;
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0)
            ::DispatchMessageW(&message);
    }).detach();
}

bool leadsSomewhere(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

UINT previousOutputCodePage = 0;

void restoreCodePage() {
    ::SetConsoleOutputCP(previousOutputCodePage);
}

} // namespace

const char* const stopRequestsHelp =
    "Ctrl+C, Ctrl+Break, closing the console,\n"
    "logging off, shutting down and a stop by Task Scheduler cancel a run in\n"
    "progress (status 2): the statement in progress is cancelled on the\n"
    "server, and where the server refuses or does not confirm, the message\n"
    "says so.";

int runWindow(const char*, const Cancellation* batch, std::string& reason) {
    const int status = runWindowApplication(batch != nullptr, batch);
    if (status == windowUnavailable)
        reason = "the program runs on a desktop that nobody sees";
    return status;
}

void cancelOnSignals(Cancellation& cancellation) {
    runCancellation = &cancellation;
    ::SetConsoleCtrlHandler(cancelOnConsoleEvent, TRUE);
    watchStopMessages();
}

void connectConsole() {
    const bool output = leadsSomewhere(STD_OUTPUT_HANDLE);
    const bool error = leadsSomewhere(STD_ERROR_HANDLE);
    // Redirected handles (a file, a pipe, a scheduler's log) are used as they are.
    if (output && error)
        return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!output)
        std::freopen("CONOUT$", "w", stdout);
    if (!error)
        std::freopen("CONOUT$", "w", stderr);
    // The program's texts are UTF-8; the console shows them as such while the program runs.
    previousOutputCodePage = ::GetConsoleOutputCP();
    if (previousOutputCodePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
        std::atexit(restoreCodePage);
}

} // namespace vycisti
