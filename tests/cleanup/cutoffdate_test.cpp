/*
 * Checks the calculation of the cutoff date from a local time and a day count, without a clock or
 * a database. One table of cases pairs inputs with the expected date as text, the other holds day
 * counts whose result falls outside the years 1 to 9999 and must raise an error. Both work from
 * fixed times, so the results do not depend on the day of the test.
 */
#include <gtest/gtest.h>

#include "cleanup/cutoffdate.h"

namespace vycisti {
namespace {

using namespace std::chrono;

// The time of day has a default because it must not affect the result; the cases at midnight and
// at the last millisecond check just that.
LocalDateTime at(int y, unsigned m, unsigned d, milliseconds timeOfDay = hours{10}) {
    return LocalDateTime{year{y} / m / d, timeOfDay};
}

struct CutoffCase {
    // Becomes part of the test's name, so it must be unique in its table and hold no spaces or
    // punctuation.
    const char* name;
    LocalDateTime now;
    std::int32_t dayCount;
    // Years are padded to four digits, as in 0109-06-03.
    const char* expected;
};

class Cutoff : public testing::TestWithParam<CutoffCase> {};

TEST_P(Cutoff, IsTheDateThatManyDaysBefore) {
    EXPECT_EQ(cutoffDate(GetParam().now, GetParam().dayCount), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, Cutoff,
    testing::Values(CutoffCase{"WorkedExample", at(2025, 12, 15), 21, "2025-11-24"},
                    CutoffCase{"LeapDay", at(2024, 3, 21), 21, "2024-02-29"},
                    CutoffCase{"YearChange", at(2026, 1, 10), 21, "2025-12-20"},
                    CutoffCase{"Midnight", at(2025, 12, 15, milliseconds{0}), 21, "2025-11-24"},
                    CutoffCase{"LastMillisecond",
                               at(2025, 12, 15, hours{23} + minutes{59} + seconds{59} + milliseconds{999}),
                               21, "2025-11-24"},
                    CutoffCase{"ZeroIsTheDateOfTheRun", at(2025, 12, 15), 0, "2025-12-15"},
                    CutoffCase{"MinusOneIsTomorrow", at(2025, 12, 31), -1, "2026-01-01"},
                    CutoffCase{"EarliestDate", at(2025, 12, 15), 739'599, "0001-01-01"},
                    CutoffCase{"LatestDate", at(2025, 12, 15), -2'912'459, "9999-12-31"},
                    CutoffCase{"FourDigitYear", at(2025, 12, 15), 700'000, "0109-06-03"}),
    [](const auto& info) { return std::string(info.param.name); });

struct OutOfRangeCase {
    const char* name;
    std::int32_t dayCount;
};

class CutoffOutOfRange : public testing::TestWithParam<OutOfRangeCase> {};

// The message must contain the count as it was given, with its minus sign.
TEST_P(CutoffOutOfRange, IsAnErrorNamingTheDayCount) {
    try {
        cutoffDate(at(2025, 12, 15), GetParam().dayCount);
        FAIL() << "accepted " << GetParam().dayCount;
    } catch (const DateRangeError& e) {
        EXPECT_NE(std::string(e.what()).find(std::to_string(GetParam().dayCount)), std::string::npos)
            << e.what();
    }
}

// The first two are one day past the limits accepted above. 89478486 days are 2147483664 hours,
// more than 32 bits hold, and the smallest integer has no positive counterpart, so neither may
// wrap round to a valid date.
INSTANTIATE_TEST_SUITE_P(Limits, CutoffOutOfRange,
                         testing::Values(OutOfRangeCase{"DayBeforeYearOne", 739'600},
                                         OutOfRangeCase{"AfterYear9999", -2'912'460},
                                         OutOfRangeCase{"AboveHourOffsetRange", 89'478'486},
                                         OutOfRangeCase{"BelowHourOffsetRange", -89'478'486},
                                         OutOfRangeCase{"LargestInteger", INT32_MAX},
                                         OutOfRangeCase{"SmallestInteger", INT32_MIN}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti
