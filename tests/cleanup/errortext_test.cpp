/*
 * Pins down how errors and the program's name are worded for the user. One test derives a title
 * from an executable's path, one adds the closing full stop, one picks the message to show from a
 * chain of nested exceptions, and one builds the report that names an exception's class and
 * module. Three of them run over tables whose rows carry their own test name, so a new row needs a
 * name of letters and digits that is unique in its table. The nested chain is built by a helper,
 * since it can only come from real throws.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cleanup/daycount.h"
#include "cleanup/errortext.h"
#include "db/databaseerror.h"

namespace vycisti {
namespace {

struct TitleCase {
    const char* name;
    const char* path;
    const char* title;
};

class Title : public testing::TestWithParam<TitleCase> {};

TEST_P(Title, ComesFromTheExecutableName) {
    // The path as the system would report it: bytes on Linux, UTF-16 on Windows.
    const std::string_view bytes = GetParam().path;
    // Declared outside the try so that only the conversion is guarded and the comparison below can
    // still use the result.
    std::filesystem::path path;
    try {
        // Going through char8_t makes the library read the bytes as UTF-8 on Windows, where plain
        // char would be read in the system's code page. There the conversion to UTF-16 may throw
        // for rows such as NotUtf8; on Linux the bytes go in unchanged.
        path = std::filesystem::path(std::u8string(bytes.begin(), bytes.end()));
    } catch (const std::exception&) {
        // The skip also leaves the test body, so the expectation is not checked against an empty
        // path.
        GTEST_SKIP() << "a Windows file name is UTF-16: no name there holds bytes that are not UTF-8";
    }
    EXPECT_EQ(applicationTitle(path), GetParam().title);
}

// The title is the file name up to its first dot, with the first character kept and the rest in
// lower case: "my.tool.exe" gives "my", and ".hidden" gives an empty title. A sigma at the end of
// a word takes its final form, so three capitals become one capital, one inner and one final
// sigma. The literal with "\xE9" is split before "B" because a hex escape takes in every hex digit
// that follows it.
INSTANTIATE_TEST_SUITE_P(Names, Title,
                         testing::Values(TitleCase{"UpperCaseWithExtension", "/opt/kasa/VYCISTI.EXE",
                                                   "Vycisti"},
                                         TitleCase{"SeveralDots", "/usr/bin/my.tool.exe", "my"},
                                         TitleCase{"NoExtension", "/work/build/vycisti", "vycisti"},
                                         TitleCase{"FirstCharacterKeepsItsCase", "Kasa.Tool", "Kasa"},
                                         TitleCase{"MixedCase", "/x/MyCleaner", "Mycleaner"},
                                         TitleCase{"CzechLetters", "/x/ÚDRŽBA.EXE", "Údržba"},
                                         TitleCase{"CzechCaronsAndRing", "/x/ŘEŠIČŮŤĎŇĚ", "Řešičůťďňě"},
                                         TitleCase{"Cyrillic", "/x/ВЫЧИСТИ", "Вычисти"},
                                         TitleCase{"GreekFinalSigma", "/x/ΚΑΘΑΡΙΣΜΟΣ.bin", "Καθαρισμος"},
                                         TitleCase{"GreekSigmaInsideAWord", "/x/ΣΣΣ", "Σσς"},
                                         TitleCase{"LatinBeyondCzech", "/x/ÆØÅŁŐ", "Æøåłő"},
                                         TitleCase{"FirstCharacterNotALetter", "/x/2ВЫЧИСТИ", "2вычисти"},
                                         // A file name is bytes: what is not UTF-8 stays as it is.
                                         TitleCase{"NotUtf8",
                                                   "/x/A\xC1\xFF\xE9"
                                                   "B",
                                                   "A\xC1\xFF\xE9"
                                                   "b"},
                                         TitleCase{"CutSequenceAtTheEnd", "/x/AB\xD0", "Ab\xD0"},
                                         TitleCase{"DotFirst", "/x/.hidden", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PeriodCase {
    const char* name;
    const char* message;
    const char* shown;
};

class Period : public testing::TestWithParam<PeriodCase> {};

TEST_P(Period, IsAddedAfterCharactersAboveTheDot) {
    EXPECT_EQ(withPeriod(GetParam().message), GetParam().shown);
}

// The last character decides: a full stop is added when its code is above that of "." (0x2E). "!"
// (0x21), ")" (0x29) and the blank (0x20) lie below and end the text as they are, while "7"
// (0x37), ":" (0x3A) and "?" (0x3F) lie above, hence "why?.". An empty message stays empty.
INSTANTIATE_TEST_SUITE_P(
    Endings, Period,
    testing::Values(PeriodCase{"Dot", "Done.", "Done."}, PeriodCase{"Exclamation", "Stop!", "Stop!"},
                    PeriodCase{"Parenthesis", "error (2003)", "error (2003)"},
                    PeriodCase{"Blank", "error ", "error "}, PeriodCase{"Letter", "error", "error."},
                    PeriodCase{"Digit", "code 7", "code 7."}, PeriodCase{"Question", "why?", "why?."},
                    PeriodCase{"Colon", "reason:", "reason:."},
                    PeriodCase{"Apostrophe", "'21d' is not a valid integer value",
                               "'21d' is not a valid integer value."},
                    PeriodCase{"NonAsciiLetter", "uvolněno", "uvolněno."}, PeriodCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds a two-level chain by really throwing, and hands it over as a pointer that keeps both
// exceptions alive after the handlers are left.
std::exception_ptr nested(const std::string& outer, const std::string& inner) {
    try {
        try {
            throw std::runtime_error(inner);
        } catch (...) {
            // Has to run inside the handler: it stores the exception being handled there, here the
            // inner one, in the new exception it throws.
            std::throw_with_nested(std::runtime_error(outer));
        }
    } catch (...) {
        return std::current_exception();
    }
}

// The deepest message wins, and an empty one falls back to the level above. The chosen text then
// gets its full stop by the same look as in the endings table, so "inner" is shown as "inner.".
TEST(DisplayMessage, ShowsTheInnermostNonEmptyMessage) {
    EXPECT_EQ(displayMessage(nested("outer", "inner")), "inner.");
    EXPECT_EQ(displayMessage(nested("outer", "")), "outer.");
    EXPECT_EQ(displayMessage(std::make_exception_ptr(DatabaseError("SQL Error: gone", 2006))),
              "SQL Error: gone.");
    EXPECT_EQ(displayMessage(std::make_exception_ptr(ConvertError("'x' is not a valid integer value"))),
              "'x' is not a valid integer value.");
    // No value at all, as distinct from an empty text: this exception has nothing to display.
    EXPECT_EQ(displayMessage(std::make_exception_ptr(SilentAbort())), std::nullopt);
}

struct LastChanceCase {
    const char* name;
    // An exception_ptr lets one table hold unrelated types, even a thrown int.
    std::exception_ptr error;
    const char* expected;
};

class LastChance : public testing::TestWithParam<LastChanceCase> {};

// A plainer rule than the error display's: only a final "." is left alone.
TEST_P(LastChance, NamesTheClassTheModuleAndTheMessage) {
    EXPECT_EQ(lastChanceMessage(GetParam().error, "vycisti-window.so"), GetParam().expected);
}

// The first line gives the class with its namespace, the module passed in and an address of zeros;
// the second gives the message. "Style broken!" gains a full stop here although withPeriod would
// leave it, and an empty message becomes a lone ".". An int has no message to read, so it is
// reported like an empty one under its type name.
INSTANTIATE_TEST_SUITE_P(
    Errors, LastChance,
    testing::Values(
        LastChanceCase{"Letter", std::make_exception_ptr(std::runtime_error("Style broken")),
                       "Exception std::runtime_error in module vycisti-window.so at 0000000000000000.\n"
                       "Style broken.\n"},
        LastChanceCase{"Period", std::make_exception_ptr(DatabaseError("Style broken.")),
                       "Exception vycisti::DatabaseError in module vycisti-window.so at 0000000000000000.\n"
                       "Style broken.\n"},
        LastChanceCase{"Exclamation", std::make_exception_ptr(ConvertError("Style broken!")),
                       "Exception vycisti::ConvertError in module vycisti-window.so at 0000000000000000.\n"
                       "Style broken!.\n"},
        LastChanceCase{"Empty", std::make_exception_ptr(std::runtime_error("")),
                       "Exception std::runtime_error in module vycisti-window.so at 0000000000000000.\n.\n"},
        LastChanceCase{"NotAnException", std::make_exception_ptr(42),
                       "Exception int in module vycisti-window.so at 0000000000000000.\n.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti
