/*
 * Checks how values come out of a settings file, by writing exact bytes into a fresh temporary
 * folder and reading them back. ProfileFile is asked for a section and key and answers with the
 * text or nothing; FormStorage works on a chosen section, puts a default in place of nothing and
 * parses numbers. One table covers the syntax of lines, quotes and encodings, another the forms of
 * integers, and the single tests cover length limits, missing files, fixtures and defaults. Tests
 * of FormStorage choose the section with setIniSection before they read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "settings/formstorage.h"
#include "settings/profilefile.h"
#include "tests/settings/testfiles.h"

namespace vycisti {
namespace {

using test::PrintTo;

struct ReadCase {
    const char* name;
    std::string content;
    const char* section;
    const char* key;
    // Nothing and an empty string are different answers: the key is absent, or present without a
    // value.
    std::optional<std::string> expected;
};

class ProfileRead : public testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, FindsTheValue) {
    test::TempFolder folder;
    test::writeBytes(folder / "vycisti.INI", GetParam().content);
    EXPECT_EQ(ProfileFile(folder / "vycisti.INI").readString(GetParam().section, GetParam().key),
              GetParam().expected);
}

// The first match wins, for sections as for keys. Only one matching pair of quotes goes, so ""x""
// gives "x", and blanks inside the pair stay. The Windows-1250 text is split into pieces because a
// hexadecimal escape takes in every hex digit after it: \xDA followed directly by d would be read
// as one longer escape.
INSTANTIATE_TEST_SUITE_P(
    Syntax, ProfileRead,
    testing::Values(
        ReadCase{"Plain", "[MySql]\nIP=10.0.0.5\n", "MySql", "IP", "10.0.0.5"},
        ReadCase{"LetterCase", "[MYSQL]\nip=10.0.0.5\n", "MySql", "IP", "10.0.0.5"},
        ReadCase{"BlanksAround", "  [ MySql ]  \n \t User \t=  kasa na baru \t\n", "MySql", "User",
                 "kasa na baru"},
        ReadCase{"EmptyValueIsPresent", "[MySql]\nIP=\n", "MySql", "IP", ""},
        ReadCase{"BlankValueIsPresent", "[MySql]\nIP =   \n", "MySql", "IP", ""},
        ReadCase{"KeyWithoutEqualsIsEmpty", "[MySql]\nIP\n", "MySql", "IP", ""},
        ReadCase{"AbsentKey", "[MySql]\nUser=kasa\n", "MySql", "IP", std::nullopt},
        ReadCase{"AbsentSection", "[TForm1]\nIP=x\n", "MySql", "IP", std::nullopt},
        ReadCase{"KeyOfAnotherSection", "[MySql]\nUser=kasa\n[TForm1]\nIP=x\n", "MySql", "IP", std::nullopt},
        ReadCase{"KeyBeforeAnySection", "IP=x\n[MySql]\n", "MySql", "IP", std::nullopt},
        ReadCase{"EqualsInValue", "[MySql]\nPassword=a=b\n", "MySql", "Password", "a=b"},
        ReadCase{"SemicolonInValue", "[MySql]\nIP=host ;note\n", "MySql", "IP", "host ;note"},
        ReadCase{"CommentLinesSkipped", "; [MySql]\n[MySql]\n  ; IP=commented\n\n\nIP=real\n", "MySql", "IP",
                 "real"},
        ReadCase{"CrLf", "[MySql]\r\nIP=host\r\nUser=kasa\r\n", "MySql", "IP", "host"},
        ReadCase{"NoFinalLineBreak", "[MySql]\nIP=host", "MySql", "IP", "host"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[MySql]\nIP=host\n", "MySql", "IP", "host"},
        ReadCase{"FirstSectionWins", "[MySql]\nIP=first\n[MySql]\nIP=second\n", "MySql", "IP", "first"},
        ReadCase{"FirstKeyWins", "[MySql]\nIP=first\nip=second\n", "MySql", "IP", "first"},
        ReadCase{"DoubleQuotesRemoved", "[S]\nK=\" spaced \"\n", "S", "K", " spaced "},
        ReadCase{"ApostrophesRemoved", "[S]\nK='x'\n", "S", "K", "x"},
        ReadCase{"OnlyOnePairRemoved", "[S]\nK=\"\"x\"\"\n", "S", "K", "\"x\""},
        ReadCase{"MixedQuotesKept", "[S]\nK=\"x'\n", "S", "K", "\"x'"},
        ReadCase{"InnerQuotesKept", "[S]\nK=it's\n", "S", "K", "it's"},
        ReadCase{"LoneQuoteKept", "[S]\nK=\"\n", "S", "K", "\""},
        ReadCase{"EmptyQuotes", "[S]\nK=''\n", "S", "K", ""},
        ReadCase{"Utf8Letters", "[S]\nK=Údržba kasa\n", "S", "K", "Údržba kasa"},
        ReadCase{"Windows1250Letters",
                 "[S]\nK=\xDA"
                 "dr\x9E"
                 "ba kasa\n",
                 "S", "K", "Údržba kasa"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The limit counts characters, not bytes: ž takes two bytes in UTF-8, so the 2047 kept ones fill
// 4094 bytes.
TEST(ProfileReadLimits, CutsValuesTo2047Characters) {
    test::TempFolder folder;
    const auto file = folder / "vycisti.INI";
    const auto valueOf = [](std::string content) { return "[S]\nK=" + content + "\n"; };
    std::string repeated;
    for (int i = 0; i < 3000; ++i)
        repeated += "ž";
    std::string cut;
    for (int i = 0; i < 2047; ++i)
        cut += "ž";

    test::writeBytes(file, valueOf(repeated));
    EXPECT_EQ(ProfileFile(file).readString("S", "K"), cut);
    // The quotes go before the cut. Cutting first would keep the opening quote and 2046 letters,
    // and lose the closing quote that makes the pair.
    test::writeBytes(file, valueOf("\"" + repeated + "\""));
    EXPECT_EQ(ProfileFile(file).readString("S", "K"), cut);
    // A value of exactly the limit comes back whole.
    test::writeBytes(file, valueOf(cut));
    EXPECT_EQ(ProfileFile(file).readString("S", "K"), cut);
}

// A file that is not there holds no values; a folder where the file should be is no file
// without values, and is not taken for one.
TEST(ProfileReadLimits, MissingFileOrFolderGivesNothingAFolderInItsPlaceFails) {
    test::TempFolder folder;
    EXPECT_EQ(ProfileFile(folder / "vycisti.INI").readString("MySql", "IP"), std::nullopt);
    // Here the parent folder is missing too, and that also counts as no file, not as a failed
    // read.
    EXPECT_EQ(ProfileFile(folder / "missing" / "vycisti.INI").readString("MySql", "IP"), std::nullopt);
    EXPECT_THROW(ProfileFile(folder.path()).readString("MySql", "IP"), SettingsReadError);
}

TEST(ProfileReadLimits, EveryReadSeesTheFileAsItIsNow) {
    test::TempFolder folder;
    const auto file = folder / "vycisti.INI";
    // Made before the file exists and used for both reads, so the second read can pass only if the
    // object does not answer from what it read first.
    const ProfileFile profile(file);
    test::writeBytes(file, "[MySql]\nIP=first\n");
    EXPECT_EQ(profile.readString("MySql", "IP"), "first");
    test::writeBytes(file, "[MySql]\nIP=edited by hand\n");
    EXPECT_EQ(profile.readString("MySql", "IP"), "edited by hand");
}

TEST(ProfileReadFiles, Windows1250FileFromACzechInstallation) {
    test::TempFolder folder;
    test::writeBytes(folder / "vycisti.INI", test::fixture("czech-windows.ini"));
    FormStorage storage(folder / "vycisti.INI");
    storage.setIniSection("MySql");
    EXPECT_EQ(storage.ReadString("IP", "localhost"), "192.168.1.10");
    EXPECT_EQ(storage.ReadString("Password", ""), "Heslo-řízek");
    EXPECT_EQ(storage.ReadString("User", "root"), "pokladna");
    EXPECT_EQ(storage.ReadInteger("Port", 3306), 3306);
    // An empty section name does not select a nameless section: it selects TForm1.
    storage.setIniSection("");
    EXPECT_EQ(storage.iniSection(), "TForm1");
    EXPECT_EQ(storage.ReadString("Edit1_Text", "21"), "30");
}

TEST(ProfileReadFiles, HandWrittenFile) {
    test::TempFolder folder;
    test::writeBytes(folder / "vycisti.INI", test::fixture("handwritten.ini"));
    FormStorage storage(folder / "vycisti.INI");
    storage.setIniSection("MySql");
    EXPECT_EQ(storage.ReadString("IP", "localhost"), "10.0.0.5");
    // Outer blanks survive a read only inside quotes, as BlanksAround and DoubleQuotesRemoved show
    // above.
    EXPECT_EQ(storage.ReadString("Password", ""), "  tajné heslo  ");
    // The expected number differs from the default, so it proves that Port was found and parsed.
    EXPECT_EQ(storage.ReadInteger("Port", 3306), 3307);
    EXPECT_EQ(storage.ReadString("Database", "prodej"), "prodej");
    storage.setIniSection("");
    EXPECT_EQ(storage.ReadString("Edit1_Text", "21"), "14");
    EXPECT_EQ(storage.ReadString("Custom", ""), "kept");
}

// With no file at all, every read must hand back exactly the default it was given, the empty
// password included.
TEST(FormStorageRead, DefaultsWithoutAFile) {
    test::TempFolder folder;
    FormStorage storage(folder / "vycisti.INI");
    storage.setIniSection("MySql");
    EXPECT_EQ(storage.ReadString("IP", "localhost"), "localhost");
    EXPECT_EQ(storage.ReadString("Password", ""), "");
    EXPECT_EQ(storage.ReadString("User", "root"), "root");
    EXPECT_EQ(storage.ReadInteger("Port", 3306), 3306);
    EXPECT_EQ(storage.ReadString("Database", "prodej"), "prodej");
}

// For text only an absent key gives the default. ReadInteger differs: its Empty row below gives
// 3306, since an empty text is no number.
TEST(FormStorageRead, PresentEmptyTextIsNotTheDefault) {
    test::TempFolder folder;
    test::writeBytes(folder / "vycisti.INI", "[MySql]\nIP=\nPassword=\n");
    FormStorage storage(folder / "vycisti.INI");
    storage.setIniSection("MySql");
    EXPECT_EQ(storage.ReadString("IP", "localhost"), "");
    EXPECT_EQ(storage.ReadString("Password", ""), "");
}

struct IntegerCase {
    const char* name;
    std::optional<std::string> text; // nothing: no such key
    std::int32_t expected;
};

class ReadIntegerRules : public testing::TestWithParam<IntegerCase> {};

TEST_P(ReadIntegerRules, GivesTheNumberOrTheDefault) {
    test::TempFolder folder;
    // An absent text leaves the section header alone, while an empty one writes Port= with nothing
    // after it; both must end in the default, by different ways.
    test::writeBytes(folder / "vycisti.INI",
                     GetParam().text ? "[MySql]\nPort=" + *GetParam().text + "\n" : "[MySql]\n");
    FormStorage storage(folder / "vycisti.INI");
    storage.setIniSection("MySql");
    EXPECT_EQ(storage.ReadInteger("Port", 3306), GetParam().expected);
}

// Decimals must fit in 32 signed bits: 2147483647 is read, 2147483648 gives the default.
// Hexadecimal digits are taken as a bit pattern instead, so $FFFFFFFF is -1 and 0x80000000 is
// INT32_MIN; nine digits are refused, even in 0x000000010, which is only 16. A sign may precede
// the prefix, so -$10 is -16. A blank before the digits inside quotes is accepted, one after them
// is not.
INSTANTIATE_TEST_SUITE_P(
    Ports, ReadIntegerRules,
    testing::Values(IntegerCase{"Decimal", "3307", 3307}, IntegerCase{"LeadingZeros", "0003307", 3307},
                    IntegerCase{"Signed", "-5", -5}, IntegerCase{"Plus", "+7", 7},
                    IntegerCase{"BlanksAround", "  3307  ", 3307}, IntegerCase{"Quoted", "\"3307\"", 3307},
                    IntegerCase{"QuotedBlankBefore", "\" 3307\"", 3307},
                    IntegerCase{"QuotedBlankAfter", "\"3307 \"", 3306}, IntegerCase{"ZeroX", "0xCEB", 3307},
                    IntegerCase{"ZeroUpperX", "0XceB", 3307}, IntegerCase{"Dollar", "$CEB", 3307},
                    IntegerCase{"LetterX", "xceb", 3307}, IntegerCase{"NegatedHex", "-$10", -16},
                    IntegerCase{"EightHexDigits", "$FFFFFFFF", -1},
                    IntegerCase{"HexPattern", "0x80000000", INT32_MIN},
                    IntegerCase{"NineHexDigits", "0x000000010", 3306},
                    IntegerCase{"LargestDecimal", "2147483647", INT32_MAX},
                    IntegerCase{"SmallestDecimal", "-2147483648", INT32_MIN},
                    IntegerCase{"DecimalTooLarge", "2147483648", 3306}, IntegerCase{"Letters", "mysql", 3306},
                    IntegerCase{"DecimalPoint", "3306.5", 3306}, IntegerCase{"TrailingUnit", "3307tcp", 3306},
                    IntegerCase{"InnerBlank", "33 07", 3306}, IntegerCase{"Exponent", "3e3", 3306},
                    IntegerCase{"PrefixOnly", "0x", 3306}, IntegerCase{"SignOnly", "-", 3306},
                    IntegerCase{"Empty", "", 3306}, IntegerCase{"Absent", std::nullopt, 3306}),
    [](const testing::TestParamInfo<IntegerCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti
