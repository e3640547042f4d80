/*
 * Steps back whole calendar days and writes the result as text, refusing input and results outside
 * the supported range with one shared error.
 */
#include "cleanup/cutoffdate.h"

#include <cstdio>

namespace vycisti {

std::string cutoffDate(const LocalDateTime& now, std::int32_t dayCount) {
    using namespace std::chrono;

    const auto outOfRange = [dayCount] {
        return DateRangeError("The day count " + std::to_string(dayCount) +
                              " gives a cutoff date outside 0001-01-01 to 9999-12-31");
    };
    // Checked before subtracting: an invalid date has no meaningful day number to count from.
    if (dayCount > maxDayCount || dayCount < -maxDayCount || !now.date.ok())
        throw outOfRange();

    // Whole days only: the time of day and any daylight-saving change play no part.
    const year_month_day cutoff{local_days{now.date} - days{dayCount}};
    // A negative count moves forward, so both ends need the check.
    if (cutoff.year() < year{1} || cutoff.year() > year{9999})
        throw outOfRange();

    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(cutoff.year()),
                  static_cast<unsigned>(cutoff.month()), static_cast<unsigned>(cutoff.day()));
    return text;
}

} // namespace vycisti
