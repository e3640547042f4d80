/*
 * Holds back three signals while at least one SignalDeferral lives. The first constructor saves
 * the dispositions and installs a handler that only sets flags; the last destructor restores them
 * and sends the noted signals again. A mutex guards the shared depth and dispositions, but the
 * handler touches just the flags, since it must not lock.
 */
#include "settings/signaldeferral.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <mutex>

namespace vycisti {

namespace {

constexpr std::array<int, 3> deferredSignals = {SIGTERM, SIGINT, SIGHUP};

struct Deferral {
    std::mutex mutex;
    int depth = 0;
    std::array<struct sigaction, deferredSignals.size()> previous{};
    std::array<bool, deferredSignals.size()> installed{};
};

Deferral& deferral() {
    static Deferral instance;
    return instance;
}

// Written by the handler, read once the handlers are gone.
volatile sig_atomic_t arrived[deferredSignals.size()];

extern "C" void noteSignal(int signal) {
    for (std::size_t i = 0; i < deferredSignals.size(); ++i)
        if (deferredSignals[i] == signal)
            arrived[i] = 1;
}

} // namespace

SignalDeferral::SignalDeferral() {
    Deferral& d = deferral();
    const std::lock_guard lock(d.mutex);
    // A nested deferral must not install again: it would save noteSignal as the previous
    // disposition and lose the real one.
    if (d.depth++ > 0)
        return;
    struct sigaction noting {};
    noting.sa_handler = noteSignal;
    noting.sa_flags = SA_RESTART;
    sigfillset(&noting.sa_mask);
    for (std::size_t i = 0; i < deferredSignals.size(); ++i) {
        arrived[i] = 0;
        d.installed[i] = false;
        if (::sigaction(deferredSignals[i], nullptr, &d.previous[i]) != 0)
            continue;
        // sa_handler is meaningful only without SA_SIGINFO, as it may share storage with
        // sa_sigaction.
        const bool ignored = !(d.previous[i].sa_flags & SA_SIGINFO) && d.previous[i].sa_handler == SIG_IGN;
        if (!ignored)
            d.installed[i] = ::sigaction(deferredSignals[i], &noting, nullptr) == 0;
    }
}

SignalDeferral::~SignalDeferral() {
    Deferral& d = deferral();
    // Kept local so that the signals go out after the lock is released; a handler run by kill may
    // itself create a SignalDeferral.
    std::array<bool, deferredSignals.size()> resend{};
    {
        const std::lock_guard lock(d.mutex);
        if (--d.depth > 0)
            return;
        for (std::size_t i = 0; i < deferredSignals.size(); ++i) {
            if (!d.installed[i])
                continue;
            ::sigaction(deferredSignals[i], &d.previous[i], nullptr);
            // Read after the restore, so a signal noted just before it still counts; repeated
            // arrivals become one.
            resend[i] = arrived[i] != 0;
            arrived[i] = 0;
        }
    }
    // Sent to the process, not to this thread: a thread that keeps the signal blocked for a
    // handler thread of its own must not hold it.
    for (std::size_t i = 0; i < deferredSignals.size(); ++i)
        if (resend[i])
            ::kill(::getpid(), deferredSignals[i]);
}

} // namespace vycisti
