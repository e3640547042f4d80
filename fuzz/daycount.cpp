// The day-count parser against a plain model of the forms it accepts: after trimming every
// character up to U+0020 at both ends, an optional sign and then decimal digits within the
// signed 32-bit range, or "$", "x", "X", "0x" or "0X" and hexadecimal digits whose value fits
// 32 bits, taken as a bit pattern and negated after "-".  Anything else is refused with
// "'<trimmed text>' is not a valid integer value".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cleanup/daycount.h"
#include "fuzz/fuzzfile.h"

namespace {

std::optional<std::int32_t> model(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (text.starts_with(prefix)) {
            base = 16;
            text.remove_prefix(prefix.size());
            break;
        }
    }
    if (text.empty())
        return std::nullopt;
    unsigned __int128 value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFu)
            return std::nullopt;
    }
    if (base == 16) {
        const auto pattern = static_cast<std::uint32_t>(value);
        return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
    }
    const auto magnitude = static_cast<std::int64_t>(value);
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue < INT32_MIN || signedValue > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(signedValue);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> expected = model(trimmed(text));
    try {
        const std::int32_t value = vycisti::parseDayCount(text);
        if (!expected)
            vycisti::fuzz::fail("accepted: " + std::to_string(value));
        if (value != *expected)
            vycisti::fuzz::fail("read as " + std::to_string(value) + ", expected " +
                                std::to_string(*expected));
    } catch (const vycisti::ConvertError& e) {
        if (expected)
            vycisti::fuzz::fail("refused, expected " + std::to_string(*expected));
        // A message is a C string: a NUL typed into the box ends it there.
        std::string message = "'" + std::string(trimmed(text)) + "' is not a valid integer value";
        message.resize(message.find('\0') == std::string::npos ? message.size() : message.find('\0'));
        if (e.what() != message)
            vycisti::fuzz::fail(std::string("message: ") + e.what());
    }
    return 0;
}
