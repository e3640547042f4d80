/*
 * Carries a stop request through a pipe, so that a signal handler can make it and a waiting poll
 * can see it. The request writes a byte to one end, and the reason is found by looking at the
 * other end, then at the deadline.
 */
#include "db/cancellation.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vycisti {

Cancellation::Cancellation() {
    int ends[2];
    // Without O_NONBLOCK, a request made while the pipe is full would block inside the signal
    // handler.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("Cannot create a pipe: ") + std::strerror(errno));
    m_wait = ends[0];
    m_signal = ends[1];
}

Cancellation::~Cancellation() {
    ::close(static_cast<int>(m_wait));
    ::close(static_cast<int>(m_signal));
}

void Cancellation::request() noexcept {
    // A handler can run between a failed call and the interrupted code's reading of errno, so the
    // write must not change it.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request.
    [[maybe_unused]] const auto ignored = ::write(static_cast<int>(m_signal), &byte, 1);
    errno = saved;
}

void Cancellation::setDeadline(Clock::time_point deadline, std::string message) {
    m_deadline = deadline;
    m_deadlineMessage = std::move(message);
}

std::optional<std::string> Cancellation::reason() const {
    pollfd p{static_cast<int>(m_wait), POLLIN, 0};
    // A zero timeout makes this a check, not a wait; the byte is not read, so the request stays
    // visible to later calls.
    if (::poll(&p, 1, 0) == 1)
        return std::string("interrupted");
    if (m_deadline && Clock::now() >= *m_deadline)
        return m_deadlineMessage;
    return std::nullopt;
}

} // namespace vycisti
