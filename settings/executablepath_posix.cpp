/*
 * Resolves the running program's path through /proc/self/exe, falling back to the link's raw
 * target where canonical fails.
 */
#include "settings/profilefile.h"

namespace fs = std::filesystem;

namespace vycisti {

fs::path executablePath() {
    std::error_code ec;
    fs::path executable = fs::canonical("/proc/self/exe", ec);
    if (ec)
        executable = fs::read_symlink("/proc/self/exe", ec);
    return executable;
}

} // namespace vycisti
