/*
 * Starting a server is a loop of attempts under one deadline: launch Xvfb, read the display number
 * it writes to a pipe, then run xprop against that display until it succeeds. A failed attempt is
 * stopped and its display name emptied, and that empty name is what sends the loop round again.
 * The process id is 0 whenever no server is held, which lets the stopping step run at any time,
 * from the loop as from the destructor.
 */
#include "tests/support/xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace vycisti::test {

namespace {

using Clock = std::chrono::steady_clock;

bool onPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t begin = 0;
    while (begin <= folders.size()) {
        // The last folder has no colon after it, so npos is cut down to the length. In
        // "/usr/bin:/bin" the folders span 0 to 8 and 9 to 13; then `begin` is 14, past the length
        // of 13, and the loop ends.
        const std::size_t end = std::min(folders.find(':', begin), folders.size());
        const std::string file = folders.substr(begin, end - begin) + "/" + tool;
        // An empty entry in PATH is passed over, not taken as the current folder.
        if (end > begin && ::access(file.c_str(), X_OK) == 0)
            return true;
        begin = end + 1;
    }
    return false;
}

} // namespace

bool XServer::installed() {
    return onPath("Xvfb") && onPath("xprop");
}

XServer::XServer() {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(startBoundSeconds);
    if (!installed()) {
        m_problem = "Xvfb or xprop is not installed";
        return;
    }
    while (m_display.empty() && Clock::now() < deadline) {
        start(deadline);
        if (m_display.empty()) {
            m_problem = "Xvfb named no display";
            stop();
            // Keeps an Xvfb that fails at once from being started over and over without a pause.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } else if (!answers(deadline)) {
            m_problem = "Xvfb on " + m_display + " did not answer";
            stop();
            m_display.clear();
        }
    }
    if (m_display.empty())
        m_problem += " within " + std::to_string(startBoundSeconds) + " seconds";
}

XServer::~XServer() {
    stop();
}

void XServer::start(Clock::time_point deadline) {
    int fds[2];
    // A plain pipe without close-on-exec: Xvfb has to inherit the write end under the very number
    // given to it as -displayfd.
    if (::pipe(fds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string fd = std::to_string(fds[1]);
    char name[] = "Xvfb";
    char displayfd[] = "-displayfd";
    char screen[] = "-screen";
    char zero[] = "0";
    char size[] = "800x480x24";
    char nolisten[] = "-nolisten";
    char tcp[] = "tcp";
    char* argv[] = {name, displayfd, const_cast<char*>(fd.c_str()), screen, zero, size, nolisten,
                    tcp,  nullptr};
    // After a failed start the id is not to be relied on; 0 keeps stop() from signalling some
    // other process.
    if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv, environ) != 0)
        m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The server writes its display number when it is about to take connections.
    pollfd ready{fds[0], POLLIN, 0};
    // One byte is left unread as the terminator strcspn needs: "99\n" becomes the display ":99".
    // This process has closed its write end, so an Xvfb that dies early ends the poll with a
    // hangup, the read gives 0 and the display stays empty, with no wait for the deadline.
    char number[16] = {};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (m_pid && ::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0))) == 1 &&
        ::read(fds[0], number, sizeof number - 1) > 0)
        m_display = ":" + std::string(number, std::strcspn(number, "\n"));
    ::close(fds[0]);
}

void XServer::stop() {
    // The wait after the signal reaps the process, and the 0 makes a second call do nothing. The
    // display name is left for the caller to clear.
    if (m_pid) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
}

bool XServer::answers(Clock::time_point deadline) const {
    // A busy machine may take some seconds to have it answer.  A server that has gone (another
    // one took its display) or that stays silent for long is given up for a new one while the
    // bound lasts.
    const Clock::time_point attemptEnd = std::min(deadline, Clock::now() + std::chrono::seconds(20));
    while (Clock::now() < attemptEnd) {
        // Zeroed because waitid also returns 0 while the server still runs; only a filled-in
        // si_pid tells that it has ended. WNOWAIT leaves it unreaped, so its id cannot pass to
        // another process before stop() uses it.
        siginfo_t ended{};
        if (::waitid(P_PID, static_cast<id_t>(m_pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ended.si_pid == m_pid)
            return false; // left for stop() to reap
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char name[] = "xprop";
        char displayOption[] = "-display";
        char root[] = "-root";
        char* argv[] = {name, displayOption, const_cast<char*>(m_display.c_str()), root, nullptr};
        pid_t pid = 0;
        // Stays -1 where xprop could not be started, which counts as no answer; only a normal exit
        // with 0 is one.
        int status = -1;
        if (posix_spawnp(&pid, "xprop", &actions, nullptr, argv, environ) == 0)
            ::waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
        if (status == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace vycisti::test
