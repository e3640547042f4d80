/*
 * Checks the conversions between Windows-1250 and UTF-8, the test for valid UTF-8 and the cutting
 * of text by characters. Decoding is compared byte by byte with iconv; encoding is then checked by
 * a round trip through the decoder and against fixed strings. A table of byte sequences covers the
 * validity check.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "settings/textencoding.h"
#include "tests/settings/testfiles.h"

namespace vycisti {
namespace {

using test::PrintTo;

// The C library's own Windows-1250 converter, or nothing for an undefined byte.
std::optional<std::string> iconvWindows1250(unsigned char byte) {
    iconv_t cd = ::iconv_open("UTF-8", "CP1250");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    std::size_t inLeft = 1, outLeft = sizeof out;
    const std::size_t done = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    ::iconv_close(cd);
    if (done == static_cast<std::size_t>(-1))
        return std::nullopt;
    // The length comes from the room left, not from a terminator: 0x80 becomes the three bytes of
    // €, leaving 5 of 8, and byte 0 still gives one byte.
    return std::string(out, sizeof out - outLeft);
}

TEST(Windows1250, AgreesWithTheSystemConverter) {
    // Without this probe a missing converter would look like 256 undefined bytes and fail the
    // count below.
    const iconv_t probe = ::iconv_open("UTF-8", "CP1250");
    if (probe == reinterpret_cast<iconv_t>(-1))
        GTEST_SKIP() << "the C library has no CP1250 converter";
    ::iconv_close(probe);
    int compared = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const std::optional<std::string> expected = iconvWindows1250(static_cast<unsigned char>(byte));
        if (!expected)
            continue; // one of the five unassigned bytes
        EXPECT_EQ(decodeWindows1250(std::string(1, static_cast<char>(byte))), *expected) << "byte " << byte;
        ++compared;
    }
    // 256 less the five: a converter that refused more would otherwise shrink the comparison
    // unnoticed.
    EXPECT_EQ(compared, 251);
}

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
    EXPECT_EQ(encodeWindows1250("日本 €"), "?? \x80");
    // Split because b is a hex digit and would join the escape.
    EXPECT_EQ(encodeWindows1250("a\xFF"
                                "b"),
              "a?b");
}

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
};

class Utf8Validity : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validity, IsRecognised) {
    EXPECT_EQ(isValidUtf8(GetParam().bytes), GetParam().valid);
}

// C0 AF spells the slash in two bytes where one does, ED A0 80 is U+D800, and F4 90 80 80 is
// U+110000, one past the last code point.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Validity,
    testing::Values(Utf8Case{"Ascii", "[MySql]", true}, Utf8Case{"Czech", "Údržba kasa", true},
                    Utf8Case{"FourBytes", "\xF0\x9F\x98\x80", true},
                    Utf8Case{"Windows1250Letter", "\xE8", false}, Utf8Case{"Truncated", "\xC5", false},
                    Utf8Case{"Overlong", "\xC0\xAF", false}, Utf8Case{"Surrogate", "\xED\xA0\x80", false},
                    Utf8Case{"BeyondUnicode", "\xF4\x90\x80\x80", false},
                    Utf8Case{"LoneContinuation", "a\x80", false}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

TEST(LeadingCharacters, CountsCharactersNotBytes) {
    // č takes two bytes, so the two characters here are three bytes.
    EXPECT_EQ(leadingCharacters("čaj", 2), "ča");
    EXPECT_EQ(leadingCharacters("čaj", 3), "čaj");
    EXPECT_EQ(leadingCharacters("čaj", 9), "čaj");
    EXPECT_EQ(leadingCharacters("čaj", 0), "");
}

} // namespace
} // namespace vycisti
