#pragma once

#include <string>
#include <string_view>

namespace vycisti {

// Conversion between the program's UTF-8 texts and the character set of a connection, named as
// the client library names it ("utf8mb4", "latin1", "cp1250", ...).  The UTF-8 family passes
// through untouched, and so does a set the system cannot convert.
std::string toCharacterSet(std::string_view utf8, std::string_view characterSet);
std::string fromCharacterSet(std::string_view text, std::string_view characterSet);

} // namespace vycisti
