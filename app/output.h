#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace vycisti {

// Writes the text and flushes the stream; the reason where the text could not be written
// (a full disk, a closed descriptor, a reader gone).  A stream that failed before stays failed.
std::optional<std::string> writeAll(std::ostream& out, std::string_view text);

} // namespace vycisti
