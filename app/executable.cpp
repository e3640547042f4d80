/*
 * Reads the link /proc/self/exe; where that fails, the path is empty and no exception is thrown.
 */
#include "app/executable.h"

#include <system_error>

namespace vycisti {

std::filesystem::path executablePath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

} // namespace vycisti
