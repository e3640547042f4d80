// The window module's entry: the executable loads this module and calls it when it opens
// a window.

#include <QApplication>

#include "app/unattended.h"
#include "app/window/application.h"
#include "app/window/lastchance.h"
#include "app/windowmodule.h"

extern "C" int vycisti_window_main(int argc, char** argv, int batch) {
    // Under a Wayland session X11 (XWayland) is preferred: there a window can be placed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    try {
        QApplication application(argc, argv);
        vycisti::WindowStart start;
        start.batch = batch != 0;
        return vycisti::runApplication(start);
    } catch (...) {
        vycisti::showLastChance(std::current_exception());
        return vycisti::exitStartFailed;
    }
}
