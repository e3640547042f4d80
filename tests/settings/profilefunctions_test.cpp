// The settings file read by the program and by Windows' own GetPrivateProfileStringW and
// GetPrivateProfileIntW (Wine's, in the tests): the same files through both.  Where they
// differ, the program keeps its own rule, and the row says why.

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "settings/formstorage.h"
#include "settings/profilefile.h"
#include "tests/settings/testfiles.h"
#include "text/windowstext.h"

namespace vycisti {
namespace {

using test::PrintTo;

struct TwoReadersCase {
    const char* name;
    std::string content;
    const char* key;
    // Nothing means the key is absent; an empty string means it is there without a value.
    std::optional<std::string> expected; // the program's value of [MySql] key
    const char* systemDiffers;           // why the system reads otherwise, or null where it agrees
};

class TwoReaders : public testing::TestWithParam<TwoReadersCase> {};

// UTF-16 little-endian with its byte-order mark, as Notepad saves "Unicode".
std::string utf16File(std::u16string_view text) {
    // The mark's two bytes come first, then each unit low byte first: U+0159 becomes 59 01.
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Passed to the system as the default, which it returns for a missing key. No row holds this text
// as a value, so getting it back means absent; an empty default would look the same as Password=
// with nothing after it.
constexpr wchar_t absentMarker[] = L"\x01absent";

// The system's value of the key in UTF-8, in the same form as the program's, so that the two
// compare directly.
std::optional<std::string> systemRead(const std::filesystem::path& file, const char* key) {
    // The size passed counts the terminator, so at most 2047 characters come back; LongValueCut
    // relies on this, with 3000 letters in and 2047 out of both readers.
    wchar_t buffer[2048];
    ::GetPrivateProfileStringW(L"MySql", wide(key).c_str(), absentMarker, buffer, 2048, file.c_str());
    if (std::wstring_view(buffer) == absentMarker)
        return std::nullopt;
    return utf8(buffer);
}

TEST_P(TwoReaders, ReadTheSameValueOrTheRowSaysWhy) {
    const TwoReadersCase& row = GetParam();
    test::TempFolder folder;
    const auto file = folder / "vycisti.INI";
    test::writeBytes(file, row.content);

    // Both readers open the same file and each is checked against the row by itself, so a failure
    // shows which of them changed.
    EXPECT_EQ(ProfileFile(file).readString("MySql", row.key), row.expected);
    const std::optional<std::string> system = systemRead(file, row.key);
    // A row that gives a reason must go on differing: if the system's answer ever matches, the
    // test fails and prints the reason that no longer holds.
    if (row.systemDiffers)
        EXPECT_NE(system, row.expected) << "the system now agrees: " << row.systemDiffers;
    else
        EXPECT_EQ(system, row.expected);
}

// In Windows1250 the bytes F8 9E are no valid UTF-8, so the program decodes them to ř and ž, which
// is C5 99 C5 BE in UTF-8. In Utf8WithoutMark the bytes C5 99 are valid and come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Files, TwoReaders,
    testing::Values(
        TwoReadersCase{"Plain", "[MySql]\r\nIP=10.0.0.5\r\n", "IP", "10.0.0.5", nullptr},
        TwoReadersCase{"LetterCase", "[MYSQL]\r\nip=10.0.0.5\r\n", "IP", "10.0.0.5", nullptr},
        TwoReadersCase{"BlanksAround", "[MySql]\r\n  User  =  kasa na baru  \r\n", "User", "kasa na baru",
                       nullptr},
        TwoReadersCase{"EmptyValueIsPresent", "[MySql]\r\nPassword=\r\n", "Password", "", nullptr},
        TwoReadersCase{"AbsentKey", "[MySql]\r\nUser=kasa\r\n", "IP", std::nullopt, nullptr},
        TwoReadersCase{"AbsentSection", "[TForm1]\r\nIP=x\r\n", "IP", std::nullopt, nullptr},
        TwoReadersCase{"KeyOfAnotherSection", "[MySql]\r\nUser=kasa\r\n[TForm1]\r\nIP=x\r\n", "IP",
                       std::nullopt, nullptr},
        TwoReadersCase{"EqualsInValue", "[MySql]\r\nPassword=a=b\r\n", "Password", "a=b", nullptr},
        TwoReadersCase{"DoubleQuotesRemoved", "[MySql]\r\nPassword=\" spaced \"\r\n", "Password", " spaced ",
                       nullptr},
        TwoReadersCase{"ApostrophesRemoved", "[MySql]\r\nPassword='x'\r\n", "Password", "x", nullptr},
        TwoReadersCase{"LineFeedsOnly", "[MySql]\nIP=host\nUser=kasa\n", "User", "kasa", nullptr},
        TwoReadersCase{"NoFinalLineBreak", "[MySql]\r\nIP=host", "IP", "host", nullptr},
        TwoReadersCase{"Utf16WithMark", utf16File(u"[MySql]\r\nUser=\u0159\r\n"), "User", "\xC5\x99",
                       nullptr},
        TwoReadersCase{"Windows1250", "[MySql]\r\nUser=\xF8\x9E\r\n", "User", "\xC5\x99\xC5\xBE",
                       "the system reads a file without a mark in its ANSI code page, which under Wine "
                       "follows the locale; the program reads any file that is not UTF-8 as "
                       "Windows-1250, the tills' code page"},
        TwoReadersCase{"Utf8WithoutMark", "[MySql]\r\nUser=\xC5\x99\r\n", "User", "\xC5\x99",
                       "the system reads a file without a mark in its ANSI code page; the program "
                       "takes valid UTF-8 as UTF-8"},
        TwoReadersCase{"LongValueCut", "[MySql]\r\nPassword=" + std::string(3000, 'p') + "\r\n", "Password",
                       std::string(2047, 'p'), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A text written after Port= and the number the program must read from it.
struct IntegerCase {
    const char* name;
    const char* value;
    int expected;
    const char* systemDiffers;
};

class TwoIntegerReaders : public testing::TestWithParam<IntegerCase> {};

TEST_P(TwoIntegerReaders, ReadTheSameNumberOrTheRowSaysWhy) {
    const IntegerCase& row = GetParam();
    test::TempFolder folder;
    const auto file = folder / "vycisti.INI";
    // The value goes in raw, so the Empty row gives the line Port= with the key present.
    test::writeBytes(file, std::string("[MySql]\r\nPort=") + row.value + "\r\n");

    FormStorage storage(file);
    storage.setIniSection("MySql");
    // The system gets the same default below, and no row has 3306 as its text, so a result of 3306
    // means that the text was refused.
    EXPECT_EQ(storage.ReadInteger("Port", 3306), row.expected);
    const int system = static_cast<int>(::GetPrivateProfileIntW(L"MySql", L"Port", 3306, file.c_str()));
    if (row.systemDiffers)
        EXPECT_NE(system, row.expected) << "the system now agrees: " << row.systemDiffers;
    else
        EXPECT_EQ(system, row.expected);
}

// 0x0CEB is 12*256 + 14*16 + 11 = 3307, so the hexadecimal rows cannot be mistaken for the
// default. For 3307tcp the system gives 3307 and the program 3306; for Letters it is 0 against
// 3306.
INSTANTIATE_TEST_SUITE_P(
    Numbers, TwoIntegerReaders,
    testing::Values(IntegerCase{"Decimal", "3307", 3307, nullptr},
                    IntegerCase{"Hexadecimal", "0x0CEB", 3307, nullptr},
                    IntegerCase{"DollarHexadecimal", "$CEB", 3307,
                                "GetPrivateProfileIntW knows no \"$\"; the program reads it as hexadecimal"},
                    IntegerCase{"TrailingUnit", "3307tcp", 3306,
                                "GetPrivateProfileIntW takes the leading digits; a value with anything "
                                "after its digits gives the default"},
                    IntegerCase{"Letters", "port", 3306,
                                "GetPrivateProfileIntW gives 0 for a value without digits; the program "
                                "gives the default"},
                    IntegerCase{"Empty", "", 3306, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti
