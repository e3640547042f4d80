#pragma once

#include <string>

namespace vycisti {

// "1 second", "3 seconds": a duration as the program's messages write it.
inline std::string secondsText(long long seconds) {
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

} // namespace vycisti
