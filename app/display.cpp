#include "app/display.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vycisti {

namespace {

class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// abstractName: Linux's abstract socket namespace, where X servers listen as well.
bool connectUnix(const std::string& path, bool abstractName = false) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstractName ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    Socket s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return s.fd() >= 0 && ::connect(s.fd(), reinterpret_cast<sockaddr*>(&address), length) == 0;
}

// A display on another host: a non-blocking connect that gives up after a second.
bool connectTcp(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        Socket s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        if (s.fd() < 0)
            continue;
        if (::connect(s.fd(), a->ai_addr, a->ai_addrlen) == 0) {
            ok = true;
            break;
        }
        if (errno != EINPROGRESS)
            continue;
        pollfd p{s.fd(), POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        ok = ::poll(&p, 1, 1000) == 1 && ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &len) == 0 &&
             error == 0;
    }
    ::freeaddrinfo(found);
    return ok;
}

// DISPLAY is [host]:number[.screen]; an empty host or "unix" means the local socket.
bool x11DisplayOpens(std::string_view display) {
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string host(display.substr(0, colon));
    std::string_view rest = display.substr(colon + 1);
    rest = rest.substr(0, rest.find('.'));
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const int number = std::atoi(std::string(rest).c_str());
    if (host.empty() || host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        return connectUnix(path, true) || connectUnix(path);
    }
    return connectTcp(host, 6000 + number);
}

bool waylandDisplayOpens(const std::string& name) {
    if (!name.empty() && name.front() == '/')
        return connectUnix(name);
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    return runtimeDir && *runtimeDir && connectUnix(std::string(runtimeDir) + "/" + name);
}

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

bool displayAvailable() {
    if (environment("QT_QPA_PLATFORM"))
        return true;
    if (const char* wayland = environment("WAYLAND_DISPLAY"); wayland && waylandDisplayOpens(wayland))
        return true;
    const char* display = environment("DISPLAY");
    return display && x11DisplayOpens(display);
}

} // namespace vycisti
