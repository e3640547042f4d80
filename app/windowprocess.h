#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace vycisti {

// The window in a process of its own, watched by the one that was started.
//
// Qt ends the process (abort) when its platform plugin cannot be loaded or cannot start, and
// nothing can catch that.  So the window's process is forked before anything of Qt is loaded,
// and the started process only watches it: until the child says that the part that may abort is
// behind it, the child's stderr is kept, and a child that dies leaves the started process
// free to go on without a window, with Qt's first line as the reason.  Once the child is up,
// the started process stands for it: the signals it gets go on to the child, and it ends as
// the child ends, with the child's exit status or of the child's signal.  A child whose
// parent dies is killed, so no window outlives the process that a scheduler or a shell knows.
class WindowProcess {
public:
    WindowProcess() = default;
    ~WindowProcess();
    WindowProcess(const WindowProcess&) = delete;
    WindowProcess& operator=(const WindowProcess&) = delete;

    // Forks.  Returns false, with the reason, where no process can be made; then nothing was
    // started.  Both processes return from here: child() tells which one this is.
    bool start(std::string& reason);
    bool child() const { return m_child == 0; }

    // In the child, once the platform is up: stderr goes where it went before, and the
    // watching process is told.
    void up();
    // In the child, where no window can start after all: the reason goes to the watching
    // process, and the child ends.
    [[noreturn]] void fail(const std::string& reason);

    // In the started process: waits for the child.  Once the child is up, returns the child's
    // exit status when it ends, or ends this process with the signal that ended the child.
    // When the child ends before it is up, or is not up within the bound (then it is killed),
    // returns nothing, with the reason; a signal that came meanwhile has had its own effect
    // here as well (a handler ran; by default, this process ends with it).
    std::optional<int> watch(std::string& reason, std::chrono::milliseconds bound = std::chrono::seconds(20));

private:
    pid_t m_child = -1;
    // The child writes one byte here when it is up.
    int m_ready[2] = {-1, -1};
    // The child's stderr until it is up.
    int m_output[2] = {-1, -1};
    int m_savedError = -1;
};

} // namespace vycisti
