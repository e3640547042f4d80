#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace vycisti {

// A standard descriptor the program was started without (">&-") is taken by /dev/null opened
// for reading only: a write to it then fails and is reported, and no file or connection that
// the program opens later can take its number and receive what was meant for the terminal.
void occupyClosedStandardDescriptors();

// Writes the text and flushes the stream; the reason where the text could not be written
// (a full disk, a closed descriptor, a reader gone).  A stream that failed before stays failed.
std::optional<std::string> writeAll(std::ostream& out, std::string_view text);

} // namespace vycisti
