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

// A TCP port on 127.0.0.1 that nothing listens on now.  Throws std::runtime_error.
int freePort();

} // namespace vycisti::test
