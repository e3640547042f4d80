#pragma once

#include <filesystem>

namespace vycisti {

// The running executable's full path, links resolved.
std::filesystem::path executablePath();

} // namespace vycisti
