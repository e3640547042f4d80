#pragma once

namespace vycisti {

// While one lives, SIGTERM, SIGINT and SIGHUP are held back for the whole process: a signal
// that arrives is only noted.  When the last one ends, the dispositions that were in force
// before are put back and each noted signal is sent again, so that it reaches whatever
// handler (or default action) the rest of the program set.  A signal the process ignores is
// left alone.  Any thread may create one; they may nest and overlap.
class SignalDeferral {
public:
    SignalDeferral();
    SignalDeferral(const SignalDeferral&) = delete;
    SignalDeferral& operator=(const SignalDeferral&) = delete;
    ~SignalDeferral();
};

} // namespace vycisti
