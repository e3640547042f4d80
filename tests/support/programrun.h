#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vycisti::test {

// How a test starts a program: as a scheduler does, from the root folder, with no input and no
// display.
struct ProgramStart {
    static constexpr int captured = -2;
    static constexpr int closed = -1;

    explicit ProgramStart(std::vector<std::string> programAndArguments)
        : args(std::move(programAndArguments)) {}

    // The program's path, then its arguments.
    std::vector<std::string> args;
    // A command that runs the program, such as {"ip", "netns", "exec", NAME} or a Windows
    // program's loader; looked up in PATH.
    std::vector<std::string> launcher;
    std::filesystem::path workingDirectory = "/";
    // Changes to the test's own environment: "NAME=value" sets NAME, "NAME" alone removes it.
    // DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM and XAUTHORITY are never inherited.
    std::vector<std::string> environment;
    // Where standard output and error lead: `captured` into the outcome, `closed`, or a
    // descriptor of the test's own (the same one for both where they share a stream).
    int out = captured;
    int err = captured;
};

// What a run left: the exit status or 128 + the signal that ended it, and the output captured.
struct Outcome {
    int status = -1;
    // Still running at the bound, and killed.
    bool timedOut = false;
    std::string out;
    std::string err;
};

// A program started for a test.  The output is captured in unnamed files, not pipes, so that a
// process the program leaves behind (a Wine server) cannot keep the reading from ending.  The
// program is killed when the object goes.
class ProgramProcess {
public:
    // Throws std::runtime_error when the program cannot be started.
    explicit ProgramProcess(const ProgramStart& start);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    // Waits at most `bound` for the end; a program still running then is killed.
    Outcome wait(std::chrono::seconds bound);

private:
    void end(int waitStatus);

    pid_t m_pid = -1;
    int m_status = -1;
    int m_out = -1;
    int m_err = -1;
};

// An empty folder of one test's own in the temporary folder: the kind of test, this process and
// the test's name (a parameterised test's "/" made "-", so that it is one folder, not nested).
std::filesystem::path freshTestFolder(const std::string& kind, std::string testName);

// Starts the program, hands its process to `during`, and waits at most `bound` for its end.
Outcome runProgram(const ProgramStart& start, std::chrono::seconds bound = std::chrono::seconds(120),
                   const std::function<void(pid_t)>& during = {});

} // namespace vycisti::test
