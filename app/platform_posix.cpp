#include "app/platform.h"

#include <dlfcn.h>
#include <signal.h>

#include <cstdlib>

#include "app/display.h"
#include "app/windowmodule.h"
#include "db/cancellation.h"
#include "settings/profilefile.h"

namespace vycisti {

namespace {

// The window module lies beside the executable under a fixed name, so a renamed executable
// still finds it.  Nothing of it, nor of Qt, is loaded without a window.
WindowMainFunction loadWindowModule(std::string& error) {
    const auto module = executablePath().parent_path() / windowModuleFileName;
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = ::dlerror();
        return nullptr;
    }
    auto entry = reinterpret_cast<WindowMainFunction>(::dlsym(handle, windowModuleEntryName));
    if (!entry)
        error = ::dlerror();
    return entry;
}

Cancellation* runCancellation = nullptr;

extern "C" void cancelRun(int) {
    if (runCancellation)
        runCancellation->request();
}

} // namespace

const char* const stopRequestsHelp = "SIGTERM, SIGINT and SIGHUP\ncancel a run in progress (status 2).";

int runWindow(const char* programName, bool batch, std::string& reason) {
    const DisplayChoice display = chooseDisplay(batch);
    if (!display.available) {
        reason = display.reason;
        return windowUnavailable;
    }
    // Qt is to use the display that was found to answer.
    if (!display.platform.empty())
        ::setenv("QT_QPA_PLATFORM", display.platform.c_str(), 1);
    const WindowMainFunction windowMain = loadWindowModule(reason);
    if (!windowMain) {
        reason = "cannot load the window module: " + reason;
        return windowUnavailable;
    }
    WindowModuleCall call{programName, batch ? 1 : 0, {}};
    const int status = windowMain(&call);
    if (status == windowUnavailable)
        reason = call.reason;
    return status;
}

void cancelOnSignals(Cancellation& cancellation) {
    runCancellation = &cancellation;
    struct sigaction action {};
    action.sa_handler = cancelRun;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void connectConsole() {}

} // namespace vycisti
