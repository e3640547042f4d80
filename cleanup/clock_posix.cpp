/*
 * Takes date and time of day from a single clock reading, so midnight cannot fall between the two.
 */
#include "cleanup/clock.h"

#include <ctime>

namespace vycisti {

LocalDateTime SystemClock::now() const {
    using namespace std::chrono;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);

    LocalDateTime reading;
    // tm_year counts from 1900 and tm_mon from 0.
    reading.date = year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday;
    reading.timeOfDay = hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec} +
                        milliseconds{ts.tv_nsec / 1'000'000};
    return reading;
}

} // namespace vycisti
