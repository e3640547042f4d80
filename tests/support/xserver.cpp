#include "tests/support/xserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace vycisti::test {

XServer::XServer() {
    for (int attempt = 0; attempt < 3 && m_display.empty(); ++attempt) {
        start();
        if (!m_display.empty() && !answers()) {
            stop();
            m_display.clear();
        }
    }
}

XServer::~XServer() {
    stop();
}

void XServer::start() {
    int fds[2];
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
    if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv, environ) != 0)
        m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The server writes its display number when it is about to take connections.
    pollfd ready{fds[0], POLLIN, 0};
    char number[16] = {};
    if (m_pid && ::poll(&ready, 1, 10000) == 1 && ::read(fds[0], number, sizeof number - 1) > 0)
        m_display = ":" + std::string(number, std::strcspn(number, "\n"));
    ::close(fds[0]);
}

void XServer::stop() {
    if (m_pid) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
}

bool XServer::answers() const {
    // A busy machine may take some seconds to have it answer.
    for (int i = 0; i < 100; ++i) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char name[] = "xprop";
        char displayOption[] = "-display";
        char root[] = "-root";
        char* argv[] = {name, displayOption, const_cast<char*>(m_display.c_str()), root, nullptr};
        pid_t pid = 0;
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
