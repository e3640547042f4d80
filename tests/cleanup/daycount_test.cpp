/*
 * Checks how the text of the day count becomes a 32-bit integer, in decimal or hexadecimal, and
 * which texts are refused. Accepted texts are compared by value; for refused ones the whole error
 * message is compared, because it names the text after trimming. The two tables mirror each other
 * at the limits, so a change to the parser should be checked against both.
 */
#include <gtest/gtest.h>

#include "cleanup/daycount.h"

namespace vycisti {
namespace {

struct ValidCase {
    const char* name;
    const char* text;
    std::int32_t expected;
};

class ValidDayCount : public testing::TestWithParam<ValidCase> {};

TEST_P(ValidDayCount, GivesItsValue) {
    EXPECT_EQ(parseDayCount(GetParam().text), GetParam().expected);
}

// Hexadecimal digits are read as a 32-bit pattern: $15 is 21, $aB is 171, and $FFFFFFFF is -1.
// Leading zeros do not count towards the width. The control character is a literal of its own
// because "\x0121" would be read as one long escape.
INSTANTIATE_TEST_SUITE_P(
    Forms, ValidDayCount,
    testing::Values(ValidCase{"Plain", "21", 21}, ValidCase{"BlanksAround", "  21  ", 21},
                    ValidCase{"TrailingTab", "21\t", 21}, ValidCase{"TrailingLineBreak", "21\r\n", 21},
                    ValidCase{"LeadingControlCharacter",
                              "\x01"
                              "21",
                              21},
                    ValidCase{"Plus", "+21", 21}, ValidCase{"LeadingZerosAreNotOctal", "0021", 21},
                    ValidCase{"Dollar", "$15", 21}, ValidCase{"ZeroX", "0x15", 21},
                    ValidCase{"CapitalX", "X15", 21}, ValidCase{"SmallX", "x15", 21},
                    ValidCase{"CapitalZeroX", "0X15", 21}, ValidCase{"HexLetters", "$aB", 171},
                    ValidCase{"NegativeHex", "-$15", -21}, ValidCase{"EightFIsMinusOne", "$FFFFFFFF", -1},
                    ValidCase{"HexLeadingZeros", "$0000000015", 21}, ValidCase{"Zero", "0", 0},
                    ValidCase{"MinusOne", "-1", -1}, ValidCase{"Largest", "2147483647", 2147483647},
                    ValidCase{"Smallest", "-2147483648", INT32_MIN}),
    [](const auto& info) { return std::string(info.param.name); });

struct InvalidCase {
    const char* name;
    const char* text;
    const char* trimmed; // as the message names it
};

class InvalidDayCount : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidDayCount, RaisesConvertErrorNamingTheTrimmedText) {
    try {
        // The result is dropped; reaching the next line already means the text was accepted.
        parseDayCount(GetParam().text);
        FAIL() << "accepted " << GetParam().text;
    } catch (const ConvertError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "'" + std::string(GetParam().trimmed) + "' is not a valid integer value");
    }
}

// Trimming takes the ends only: " 21d " is named as '21d' and blanks alone as '', while "2 1"
// keeps its space. A sign goes before the prefix, so $-15 fails where -$15 is valid. 2147483648 is
// one above the range, and $100000000 needs 33 bits.
INSTANTIATE_TEST_SUITE_P(
    Forms, InvalidDayCount,
    testing::Values(InvalidCase{"SpaceInside", "2 1", "2 1"}, InvalidCase{"TrailingLetter", " 21d ", "21d"},
                    InvalidCase{"DecimalPoint", "21.0", "21.0"}, InvalidCase{"Exponent", "1e3", "1e3"},
                    InvalidCase{"SignThenSpace", "- 21", "- 21"}, InvalidCase{"DollarAlone", "$", "$"},
                    InvalidCase{"ZeroXAlone", "0x", "0x"}, InvalidCase{"PlusAlone", "+", "+"},
                    InvalidCase{"Empty", "", ""}, InvalidCase{"BlanksOnly", "   ", ""},
                    InvalidCase{"GroupSeparator", "1,000", "1,000"},
                    InvalidCase{"AboveRange", "2147483648", "2147483648"},
                    InvalidCase{"BelowRange", "-2147483649", "-2147483649"},
                    InvalidCase{"HexAbove32Bits", "$100000000", "$100000000"},
                    InvalidCase{"NotAHexDigit", "$1G", "$1G"},
                    InvalidCase{"OtherScriptDigits", "\xd9\xa2\xd9\xa1",
                                "\xd9\xa2\xd9\xa1"}, // Arabic-Indic 21
                    InvalidCase{"SignAfterPrefix", "$-15", "$-15"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti
