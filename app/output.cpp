#include "app/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

namespace vycisti {

void occupyClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is fd itself.
        const int opened = ::open("/dev/null", O_RDONLY);
        if (opened != fd && opened >= 0)
            ::close(opened);
    }
}

std::optional<std::string> writeAll(std::ostream& out, std::string_view text) {
    if (!out)
        return std::string("an earlier write failed");
    errno = 0;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (out)
        return std::nullopt;
    const int error = errno;
    return error != 0 ? std::string(std::strerror(error)) : std::string("the write failed");
}

} // namespace vycisti
