#pragma once

// Windows only: the program's UTF-8 text and the system's UTF-16.

#include <string>
#include <string_view>

namespace vycisti {

// UTF-8 as UTF-16; a byte that is not well-formed UTF-8 becomes "?".
std::wstring widen(std::string_view utf8);
// UTF-16 as UTF-8; a surrogate without its partner becomes U+FFFD.
std::string narrow(std::wstring_view utf16);
// The system's text for an error number (GetLastError), without the final period and line
// break, such as "Access is denied".
std::string systemMessage(unsigned long error);

} // namespace vycisti
