#include "app/output.h"

#include <cerrno>
#include <cstring>
#include <ostream>

namespace vycisti {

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
