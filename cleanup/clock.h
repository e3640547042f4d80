#pragma once

#include <chrono>

namespace vycisti {

// A local wall-clock reading: the calendar date and the time of day.
struct LocalDateTime {
    std::chrono::year_month_day date;
    std::chrono::milliseconds timeOfDay{0};
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalDateTime now() const = 0;
};

// The machine's clock in its local time zone.
class SystemClock final : public Clock {
public:
    LocalDateTime now() const override;
};

} // namespace vycisti
