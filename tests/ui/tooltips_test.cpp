// What the window's tooltips say: the day count as typed, and the rows a run deleted.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "ui/tooltips.h"

namespace vycisti {
namespace {

using namespace std::chrono;

// Checks two functions that turn a value into Czech tooltip text, each against a table of inputs
// and exact results. One takes the typed day count with a local time, the other a number of
// deleted rows. The current date is passed in, so results do not depend on the machine's clock. A
// row's name becomes the test's suffix and must be unique within its table.
struct DayCountRow {
    const char* name;
    const char* text;
    year_month_day today;
    const char* toolTip;
};

void PrintTo(const DayCountRow& row, std::ostream* out) {
    *out << row.name;
}

class DayCountToolTip : public testing::TestWithParam<DayCountRow> {};

TEST_P(DayCountToolTip, TellsTheFirstDayKeptOrWhyTheCountIsRefused) {
    const DayCountRow& row = GetParam();
    // Late in the evening: the time of day plays no part.
    EXPECT_EQ(dayCountToolTip(row.text, LocalDateTime{row.today, hours{23} + minutes{59}}), row.toolTip);
}

// The first day kept is today minus the count: 15 December less 21 days is 24 November. With -1 it
// falls on 16 December, after today, so today's records go too. "$15" is hexadecimal for 21 and
// gives the same date as Default. -3000000 parses as an integer but lands some 8200 years ahead,
// past 9999, so it gets a different refusal from "21d".
INSTANTIATE_TEST_SUITE_P(
    Counts, DayCountToolTip,
    testing::Values(
        DayCountRow{"Default", "21", 2026y / December / 15, "Ponechá záznamy od 24. 11. 2026"},
        DayCountRow{"Zero", "0", 2026y / December / 15, "Ponechá záznamy od 15. 12. 2026"},
        DayCountRow{"MinusOne", "-1", 2026y / December / 15,
                    "Ponechá záznamy od 16. 12. 2026, smaže i dnešní záznamy"},
        DayCountRow{"HexadecimalWithBlanks", " $15 ", 2026y / December / 15,
                    "Ponechá záznamy od 24. 11. 2026"},
        DayCountRow{"AcrossTheYear", "1", 2027y / January / 1, "Ponechá záznamy od 31. 12. 2026"},
        DayCountRow{"LeapDay", "1", 2028y / March / 1, "Ponechá záznamy od 29. 2. 2028"},
        DayCountRow{"Letters", "21d", 2026y / December / 15, "'21d' is not a valid integer value"},
        DayCountRow{"Empty", "", 2026y / December / 15, "'' is not a valid integer value"},
        DayCountRow{"BeyondTheCalendar", "-3000000", 2026y / December / 15,
                    "The day count -3000000 gives a cutoff date outside 0001-01-01 to 9999-12-31"}),
    [](const testing::TestParamInfo<DayCountRow>& info) { return std::string(info.param.name); });

// The count is 64 bits wide and unsigned, which lets the table reach the largest value of the
// type.
struct RowsRow {
    const char* name;
    std::uint64_t rows;
    const char* toolTip;
};

void PrintTo(const RowsRow& row, std::ostream* out) {
    *out << row.name;
}

class DeletedRowsToolTip : public testing::TestWithParam<RowsRow> {};

// The verb and the noun agree with the number; groups of digits are parted by a no-break
// space from five digits on.
TEST_P(DeletedRowsToolTip, SaysTheCountInCzech) {
    EXPECT_EQ(deletedRowsToolTip(GetParam().rows), GetParam().toolTip);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, DeletedRowsToolTip,
    testing::Values(RowsRow{"None", 0, "Smazáno 0 záznamů"}, RowsRow{"One", 1, "Smazán 1 záznam"},
                    RowsRow{"Two", 2, "Smazány 2 záznamy"}, RowsRow{"Four", 4, "Smazány 4 záznamy"},
                    RowsRow{"Five", 5, "Smazáno 5 záznamů"}, RowsRow{"TwentyOne", 21, "Smazáno 21 záznamů"},
                    RowsRow{"TwentyTwo", 22, "Smazáno 22 záznamů"},
                    RowsRow{"FourDigits", 1234, "Smazáno 1234 záznamů"},
                    RowsRow{"FiveDigits", 12345, "Smazáno 12\u00A0345 záznamů"},
                    RowsRow{"Million", 1000000, "Smazáno 1\u00A0000\u00A0000 záznamů"},
                    RowsRow{"Largest", std::numeric_limits<std::uint64_t>::max(),
                            "Smazáno 18\u00A0446\u00A0744\u00A0073\u00A0709\u00A0551\u00A0615 záznamů"}),
    [](const testing::TestParamInfo<RowsRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti
