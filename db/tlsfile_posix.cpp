#include "db/tls.h"

namespace vycisti {

// The library opens the file by the path's own bytes.
std::string caFileArgument(const std::filesystem::path& file) {
    return file.native();
}

} // namespace vycisti
