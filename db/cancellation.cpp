#include "db/cancellation.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace vycisti {
namespace {

std::string interruption(int signal) {
    switch (signal) {
    case 0:
        return "interrupted";
    case SIGTERM:
        return "interrupted by SIGTERM";
    case SIGINT:
        return "interrupted by SIGINT";
#ifdef SIGHUP
    case SIGHUP:
        return "interrupted by SIGHUP";
#endif
    }
    return "interrupted by signal " + std::to_string(signal);
}

} // namespace

Cancellation::Cancellation() {
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("Cannot create a pipe: ") + std::strerror(errno));
}

Cancellation::~Cancellation() {
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void Cancellation::request(int signal) noexcept {
    const int saved = errno;
    if (signal != 0 && m_signal == 0)
        m_signal = signal;
    const char byte = 1;
    // A full pipe already holds a request.
    [[maybe_unused]] const auto ignored = ::write(m_pipe[1], &byte, 1);
    errno = saved;
}

void Cancellation::setDeadline(Clock::time_point deadline, std::string message) {
    m_deadline = deadline;
    m_deadlineMessage = std::move(message);
}

std::optional<std::string> Cancellation::reason() const {
    pollfd p{m_pipe[0], POLLIN, 0};
    if (::poll(&p, 1, 0) == 1)
        return interruption(m_signal);
    if (m_deadline && Clock::now() >= *m_deadline)
        return m_deadlineMessage;
    return std::nullopt;
}

} // namespace vycisti
