#pragma once

#include <optional>
#include <string>

namespace vycisti {

struct CommandLine {
    enum class Request { Run, Help, Version, Usage };
    Request request = Request::Run;
    // An option or a word was given: one unattended cleanup, then the program ends.
    bool batch = false;
    // A word (an argument not starting with "-") was among them.
    bool word = false;
    // --no-window: headless even where a display exists.
    bool noWindow = false;
    // --dry-run: count what the run would delete; nothing deleted, nothing written.
    bool dryRun = false;
    // -v, --verbose: the rows deleted per table on stdout after a successful run.
    bool verbose = false;
    // --timeout=SECONDS: the bound of the whole run.
    std::optional<int> timeoutSeconds;
    // For Request::Usage: what is wrong.
    std::string problem;
};

// Arguments that begin with "-" are options; any other non-empty argument selects the
// unattended run, whatever it says.  Empty arguments count for nothing.  --help and --version
// touch nothing; an unknown or malformed option is a usage error, whatever else is given.
CommandLine parseCommandLine(int argc, const char* const* argv);

// How an unattended run was started, for its event: "started with --no-window --timeout=3600",
// "started with a word argument".
std::string startedText(const CommandLine& commandLine);

// The longest --timeout accepted: a week.
inline constexpr int maxTimeoutSeconds = 7 * 24 * 3600;

} // namespace vycisti
