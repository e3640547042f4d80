#pragma once

#include <string>
#include <string_view>

namespace vycisti::win {

// UTF-8, the program's own text, as the UTF-16 of the Windows API, and back.  Bytes that are
// not UTF-8 become U+FFFD.
std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view text);

} // namespace vycisti::win
