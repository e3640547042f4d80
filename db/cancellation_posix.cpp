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
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("Cannot create a pipe: ") + std::strerror(errno));
    m_wait = ends[0];
    m_notify = ends[1];
}

Cancellation::~Cancellation() {
    ::close(static_cast<int>(m_wait));
    ::close(static_cast<int>(m_notify));
}

void Cancellation::request(int signal) noexcept {
    const int saved = errno;
    if (signal != 0 && m_signal == 0)
        m_signal = signal;
    const char byte = 1;
    // A full pipe already holds a request.
    [[maybe_unused]] const auto ignored = ::write(static_cast<int>(m_notify), &byte, 1);
    errno = saved;
}

bool Cancellation::requested() const {
    pollfd p{static_cast<int>(m_wait), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

} // namespace vycisti
