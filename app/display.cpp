#include "app/display.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vycisti {

namespace {

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// A display on another host that does not answer would hold xcb_connect for the length of
// a TCP timeout: a non-blocking connect first, which gives up after a second.
bool tcpReachable(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool ok = false;
    for (addrinfo* a = found; a && !ok; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            ok = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t len = sizeof error;
            ok = ::poll(&p, 1, 1000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 &&
                 error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return ok;
}

// DISPLAY's host part, where it names a display over TCP: "host:0.0" but not ":0", "unix:0"
// or a socket path.
bool remoteDisplay(std::string_view display, std::string& host, int& number) {
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || display.front() == '/')
        return false;
    host = std::string(display.substr(0, colon));
    if (host == "unix")
        return false;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    number = std::atoi(std::string(display.substr(colon + 1)).c_str());
    return true;
}

// The X server of DISPLAY takes our connection, its authorisation included.
bool x11Opens(std::string& reason) {
    const char* display = environment("DISPLAY");
    if (!display) {
        reason = "DISPLAY is not set";
        return false;
    }
    std::string host;
    int number = 0;
    if (remoteDisplay(display, host, number) && !tcpReachable(host, 6000 + number)) {
        reason = std::string("the X display ") + display + " does not answer";
        return false;
    }
    void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        reason = "libxcb.so.1 cannot be loaded";
        return false;
    }
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(::dlsym(library, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(library, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(library, "xcb_disconnect"));
    bool ok = false;
    if (connect && hasError && disconnect) {
        // The refusal's text from the server goes to stderr otherwise; the reason says it.
        const int savedError = ::dup(STDERR_FILENO);
        if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
            ::dup2(null, STDERR_FILENO);
            ::close(null);
        }
        // xcb_connect never returns null: a failed connection is an object in an error state.
        void* connection = connect(nullptr, nullptr);
        if (savedError >= 0) {
            ::dup2(savedError, STDERR_FILENO);
            ::close(savedError);
        }
        ok = hasError(connection) == 0;
        disconnect(connection);
    }
    ::dlclose(library);
    if (!ok)
        reason = std::string("the X display ") + display + " refuses the connection";
    return ok;
}

// The Wayland compositor of WAYLAND_DISPLAY (or the default socket "wayland-0" where only
// the runtime folder is set, as the client library does) takes our connection.
bool waylandOpens(std::string& reason) {
    if (!environment("WAYLAND_DISPLAY") && !environment("WAYLAND_SOCKET")) {
        reason = "WAYLAND_DISPLAY is not set";
        return false;
    }
    void* library = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        reason = "libwayland-client.so.0 cannot be loaded";
        return false;
    }
    using Connect = void* (*)(const char*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(::dlsym(library, "wl_display_connect"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(library, "wl_display_disconnect"));
    bool ok = false;
    if (connect && disconnect) {
        if (void* display = connect(nullptr)) {
            ok = true;
            disconnect(display);
        }
    }
    ::dlclose(library);
    if (!ok)
        reason = "the Wayland display refuses the connection";
    return ok;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

} // namespace

DisplayChoice chooseDisplay(bool unattended) {
    DisplayChoice choice;
    if (const char* platforms = environment("QT_QPA_PLATFORM")) {
        // Qt takes a list separated by ";", each with its options after ":".
        for (const std::string_view entry : split(platforms, ';')) {
            const std::string_view name = entry.substr(0, entry.find(':'));
            std::string reason;
            if (name == "offscreen" || name == "minimal" || name == "minimalegl") {
                if (!unattended)
                    return {true, {}, {}};
                reason = "QT_QPA_PLATFORM=" + std::string(name) + " shows nothing to answer";
            } else if (name == "xcb") {
                if (x11Opens(reason))
                    return {true, {}, {}};
            } else if (name.starts_with("wayland")) {
                if (waylandOpens(reason))
                    return {true, {}, {}};
            } else {
                // Another platform (eglfs, vnc, ...): the window module finds out whether it starts.
                return {true, {}, {}};
            }
            if (!choice.reason.empty())
                choice.reason += "; ";
            choice.reason += reason;
        }
        return choice;
    }
    // Under a Wayland session X11 (XWayland) is preferred: there a window can be placed.
    std::string x11Reason, waylandReason;
    if (x11Opens(x11Reason))
        return {true, "xcb", {}};
    if (waylandOpens(waylandReason))
        return {true, "wayland", {}};
    choice.reason = x11Reason + "; " + waylandReason;
    return choice;
}

} // namespace vycisti
