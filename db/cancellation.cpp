#include "db/cancellation.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vycisti {

Cancellation::Cancellation() {
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("Cannot create a pipe: ") + std::strerror(errno));
}

Cancellation::~Cancellation() {
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void Cancellation::request() noexcept {
    const int saved = errno;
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
        return std::string("interrupted");
    if (m_deadline && Clock::now() >= *m_deadline)
        return m_deadlineMessage;
    return std::nullopt;
}

} // namespace vycisti
