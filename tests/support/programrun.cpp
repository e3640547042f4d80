/*
 * Runs a program under test and collects its exit status and output. ProgramProcess spawns it with
 * a prepared environment, and sends each captured stream to an unnamed file, so the program does
 * not block on a full pipe while nobody reads. running and wait poll the child, and end records
 * its status and clears m_pid, after which the pid is not signalled again. runProgram joins these
 * steps for the simple case.
 */
#include "tests/support/programrun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vycisti::test {
namespace {

using namespace std::chrono_literals;

std::string_view nameOf(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

std::vector<std::string> environmentOf(const std::vector<std::string>& changes) {
    // Display settings of the caller are dropped unless a change sets them. A change NAME=value
    // replaces a variable, and a bare NAME removes it. The views point into environ and changes,
    // so neither may change while the set is in use.
    std::set<std::string_view> replaced = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"};
    for (const std::string& change : changes)
        replaced.insert(nameOf(change));
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry)
        if (!replaced.contains(nameOf(*entry)))
            result.emplace_back(*entry);
    for (const std::string& change : changes)
        if (change.find('=') != std::string::npos)
            result.push_back(change);
    return result;
}

// An unnamed file for one output stream; the program writes through a copy of the descriptor.
int captureFile() {
    std::string name = (std::filesystem::temp_directory_path() / "vycisti-output-XXXXXX").string();
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot create " + name + ": " + std::strerror(errno));
    // The file lives on through its descriptors and its space is freed with the last of them, even
    // after a crash.
    unlink(name.c_str());
    return fd;
}

std::string readAll(int fd) {
    std::string text;
    char buffer[8192];
    for (off_t at = 0;;) {
        // The program's descriptor shares its file offset with this one. pread leaves that offset
        // alone, so reading does not disturb later writes, and a second call starts at the
        // beginning again.
        const ssize_t got = pread(fd, buffer, sizeof buffer, at);
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
}

void lead(posix_spawn_file_actions_t& actions, int stream, int where, int capture) {
    if (where == ProgramStart::captured)
        posix_spawn_file_actions_adddup2(&actions, capture, stream);
    else if (where == ProgramStart::closed)
        posix_spawn_file_actions_addclose(&actions, stream);
    else
        posix_spawn_file_actions_adddup2(&actions, where, stream);
}

} // namespace

ProgramProcess::ProgramProcess(const ProgramStart& start) {
    // The launcher goes in front, so when there is one it is the program started, with the real
    // command as its arguments. The pointers in argv and envp refer to these strings, which must
    // stay unchanged until the spawn.
    std::vector<std::string> args = start.launcher;
    args.insert(args.end(), start.args.begin(), start.args.end());
    std::vector<std::string> environment = environmentOf(start.environment);
    std::vector<char*> argv, envp;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    if (start.out == ProgramStart::captured)
        m_out = captureFile();
    if (start.err == ProgramStart::captured)
        m_err = captureFile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    lead(actions, 1, start.out, m_out);
    lead(actions, 2, start.err, m_err);
    posix_spawn_file_actions_addchdir_np(&actions, start.workingDirectory.c_str());
    // SIGPIPE as a shell gives it, whatever this process set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // The spawn functions return the error number themselves, so failed and not errno goes to
    // strerror.
    const int failed = posix_spawnp(&m_pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        m_pid = -1;
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(failed));
    }
}

ProgramProcess::~ProgramProcess() {
    if (m_pid > 0) {
        // Kills a program still running, for example when an exception skipped wait, and collects
        // it so that no zombie stays.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    for (const int fd : {m_out, m_err})
        if (fd >= 0)
            close(fd);
}

void ProgramProcess::end(int waitStatus) {
    // As in a shell: exit code 3 stays 3, and a death by SIGKILL gives 128 + 9 = 137.
    m_status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    m_pid = -1;
}

bool ProgramProcess::running() {
    if (m_pid <= 0)
        return false;
    int status = 0;
    // Finding the child ended also collects it, so the status must be saved now; it cannot be
    // asked for twice.
    if (waitpid(m_pid, &status, WNOHANG) != m_pid)
        return true;
    end(status);
    return false;
}

Outcome ProgramProcess::wait(std::chrono::seconds bound) {
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // After SIGKILL the wait can block without a limit. What the program wrote until then
            // is still returned, with timedOut set.
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
            end(status);
            outcome.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    outcome.status = m_status;
    if (m_out >= 0)
        outcome.out = readAll(m_out);
    if (m_err >= 0)
        outcome.err = readAll(m_err);
    return outcome;
}

std::filesystem::path freshTestFolder(const std::string& kind, std::string testName) {
    // A slash, as in the names of parameterized tests, would mean a subfolder. Kind "cli", process
    // 42 and test "A/0" give vycisti-cli-42-A-0; the process id keeps parallel runs apart.
    std::replace(testName.begin(), testName.end(), '/', '-');
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("vycisti-" + kind + "-" + std::to_string(getpid()) + "-" + testName);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    return folder;
}

Outcome runProgram(const ProgramStart& start, std::chrono::seconds bound,
                   const std::function<void(pid_t)>& during) {
    ProgramProcess process(start);
    // The pid stays valid during the call even if the program has ended, as it is collected later
    // in wait. The time limit starts after the call, and if the call throws, the destructor kills
    // the program.
    if (during)
        during(process.pid());
    return process.wait(bound);
}

} // namespace vycisti::test
