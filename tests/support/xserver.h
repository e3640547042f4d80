#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace vycisti::test {

// An Xvfb of the test's own, without a window manager, for as long as it lives.  A display
// that another X server on the machine takes over (its socket gone, say) is given up for a
// new one.  All of it within a bound that holds on a loaded machine (startBound): a server
// that does not answer by then is a failure of the test, not a reason to skip it.
class XServer {
public:
    static constexpr int startBoundSeconds = 60;

    // Whether the machine has what an X server of the test's own needs (Xvfb and xprop); only
    // where it has not may a test skip.
    static bool installed();

    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty where no X server answered within the bound; problem() then says why.
    const std::string& display() const { return m_display; }
    const std::string& problem() const { return m_problem; }

private:
    void start(std::chrono::steady_clock::time_point deadline);
    void stop();
    bool answers(std::chrono::steady_clock::time_point deadline) const;

    pid_t m_pid = 0;
    std::string m_display;
    std::string m_problem;
};

} // namespace vycisti::test
