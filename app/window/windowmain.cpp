// The window module's entry: the executable loads this module and calls it when it opens
// a window.

#include <QApplication>

#include <cstdio>
#include <string>

#include "app/unattended.h"
#include "app/window/application.h"
#include "app/window/lastchance.h"
#include "app/window/windowprocess.h"
#include "app/windowmodule.h"

extern "C" int vycisti_window_main(vycisti::WindowModuleCall* call) {
    // The window lives in a child process, so that a platform that aborts takes only the child
    // with it (see WindowProcess); the platform starts once, in the child.
    vycisti::WindowProcess window;
    std::string reason;
    if (!window.start(reason)) {
        std::snprintf(call->reason, sizeof call->reason, "%s", reason.c_str());
        return vycisti::windowUnavailable;
    }
    if (!window.child()) {
        if (const auto status = window.watch(reason))
            return *status;
        std::snprintf(call->reason, sizeof call->reason, "%s", reason.c_str());
        return vycisti::windowUnavailable;
    }
    try {
        // QApplication keeps a reference to argc: it lives as long as the application.
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(call->programName), nullptr};
        QApplication application(argc, argv);
        window.up();
        vycisti::WindowStart start;
        start.batch = call->batch != 0;
        start.cancellation = call->cancellation;
        return vycisti::runApplication(start);
    } catch (...) {
        vycisti::showLastChance(std::current_exception());
        return vycisti::exitStartFailed;
    }
}
