// The window module's entry: the executable loads this module and calls it when it opens
// a window.

#include <QApplication>
#include <QGuiApplication>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/unattended.h"
#include "app/window/application.h"
#include "app/window/lastchance.h"
#include "app/windowmodule.h"

namespace {

// Qt ends the process (abort) when its platform plugin cannot be loaded or finds no display,
// and nothing can catch that.  So the platform is first started in a child process, exactly
// as the application will start it; only when that works does this process follow.  Qt's own
// account of a failure is kept for the reason.
bool platformStarts(const char* programName, std::string& reason) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        reason = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        reason = std::string("cannot start a process: ") + std::strerror(errno);
        ::close(output[0]);
        ::close(output[1]);
        return false;
    }
    if (child == 0) {
        ::dup2(output[1], STDERR_FILENO);
        int argc = 1;
        char* argv[] = {const_cast<char*>(programName), nullptr};
        { QGuiApplication probe(argc, argv); }
        ::_exit(0);
    }
    ::close(output[1]);

    std::string said;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool timedOut = false;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{output[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
            timedOut = true;
            ::kill(child, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(output[0], buffer, sizeof buffer);
        if (got > 0)
            said.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(output[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;

    // Qt's first line names the plugin and the display; the rest is advice for developers.
    const auto firstLine = said.substr(0, said.find('\n'));
    if (timedOut)
        reason = "the display platform did not start within 20 seconds";
    else if (!firstLine.empty())
        reason = firstLine;
    else
        reason = "the display platform cannot start";
    return false;
}

} // namespace

extern "C" int vycisti_window_main(vycisti::WindowModuleCall* call) {
    std::string reason;
    if (!platformStarts(call->programName, reason)) {
        std::snprintf(call->reason, sizeof call->reason, "%s", reason.c_str());
        return vycisti::windowUnavailable;
    }
    try {
        // QApplication keeps a reference to argc: it lives as long as the application.
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(call->programName), nullptr};
        QApplication application(argc, argv);
        vycisti::WindowStart start;
        start.batch = call->batch != 0;
        return vycisti::runApplication(start);
    } catch (...) {
        vycisti::showLastChance(std::current_exception());
        return vycisti::exitStartFailed;
    }
}
