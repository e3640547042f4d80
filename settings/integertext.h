#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vycisti {

// How many hexadecimal digits a number may have.
enum class HexDigits {
    ValueBelow2To32, // any number of digits, leading zeros included, as long as the value fits 32 bits
    AtMostEight,     // no more than eight digits
};

// Reads a whole text as a signed 32-bit integer, the way the settings file and the day
// count are read: an optional sign, then decimal digits (no octal, leading zeros allowed,
// within the signed 32-bit range), or one of the prefixes "$", "x", "X", "0x", "0X" and
// hexadecimal digits, taken as a 32-bit two's-complement pattern and negated after a "-".
// Nothing may precede the sign but spaces where leadingSpaces is set, and nothing may
// follow the digits.  Returns nothing for any other text.
std::optional<std::int32_t> parseInteger(std::string_view text, HexDigits hexDigits,
                                         bool leadingSpaces = false);

} // namespace vycisti
