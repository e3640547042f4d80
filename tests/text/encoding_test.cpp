// The text conversions and their one rule for input that is not well-formed.

#include <gtest/gtest.h>

#include <string>

#include "text/encoding.h"

namespace vycisti {
namespace {

// The code page leaves five bytes unassigned. They too must decode to valid UTF-8 and come back as
// themselves, so no two bytes may share one decoded character.
TEST(Windows1250, EveryByteSurvivesTheWayThereAndBack) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    const std::string utf8 = decodeWindows1250(all);
    EXPECT_TRUE(isValidUtf8(utf8));
    EXPECT_EQ(encodeWindows1250(utf8), all);
}

TEST(Windows1250, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    EXPECT_EQ(encodeWindows1250("Příliš žluťoučký kůň"), "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2");
    // One question mark stands for a character, not for a byte: the two Japanese characters take
    // six bytes and give two marks. The euro sign is in the code page, as 0x80.
    EXPECT_EQ(encodeWindows1250("日本 €"), "?? \x80");
    // A byte that is no UTF-8 at all gives one mark as well. The literal is split because "b" is a
    // hexadecimal digit and would be read into the escape.
    EXPECT_EQ(encodeWindows1250("a\xFF"
                                "b"),
              "a?b");
}

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
};

// GoogleTest finds this by the argument's namespace and prints the row's name in a failure, not
// its raw bytes.
void PrintTo(const Utf8Case& row, std::ostream* out) {
    *out << row.name;
}

class Utf8Validity : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validity, IsRecognised) {
    EXPECT_EQ(isValidUtf8(GetParam().bytes), GetParam().valid);
}

// The refused rows each break another rule: E8 and C5 open sequences that do not follow, C0 AF
// spells "/" in two bytes, ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would be
// U+110000, one past the last character. The names become parts of test names, so they must be
// unique and hold letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Validity,
    testing::Values(Utf8Case{"Ascii", "[MySql]", true}, Utf8Case{"Czech", "Údržba kasa", true},
                    Utf8Case{"FourBytes", "\xF0\x9F\x98\x80", true},
                    Utf8Case{"Windows1250Letter", "\xE8", false}, Utf8Case{"Truncated", "\xC5", false},
                    Utf8Case{"Overlong", "\xC0\xAF", false}, Utf8Case{"Surrogate", "\xED\xA0\x80", false},
                    Utf8Case{"BeyondUnicode", "\xF4\x90\x80\x80", false},
                    Utf8Case{"LoneContinuation", "a\x80", false}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

// "čaj" is three characters in four bytes, so 2 must give the three bytes of "ča". A count beyond
// the end gives the whole text.
TEST(LeadingCharacters, CountsCharactersNotBytes) {
    EXPECT_EQ(leadingCharacters("čaj", 2), "ča");
    EXPECT_EQ(leadingCharacters("čaj", 3), "čaj");
    EXPECT_EQ(leadingCharacters("čaj", 9), "čaj");
    EXPECT_EQ(leadingCharacters("čaj", 0), "");
}

// UTF-8 and UTF-16 as the Windows API takes them: each character as it is, and each byte or
// unit that is no part of a well-formed character as one "?", the rule of the settings file.
struct Utf16Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

void PrintTo(const Utf16Case& row, std::ostream* out) {
    *out << row.name;
}

class WellFormedUtf16 : public testing::TestWithParam<Utf16Case> {};

TEST_P(WellFormedUtf16, ConvertsBothWays) {
    EXPECT_EQ(utf16(GetParam().utf8), GetParam().utf16);
    EXPECT_EQ(utf8(GetParam().utf16), GetParam().utf8);
}

// The rows stand at the borders of UTF-16: U+FFFF is the last character in one unit, U+10FFFF the
// last of all. The cup is U+1F375; less 0x10000 that is 0xF375, whose upper ten bits 0x3C give
// D83C and lower ten 0x375 give DF75. The row with a zero byte states its length, as the text
// would otherwise end there.
INSTANTIATE_TEST_SUITE_P(Texts, WellFormedUtf16,
                         testing::Values(Utf16Case{"Empty", "", u""},
                                         Utf16Case{"Ascii", "[TForm1]", u"[TForm1]"},
                                         Utf16Case{"Czech", "Údržba kasa", u"Údržba kasa"},
                                         Utf16Case{"Nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
                                         Utf16Case{"LastOfTheBasicPlane", "\xEF\xBF\xBF", u"\xFFFF"},
                                         Utf16Case{"SurrogatePair", "čaj 🍵", u"čaj \xD83C\xDF75"},
                                         Utf16Case{"LastCharacter", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"}),
                         [](const auto& info) { return std::string(info.param.name); });

// In these rows the UTF-16 text is the expected result with its question marks, so converting it
// back gives the sanitized text and not the original bytes.
class MalformedUtf8 : public testing::TestWithParam<Utf16Case> {};

TEST_P(MalformedUtf8, EachStrayByteBecomesAQuestionMark) {
    EXPECT_EQ(utf16(GetParam().utf8), GetParam().utf16);
    // The same rule as the settings file's.
    EXPECT_EQ(utf8(GetParam().utf16), sanitizeUtf8(GetParam().utf8));
}

INSTANTIATE_TEST_SUITE_P(Bytes, MalformedUtf8,
                         testing::Values(Utf16Case{"Windows1250Letter", "k\xF9\xF2", u"k??"},
                                         Utf16Case{"Truncated", "a\xC5", u"a?"},
                                         Utf16Case{"TruncatedBeforeAscii", "\xE2\x82z", u"??z"},
                                         Utf16Case{"Overlong", "\xC0\xAF", u"??"},
                                         Utf16Case{"EncodedSurrogate", "\xED\xA0\x80", u"???"},
                                         Utf16Case{"BeyondUnicode", "\xF4\x90\x80\x80", u"????"},
                                         Utf16Case{"LoneContinuation", "a\x80\xBFč", u"a??č"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MalformedUtf16, EachUnpairedSurrogateBecomesAQuestionMark) {
    EXPECT_EQ(utf8(u"a\xD83C"), "a?");
    // Split for the same reason as above: "a" would be taken as a further digit of the escape.
    EXPECT_EQ(utf8(u"\xDF75"
                   u"a"),
              "?a");
    // The first high surrogate has no partner, but the second must still pair with the low one
    // after it. In the next line the halves are in the wrong order, so neither pairs.
    EXPECT_EQ(utf8(u"\xD83C\xD83C\xDF75"), "?🍵");
    EXPECT_EQ(utf8(u"\xDF75\xD83C"), "??");
}

TEST(TrimControl, RemovesBlanksAndControlCharactersAtBothEndsOnly) {
    EXPECT_EQ(trimControl(" \t\r\n21\x01\x1F "), "21");
    // 0x7F is not trimmed, and so it also shields the blanks on its inner side.
    EXPECT_EQ(trimControl("\x7F 1 2 \x7F"), "\x7F 1 2 \x7F");
    // The length is given because the text starts with a zero byte; a view made from the bare
    // literal would be empty.
    EXPECT_EQ(trimControl(std::string_view("\0Údržba\0", 9)), "Údržba");
    // A no-break space is a character of the text.
    EXPECT_EQ(trimControl("\xC2\xA0"
                          "14"),
              "\xC2\xA0"
              "14");
    EXPECT_EQ(trimControl(" \r\n"), "");
    EXPECT_EQ(trimControl(""), "");
}

} // namespace
} // namespace vycisti
