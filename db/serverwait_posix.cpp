/*
 * Waits on and adjusts the client library's socket with POSIX calls. A wait polls the socket
 * together with the cancellation's handle, so a stop request wakes it at once instead of after a
 * time slice.
 */
#include "db/serverwait.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

#include "db/cancellation.h"

namespace vycisti {

int waitForSocket(my_socket socket, int status, const Cancellation* watch, int milliseconds) {
    short events = 0;
    if (status & MYSQL_WAIT_READ)
        events |= POLLIN;
    if (status & MYSQL_WAIT_WRITE)
        events |= POLLOUT;
    if (status & MYSQL_WAIT_EXCEPT)
        events |= POLLPRI;
    // poll skips a negative descriptor, so the second entry does nothing until a watch is given.
    pollfd fds[2] = {{static_cast<int>(socket), events, 0}, {-1, POLLIN, 0}};
    if (watch)
        fds[1].fd = static_cast<int>(watch->waitHandle());
    const int got = ::poll(fds, 2, milliseconds);
    // A signal that interrupts the wait is no failure: it falls through to -1, and the caller
    // decides whether to wait on.
    if (got < 0 && errno != EINTR)
        throw std::runtime_error("poll failed");
    // A request alone makes got positive but leaves the socket's own entry at 0.
    if (got <= 0 || fds[0].revents == 0)
        return -1;
    int ready = 0;
    // A hang-up or error counts as readable and writable, so that the library tries the socket and
    // meets the error itself. The mask at the end drops what was not asked for.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
        ready |= MYSQL_WAIT_READ;
    if (fds[0].revents & (POLLOUT | POLLHUP | POLLERR))
        ready |= MYSQL_WAIT_WRITE;
    if (fds[0].revents & POLLPRI)
        ready |= MYSQL_WAIT_EXCEPT;
    return ready & status;
}

void waitForRequest(const Cancellation* watch, int milliseconds) {
    // Without a watch the descriptor is -1 and the poll is a plain sleep. A signal can end it
    // early.
    pollfd p{watch ? static_cast<int>(watch->waitHandle()) : -1, POLLIN, 0};
    ::poll(&p, 1, milliseconds);
}

void watchForVanishedPeer(my_socket socket) {
    const int fd = static_cast<int>(socket);
    const int on = 1, idle = 15, interval = 5, count = 6;
    // Matches the probes: 15 s idle plus 6 times 5 s is 45 s. The probes cover a silent
    // connection, this limit covers sent data that is never acknowledged.
    const unsigned userTimeoutMs = 45'000;
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
        return; // not a TCP socket: the local socket's peer cannot vanish unnoticed
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

void makeNonBlocking(my_socket socket) {
    const int fd = static_cast<int>(socket);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void interruptSocket(my_socket socket) {
    shutDownSocket(socket);
}

// The descriptor stays open after the shutdown; closing it is left to its owner.
void shutDownSocket(my_socket socket) {
    if (socket != MARIADB_INVALID_SOCKET)
        ::shutdown(static_cast<int>(socket), SHUT_RDWR);
}

} // namespace vycisti
