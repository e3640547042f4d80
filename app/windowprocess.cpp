#include "app/windowprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vycisti {

namespace {

// The signals that end a program when someone sends them: an operator, a shell, a service
// manager or a scheduler.  They reach the window through the process they were sent to.
constexpr int forwardedSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

volatile sig_atomic_t watchedChild = 0;
// The last signal passed on; 0 for none.
volatile sig_atomic_t forwarded = 0;
struct sigaction previousActions[NSIG];

bool isDefault(const struct sigaction& action) {
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL;
}
bool isIgnored(const struct sigaction& action) {
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

extern "C" void forwardSignal(int signal, siginfo_t* info, void* context) {
    const int saved = errno;
    if (watchedChild > 0)
        ::kill(watchedChild, signal);
    forwarded = signal;
    // What the program had set for the signal happens here as well: the cancellation of an
    // unattended run, which this process goes on with if the window does not come up.
    const struct sigaction& previous = previousActions[signal];
    if (previous.sa_flags & SA_SIGINFO)
        previous.sa_sigaction(signal, info, context);
    else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN)
        previous.sa_handler(signal);
    errno = saved;
}

sigset_t forwardedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : forwardedSignals)
        sigaddset(&set, signal);
    return set;
}

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote > 0)
            done += static_cast<std::size_t>(wrote);
        else if (wrote < 0 && errno != EINTR)
            return;
    }
}

// Ends this process as the signal ended the child.
[[noreturn]] void endWithSignal(int signal) {
    // The child has left its core where one was due; this process would only add a second.
    rlimit limit{};
    if (::getrlimit(RLIMIT_CORE, &limit) == 0) {
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &limit);
    }
    std::fflush(nullptr);
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    // A signal whose default is not to end a process.
    ::_exit(128 + signal);
}

std::string secondsText(std::chrono::milliseconds bound) {
    const auto seconds = std::max<long long>(1, (bound.count() + 999) / 1000);
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

} // namespace

WindowProcess::~WindowProcess() {
    closeFd(m_ready[0]);
    closeFd(m_ready[1]);
    closeFd(m_output[0]);
    closeFd(m_output[1]);
    closeFd(m_savedError);
}

bool WindowProcess::start(std::string& reason) {
    if (::pipe2(m_ready, O_CLOEXEC) != 0 || ::pipe2(m_output, O_CLOEXEC) != 0) {
        reason = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    // Nothing buffered before is written twice.
    std::fflush(nullptr);
    // Held back until this process passes them on and the child has the program's own
    // dispositions; then each arrives where it belongs.
    const sigset_t held = forwardedSet();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &held, &before);
    // Where the program was started with SIGCHLD ignored, the child would be reaped unseen and
    // its exit status lost.
    struct sigaction childAction {};
    childAction.sa_handler = SIG_DFL;
    sigemptyset(&childAction.sa_mask);
    struct sigaction childBefore {};
    ::sigaction(SIGCHLD, &childAction, &childBefore);

    const pid_t parent = ::getpid();
    m_child = ::fork();
    if (m_child < 0) {
        reason = std::string("cannot start a process: ") + std::strerror(errno);
        ::sigaction(SIGCHLD, &childBefore, nullptr);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        return false;
    }
    if (m_child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1); // the started process is gone already
        ::sigaction(SIGCHLD, &childBefore, nullptr);
        closeFd(m_ready[0]);
        closeFd(m_output[0]);
        m_savedError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        ::dup2(m_output[1], STDERR_FILENO);
        if (m_output[1] != STDERR_FILENO)
            closeFd(m_output[1]);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        return true;
    }

    closeFd(m_ready[1]);
    closeFd(m_output[1]);
    watchedChild = m_child;
    forwarded = 0;
    struct sigaction action {};
    action.sa_sigaction = forwardSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigfillset(&action.sa_mask);
    for (const int signal : forwardedSignals) {
        ::sigaction(signal, nullptr, &previousActions[signal]);
        // An ignored signal is ignored by the child as well.
        if (!isIgnored(previousActions[signal]))
            ::sigaction(signal, &action, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return true;
}

void WindowProcess::up() {
    if (m_savedError >= 0) {
        ::dup2(m_savedError, STDERR_FILENO);
        closeFd(m_savedError);
    } else {
        ::close(STDERR_FILENO); // it was closed when the program started
    }
    const char byte = 1;
    while (::write(m_ready[1], &byte, 1) < 0 && errno == EINTR) {
    }
    closeFd(m_ready[1]);
}

void WindowProcess::fail(const std::string& reason) {
    writeAll(STDERR_FILENO, reason + "\n");
    ::_exit(1);
}

std::optional<int> WindowProcess::watch(std::string& reason, std::chrono::milliseconds bound) {
    std::string said;
    bool isUp = false, timedOut = false;
    const auto end = std::chrono::steady_clock::now() + bound;
    pollfd fds[2] = {{m_ready[0], POLLIN, 0}, {m_output[0], POLLIN, 0}};
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        const int ready = left.count() > 0 ? ::poll(fds, 2, static_cast<int>(left.count())) : 0;
        if (ready == 0) {
            timedOut = true;
            break;
        }
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            timedOut = true;
            break;
        }
        if (fds[1].revents) {
            char buffer[4096];
            const ssize_t got = ::read(m_output[0], buffer, sizeof buffer);
            if (got > 0)
                said.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                fds[1].fd = -1;
        }
        if (fds[0].revents) {
            char byte = 0;
            const ssize_t got = ::read(m_ready[0], &byte, 1);
            if (got == 1) {
                isUp = true;
                break;
            }
            if (got == 0 || errno != EINTR)
                break; // the child is gone
        }
    }
    closeFd(m_ready[0]);

    if (isUp) {
        // What Qt said while it started, a warning say, is the program's to show; the child
        // writes to stderr itself from here on.
        pollfd rest{m_output[0], POLLIN, 0};
        char buffer[4096];
        ssize_t got = 0;
        while (::poll(&rest, 1, 0) == 1 && (got = ::read(m_output[0], buffer, sizeof buffer)) > 0)
            said.append(buffer, static_cast<std::size_t>(got));
        writeAll(STDERR_FILENO, said);
    }
    closeFd(m_output[0]);

    if (timedOut)
        ::kill(m_child, SIGKILL);
    int status = 0;
    pid_t waited = 0;
    while ((waited = ::waitpid(m_child, &status, 0)) < 0 && errno == EINTR) {
    }
    watchedChild = 0;
    for (const int signal : forwardedSignals)
        if (!isIgnored(previousActions[signal]))
            ::sigaction(signal, &previousActions[signal], nullptr);

    if (isUp) {
        if (waited < 0)
            return 1;
        if (WIFSIGNALED(status))
            endWithSignal(WTERMSIG(status));
        return WEXITSTATUS(status);
    }
    // A signal that would have ended this process, had it not passed it on, ends it now.
    if (const int signal = forwarded; signal && isDefault(previousActions[signal]))
        endWithSignal(signal);

    const auto firstLine = said.substr(0, said.find('\n'));
    if (timedOut)
        reason = "the display platform did not start within " + secondsText(bound);
    else if (!firstLine.empty())
        reason = firstLine;
    else
        reason = "the display platform cannot start";
    return std::nullopt;
}

} // namespace vycisti
