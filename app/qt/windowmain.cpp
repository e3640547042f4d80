// The window module's entry: the executable loads this module and calls it when it opens
// a window.

#include <QApplication>

#include "app/qt/application.h"
#include "app/qt/lastchance.h"
#include "app/unattended.h"
#include "app/windowmodule.h"

extern "C" int vycisti_window_main(vycisti::WindowModuleCall* call) {
    try {
        // QApplication keeps a reference to argc: it lives as long as the application.
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(call->programName), nullptr};
        // Where the platform cannot start, Qt aborts here; the executable has seen to that.
        QApplication application(argc, argv);
        if (call->platformUp)
            call->platformUp(call->platformUpContext);
        vycisti::WindowStart start;
        start.batch = call->batch != 0;
        start.cancellation = call->cancellation;
        return vycisti::runApplication(start);
    } catch (...) {
        vycisti::showLastChance(std::current_exception());
        return vycisti::exitStartFailed;
    }
}
