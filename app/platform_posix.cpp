#include "app/platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/display.h"
#include "app/windowmodule.h"
#include "app/windowprocess.h"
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

extern "C" void cancelRun(int signal) {
    if (runCancellation)
        runCancellation->request(signal);
}

// A standard descriptor the program was started without (">&-") is taken by /dev/null opened
// for reading only: a write to it then fails and is reported, and no file or connection that
// the program opens later can take its number and receive what was meant for the terminal.
void occupyClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is fd itself.
        const int opened = ::open("/dev/null", O_RDONLY);
        if (opened != fd && opened >= 0)
            ::close(opened);
    }
}

} // namespace

const char* const stopRequestsHelp =
    "SIGTERM, SIGINT and SIGHUP cancel a run in progress (status 2):\n"
    "the statement in progress is cancelled on the server, and where the server\n"
    "refuses or does not confirm, the message says so.";

int runWindow(const char* programName, const Cancellation* batch, std::string& reason) {
    const DisplayChoice display = chooseDisplay(batch != nullptr);
    if (!display.available) {
        reason = display.reason;
        return windowUnavailable;
    }
    // Qt is to use the display that was found to answer.
    if (!display.platform.empty())
        ::setenv("QT_QPA_PLATFORM", display.platform.c_str(), 1);
    // The window runs in a child process, which alone loads Qt and starts its platform once.
    WindowProcess window;
    if (!window.start(reason))
        return windowUnavailable;
    if (!window.child())
        return window.watch(reason).value_or(windowUnavailable);
    const WindowMainFunction windowMain = loadWindowModule(reason);
    if (!windowMain)
        window.fail("cannot load the window module: " + reason);
    const auto up = [](void* process) { static_cast<WindowProcess*>(process)->up(); };
    WindowModuleCall call{programName, batch ? 1 : 0, batch, up, &window, {}};
    const int status = windowMain(&call);
    if (status == windowUnavailable)
        window.fail(call.reason);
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

void connectConsole() {
    occupyClosedStandardDescriptors();
    // A reader that went away is an error of the write, reported like any other, not the end
    // of the process in the middle of a run.
    ::signal(SIGPIPE, SIG_IGN);
}

} // namespace vycisti
