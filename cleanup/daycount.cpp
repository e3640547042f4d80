#include "cleanup/daycount.h"

#include <string>

#include "settings/integertext.h"

namespace vycisti {

std::string_view trimControl(std::string_view text) {
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && isControl(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isControl(text.back()))
        text.remove_suffix(1);
    return text;
}

std::int32_t parseDayCount(std::string_view text) {
    const std::string_view trimmed = trimControl(text);
    if (const auto value = parseInteger(trimmed, HexDigits::ValueBelow2To32))
        return *value;
    throw ConvertError("'" + std::string(trimmed) + "' is not a valid integer value");
}

} // namespace vycisti
