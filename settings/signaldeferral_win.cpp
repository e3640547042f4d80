#include "settings/signaldeferral.h"

#include <windows.h>

#include <mutex>

namespace vycisti {

namespace {

// Windows delivers a console's Ctrl+C, Ctrl+Break, close, logoff and shutdown to handlers on a
// thread of their own, the last one added first.  This one, added when the first deferral
// begins, holds each event until no deferral is left and then passes it on to the handlers
// added before it (or to the default one).  Windows itself gives a closing console about five
// seconds, which a save of the settings file never comes near.
struct Deferral {
    std::mutex mutex;
    int depth = 0;
    HANDLE idle = ::CreateEventW(nullptr, TRUE, TRUE, nullptr); // set while no deferral lives
    bool installed = false;
};

Deferral& deferral() {
    static Deferral instance;
    return instance;
}

BOOL WINAPI holdWhileDeferred(DWORD) {
    ::WaitForSingleObject(deferral().idle, 10000);
    return FALSE;
}

} // namespace

SignalDeferral::SignalDeferral() {
    Deferral& d = deferral();
    const std::lock_guard lock(d.mutex);
    if (!d.installed)
        d.installed = ::SetConsoleCtrlHandler(holdWhileDeferred, TRUE) != 0;
    if (d.depth++ == 0)
        ::ResetEvent(d.idle);
}

SignalDeferral::~SignalDeferral() {
    Deferral& d = deferral();
    const std::lock_guard lock(d.mutex);
    if (--d.depth == 0)
        ::SetEvent(d.idle);
}

} // namespace vycisti
