#include "app/windows/windowapplication.h"

#include <windows.h>

#include <filesystem>
#include <memory>

#include "app/unattended.h"
#include "app/windowmodule.h"
#include "cleanup/errortext.h"
#include "text/windowstext.h"
#include "ui/windows/messagebox.h"
#include "ui/windows/tform1.h"

namespace vycisti {

namespace {

std::string moduleFileName() {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    return utf8(std::filesystem::path(std::wstring(path, length)).filename().wstring());
}

void showLastChance(std::exception_ptr error) noexcept {
    try {
        win::showApplicationErrorBox(lastChanceMessage(error, moduleFileName()));
    } catch (...) {
    }
}

} // namespace

bool interactiveDesktop() {
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    HWINSTA station = GetProcessWindowStation();
    // Where the question cannot be answered, the window is tried as before.
    if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed))
        return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

int runWindowApplication(bool batch, const Cancellation* cancellation) {
    if (!interactiveDesktop())
        return windowUnavailable;

    HINSTANCE instance = GetModuleHandleW(nullptr);
    // The application's own window: hidden, the owner of the completion box.
    HWND application = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", wide(applicationTitle()).c_str(),
                                       WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    win::setApplicationWindow(application);

    std::unique_ptr<win::TForm1> Form1;
    try {
        Form1 = std::make_unique<win::TForm1>(batch);
        // A console's Ctrl+C or a stop by Task Scheduler cancels the batch run's statement.
        Form1->setCancellation(cancellation);
        Form1->showMainWindow();
    } catch (...) {
        showLastChance(std::current_exception());
        return exitStartFailed;
    }

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!Form1->preTranslate(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    // The status answers for the run the program was started for, also when a run started
    // with the button succeeded after it.
    const int status = Form1->batchRunFailed() ? exitRunFailed : exitOk;
    Form1.reset(); // saves the window section unless the close did, and closes the connection
    win::setApplicationWindow(nullptr);
    if (application)
        DestroyWindow(application);
    return status;
}

} // namespace vycisti
