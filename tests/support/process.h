#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vycisti::test {

// Runs a program with its output going to a file (appended).  The child dies with the thread
// that started it, so that an aborted test leaves no server behind.  Throws std::runtime_error
// when no process can be made.
pid_t spawn(const std::vector<std::string>& args, const std::string& outputFile);

// Waits for the child to end; its wait status.
int waitExit(pid_t pid);

// Alive and not yet a zombie: a server of a test process that died is reaped by whoever
// inherits it, possibly late.
bool running(pid_t pid);

// A process that outlives an aborted test process and cleans up after it: it is told the
// servers the test starts and those that ended, and when its pipe closes (this object goes, or
// the test process dies) it kills the servers still listed and removes the folder.  Throws
// std::runtime_error when it cannot be made or is gone.
class Reaper {
public:
    explicit Reaper(const std::string& folder);
    ~Reaper();
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

    void watch(pid_t pid) { tell(pid); }
    void forget(pid_t pid) { tell(-pid); }

private:
    void tell(int value);

    int m_pipe = -1;
};

// A TCP port on 127.0.0.1 that nothing listens on now.  Throws std::runtime_error.
int freePort();

} // namespace vycisti::test
