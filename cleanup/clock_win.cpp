/*
 * One GetLocalTime call fills both date and time of day, which therefore agree.
 */
#include "cleanup/clock.h"

#include <windows.h>

namespace vycisti {

LocalDateTime SystemClock::now() const {
    using namespace std::chrono;
    SYSTEMTIME local{};
    ::GetLocalTime(&local);

    LocalDateTime reading;
    // SYSTEMTIME holds the full year and months from 1: no offsets.
    reading.date = year{local.wYear} / static_cast<int>(local.wMonth) / static_cast<int>(local.wDay);
    reading.timeOfDay = hours{local.wHour} + minutes{local.wMinute} + seconds{local.wSecond} +
                        milliseconds{local.wMilliseconds};
    return reading;
}

} // namespace vycisti
