#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace vycisti {

// A text that is not the number it should be.
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The day count as typed: trimmed of every character up to U+0020 at both ends, then a
// signed 32-bit integer in decimal or, after "$", "x", "X", "0x" or "0X", in hexadecimal.
// Throws ConvertError "'<trimmed text>' is not a valid integer value".
std::int32_t parseDayCount(std::string_view text);

} // namespace vycisti
