#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

namespace vycisti {

class Clock;

// Exit statuses of the program.
inline constexpr int exitOk = 0;
inline constexpr int exitStartFailed = 1;
inline constexpr int exitRunFailed = 2;

// One quiet cleanup run without a window, with the day count the window would restore from
// the settings file.  Writes nothing to the settings file.  An error is written to err as
// "<title>: <message>"; returns exitOk or exitRunFailed.
int runUnattended(const std::filesystem::path& iniFile, const Clock& clock, const std::string& title,
                  std::ostream& err);

} // namespace vycisti
