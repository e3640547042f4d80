#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "cleanup/clock.h"

namespace vycisti {

// A day count whose cutoff date cannot be worked out.
class DateRangeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest day count, either way, that the run accepts.
inline constexpr std::int32_t maxDayCount = 89'478'485;

// The local calendar date dayCount days before the date of now, as "yyyy-mm-dd".  Throws
// DateRangeError, naming the day count, when it is beyond maxDayCount either way or the date
// would fall outside 0001-01-01 to 9999-12-31.
std::string cutoffDate(const LocalDateTime& now, std::int32_t dayCount);

} // namespace vycisti
