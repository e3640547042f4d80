/*
 * Checks the conversion of text between UTF-8 and a character set given by its server name. One
 * table runs each text in both directions, so its rows must survive the round trip; characters
 * that cannot be converted are tested apart, because they are replaced and do not come back.
 */
#include "db/characterset.h"

#include <gtest/gtest.h>

namespace vycisti {
namespace {

struct CharacterSetCase {
    const char* name;
    const char* characterSet;
    std::string utf8;
    std::string encoded;
};

void PrintTo(const CharacterSetCase& c, std::ostream* out) {
    *out << c.name;
}

class CharacterSetTest : public ::testing::TestWithParam<CharacterSetCase> {};

TEST_P(CharacterSetTest, ConvertsBothWays) {
    const CharacterSetCase& c = GetParam();
    EXPECT_EQ(toCharacterSet(c.utf8, c.characterSet), c.encoded);
    EXPECT_EQ(fromCharacterSet(c.encoded, c.characterSet), c.utf8);
}

// The same letter needs different bytes per set: ž is 0x9E in cp1250 but 0xBE in latin2, while Ú
// is 0xDA in both. The literals are split after such bytes because the "d" or "b" that follows
// would be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, CharacterSetTest,
    ::testing::Values(CharacterSetCase{"Utf8mb4AsIs", "utf8mb4", "Údržba kasa", "Údržba kasa"},
                      CharacterSetCase{"Utf8mb3AsIs", "utf8mb3", "Údržba kasa", "Údržba kasa"},
                      CharacterSetCase{"Utf8AsIs", "utf8", "Údržba kasa", "Údržba kasa"},
                      CharacterSetCase{"AsciiStatement", "cp1250", "DELETE FROM kuchyne\r\n",
                                       "DELETE FROM kuchyne\r\n"},
                      CharacterSetCase{"Cp1250", "cp1250", "Údržba kasa",
                                       "\xDA"
                                       "dr\x9E"
                                       "ba kasa"},
                      CharacterSetCase{"Latin2", "latin2", "Údržba",
                                       "\xDA"
                                       "dr\xBE"
                                       "ba"},
                      // The server's latin1 is Windows-1252, which has the euro sign and the Z with caron.
                      CharacterSetCase{"Latin1IsWindows1252", "latin1", "€ Žár", "\x80 \x8E\xE1r"},
                      CharacterSetCase{"UnknownSetAsIs", "nosuchset", "Údržba", "Údržba"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CharacterSetLossTest, UnconvertibleCharactersBecomeMarks) {
    // The three bytes E6 97 A5 are one character, so a single "?" replaces them.
    EXPECT_EQ(toCharacterSet("a\xE6\x97\xA5z", "cp1250"), "a?z");
    // Byte 0x98 has no character in cp1250 and becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(fromCharacterSet("a\x98z", "cp1250"), "a\xEF\xBF\xBDz");
}

} // namespace
} // namespace vycisti
