#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

namespace vycisti {

class Cancellation;
class Clock;

// Exit statuses of the program.
inline constexpr int exitOk = 0;
inline constexpr int exitStartFailed = 1;
inline constexpr int exitRunFailed = 2;
inline constexpr int exitUsage = 64;

struct UnattendedOptions {
    // Count what would be deleted and print it; delete nothing.
    bool dryRun = false;
    // After a successful run, one line per table with the rows deleted.
    bool verbose = false;
    // Watched by the connection: a signal or the run's time limit stops it.
    const Cancellation* cancellation = nullptr;
    // How the run was started, for its event in the system's log (not written for --dry-run).
    std::string started;
};

// One quiet cleanup run without a window, with the day count the window would restore from
// the settings file.  Writes nothing to the settings file.  A settings file that is missing is
// said on err and the defaults apply; one that is there but cannot be read fails the run
// before any connection.  An error is written to err as "<title>: <message>"; the lines of
// --verbose and --dry-run go to out.  Each line carries its priority where the stream is the
// journal.  Returns exitOk or exitRunFailed.
int runUnattended(const std::filesystem::path& iniFile, const Clock& clock, const std::string& title,
                  std::ostream& err, const UnattendedOptions& options = {}, std::ostream* out = nullptr);

} // namespace vycisti
