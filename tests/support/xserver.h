#pragma once

#include <sys/types.h>

#include <string>

namespace vycisti::test {

// An Xvfb of the test's own, without a window manager, for as long as it lives.  A display
// that another X server on the machine takes over (its socket gone, say) is given up for a
// new one, a few times.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty where no X server could be started.
    const std::string& display() const { return m_display; }

private:
    void start();
    void stop();
    bool answers() const;

    pid_t m_pid = 0;
    std::string m_display;
};

} // namespace vycisti::test
