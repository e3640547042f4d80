/*
 * Turns a whole text into a signed 32-bit integer, or into nothing. The text is consumed from the
 * left: spaces if asked for, one sign, then a prefix that chooses the hexadecimal or the decimal
 * loop. Both loops test the bound after each digit, so text of any length cannot overflow the
 * 64-bit accumulator.
 */
#include "settings/integertext.h"

namespace vycisti {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::int32_t> parseInteger(std::string_view text, HexDigits hexDigits, bool leadingSpaces) {
    std::size_t i = 0;
    if (leadingSpaces)
        while (i < text.size() && text[i] == ' ')
            ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    const std::string_view rest = text.substr(i);
    std::size_t prefix = 0;
    if (rest.starts_with("0x") || rest.starts_with("0X"))
        prefix = 2;
    else if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X'))
        prefix = 1;

    if (prefix > 0) {
        const std::string_view digits = rest.substr(prefix);
        if (digits.empty() || (hexDigits == HexDigits::AtMostEight && digits.size() > 8))
            return std::nullopt;
        std::uint64_t value = 0;
        for (char c : digits) {
            const int v = hexValue(c);
            if (v < 0)
                return std::nullopt;
            value = value * 16 + static_cast<unsigned>(v);
            // Leading zeros leave value at 0, so "$000000001" gets past this test; only
            // AtMostEight refuses it.
            if (value > 0xFFFF'FFFFu)
                return std::nullopt;
        }
        // A 32-bit pattern: "$FFFFFFFF" is -1, and the sign negates that.
        const auto pattern = static_cast<std::uint32_t>(value);
        // Unsigned subtraction wraps instead of overflowing: "-$FFFFFFFF" gives 1, and
        // "-$80000000" stays INT32_MIN.
        const std::uint32_t result = negative ? 0u - pattern : pattern;
        return static_cast<std::int32_t>(result);
    }

    if (rest.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // 2^31 itself passes because the sign is applied later: "-2147483648" is valid,
        // "2147483648" fails the INT32_MAX test.
        if (value > std::int64_t{1} << 31)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace vycisti
