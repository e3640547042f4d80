#include "db/serverwait.h"

// winsock2.h first: the others build on it.
#include <winsock2.h>

#include <mstcpip.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "db/cancellation.h"

namespace vycisti {

namespace {

// WSAPoll cannot wait on an event: the socket is asked in short slices, and the request in
// between, so that a cancellation is seen within one slice.
constexpr int sliceMs = 25;

bool requested(const Cancellation* watch) {
    return watch && ::WaitForSingleObject(reinterpret_cast<HANDLE>(watch->waitHandle()), 0) == WAIT_OBJECT_0;
}

} // namespace

int waitForSocket(my_socket socket, int status, const Cancellation* watch, int milliseconds) {
    SHORT events = 0;
    if (status & MYSQL_WAIT_READ)
        events |= POLLRDNORM;
    if (status & MYSQL_WAIT_WRITE)
        events |= POLLWRNORM;
    // WSAPoll takes no request for urgent data (it fails on POLLPRI): errors and hang-ups
    // are reported whatever is asked.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (true) {
        if (requested(watch))
            return -1;
        int slice = sliceMs;
        if (milliseconds >= 0) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return -1;
            slice = static_cast<int>(std::min<std::int64_t>(left.count(), sliceMs));
        }
        WSAPOLLFD fd{static_cast<SOCKET>(socket), events, 0};
        const int got = ::WSAPoll(&fd, 1, slice);
        if (got == SOCKET_ERROR)
            throw std::runtime_error("WSAPoll failed");
        if (got == 0 || fd.revents == 0)
            continue;
        int ready = 0;
        if (fd.revents & (POLLRDNORM | POLLHUP | POLLERR))
            ready |= MYSQL_WAIT_READ;
        if (fd.revents & (POLLWRNORM | POLLHUP | POLLERR))
            ready |= MYSQL_WAIT_WRITE;
        return ready & status;
    }
}

void waitForRequest(const Cancellation* watch, int milliseconds) {
    if (watch)
        ::WaitForSingleObject(reinterpret_cast<HANDLE>(watch->waitHandle()),
                              milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds));
    else
        ::Sleep(milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds));
}

void watchForVanishedPeer(my_socket socket) {
    const SOCKET s = static_cast<SOCKET>(socket);
    // The first probe after 15 s of silence, then every 5 s; Windows gives up after ten.
    tcp_keepalive settings{1, 15'000, 5'000};
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &returned, nullptr, nullptr);
}

void makeNonBlocking(my_socket socket) {
    u_long on = 1;
    ::ioctlsocket(static_cast<SOCKET>(socket), FIONBIO, &on);
}

void interruptSocket(my_socket socket) {
    shutDownSocket(socket);
    // A blocking receive does not always return on the shutdown alone.
    if (socket != static_cast<my_socket>(MARIADB_INVALID_SOCKET))
        ::CancelIoEx(reinterpret_cast<HANDLE>(static_cast<SOCKET>(socket)), nullptr);
}

void shutDownSocket(my_socket socket) {
    if (socket != static_cast<my_socket>(MARIADB_INVALID_SOCKET))
        ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
}

} // namespace vycisti
