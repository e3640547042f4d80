/*
 * Starts and waits for child processes, finds free ports and keeps a guard process that cleans up
 * after a test. spawn ties a child to the thread that made it, while the Reaper child lives on and
 * learns from the closing of its pipe that the test is over. Pids travel through that pipe as
 * plain integers, positive to add and negative to remove.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vycisti::test {

pid_t spawn(const std::vector<std::string>& args, const std::string& outputFile) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (pid == 0) {
        // The parent may die between fork and prctl, and then no signal would come; the getppid
        // check catches that case.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        const int null = open("/dev/null", O_RDONLY);
        const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (null < 0 || out < 0)
            _exit(127);
        dup2(null, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        close_range(3, ~0U, 0);
        // A failed exec is not an exception in the parent: it shows as exit status 127 from
        // waitExit.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    // Retries just when a signal interrupted the wait. For a child already collected it returns 0
    // at once.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    // The state letter follows the name in brackets, which may itself hold ") ", so the last one
    // counts: "42 (a) b) S 1" gives S. A missing file gives false.
    const auto end = stat.rfind(") ");
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

Reaper::Reaper(const std::string& folder) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("no pipe for the reaper: ") + std::strerror(errno));
    const pid_t reaper = fork();
    if (reaper < 0)
        throw std::runtime_error(std::string("no reaper: ") + std::strerror(errno));
    if (reaper == 0) {
        // Its own session, and no hold on the test's output, which ctest reads to the end.
        setsid();
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // Closes all but the read end. Keeping its own copy of the write end would mean that read
        // never reports the end of the pipe.
        close_range(3, pipeFds[0] - 1, 0);
        close_range(pipeFds[0] + 1, ~0U, 0);
        std::vector<int> servers;
        int value = 0;
        ssize_t got;
        while ((got = read(pipeFds[0], &value, sizeof value)) != 0) {
            if (got != static_cast<ssize_t>(sizeof value))
                continue;
            if (value > 0)
                servers.push_back(value);
            else
                std::erase(servers, -value);
        }
        for (const int pid : servers)
            kill(pid, SIGKILL);
        // These are not its children, so it cannot wait for them; it polls for up to 500 * 10 ms =
        // 5 s each before removing their folder.
        for (const int pid : servers)
            for (int i = 0; i < 500 && running(pid); ++i)
                usleep(10000);
        execl("/bin/rm", "rm", "-rf", "--", folder.c_str(), static_cast<char*>(nullptr));
        _exit(0);
    }
    close(pipeFds[0]);
    m_pipe = pipeFds[1];
}

Reaper::~Reaper() {
    close(m_pipe);
}

void Reaper::tell(int value) {
    if (write(m_pipe, &value, sizeof value) != static_cast<ssize_t>(sizeof value))
        throw std::runtime_error("the reaper of the test's servers is gone");
}

int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the kernel choose. After the close another process may take the port, which
    // launch reports as false.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error(std::string("no free port: ") + std::strerror(errno));
    close(fd);
    return ntohs(address.sin_port);
}

} // namespace vycisti::test
