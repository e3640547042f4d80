#pragma once

// Windows only: the program's UTF-8 text and the UTF-16 of the Windows API, by the rule of
// text/encoding.h.

#include <string>
#include <string_view>

namespace vycisti {

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view utf16);
// The system's text for an error number (GetLastError), without the final period and line
// break, such as "Access is denied".
std::string systemMessage(unsigned long error);

} // namespace vycisti
