/*
 * Trims the text, parses it as an integer and turns a failed parse into an exception.
 */
#include "cleanup/daycount.h"

#include <string>

#include "settings/integertext.h"
#include "text/encoding.h"

namespace vycisti {

std::int32_t parseDayCount(std::string_view text) {
    const std::string_view trimmed = trimControl(text);
    if (const auto value = parseInteger(trimmed, HexDigits::ValueBelow2To32))
        return *value;
    // Quotes the trimmed text, not the typed one.
    throw ConvertError("'" + std::string(trimmed) + "' is not a valid integer value");
}

} // namespace vycisti
