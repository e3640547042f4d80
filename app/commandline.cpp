/*
 * Turns argv into a CommandLine in one pass from left to right: a non-empty argument marks the run
 * as unattended, and the first bad option ends the pass with a usage error. Help and version are
 * settled only after the loop, so a bad option behind them still wins. startedText goes the other
 * way and spells the parsed options out again for the event.
 */
#include "app/commandline.h"

#include <charconv>
#include <string_view>

namespace vycisti {

namespace {

// from_chars skips no blanks and stops at the first character that is no digit, so the end check
// refuses "90s"; a number too large for int comes back as an error. The empty check must stand
// before front().
std::optional<int> parseSeconds(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.front() == '-' || text.front() == '+' || error != std::errc() ||
        end != text.data() + text.size() || value < 1 || value > maxTimeoutSeconds)
        return std::nullopt;
    return value;
}

} // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] ? argv[i] : "";
        // Skipped before batch is set, so a lone "" still opens the window.
        if (arg.empty())
            continue;
        line.batch = true;
        if (arg.front() != '-') {
            line.word = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg == "--no-window") {
            line.noWindow = true;
        } else if (arg == "--dry-run") {
            line.dryRun = true;
        } else if (arg == "-v" || arg == "--verbose") {
            line.verbose = true;
        } else if (arg.starts_with("--timeout=")) {
            line.timeoutSeconds = parseSeconds(arg.substr(10));
            if (!line.timeoutSeconds) {
                line.request = CommandLine::Request::Usage;
                line.problem = "'" + std::string(arg) + "': SECONDS must be a whole number from 1 to " +
                               std::to_string(maxTimeoutSeconds);
                return line;
            }
        } else {
            line.request = CommandLine::Request::Usage;
            line.problem = arg == "--timeout" ? "'--timeout' needs a value: --timeout=SECONDS"
                                              : "unknown option '" + std::string(arg) + "'";
            return line;
        }
    }
    if (help)
        line.request = CommandLine::Request::Help;
    else if (version)
        line.request = CommandLine::Request::Version;
    // The loop set batch for these options too; it is taken back because no cleanup is to run.
    if (help || version)
        line.batch = false;
    return line;
}

std::string startedText(const CommandLine& commandLine) {
    std::string options;
    const auto add = [&options](const std::string& option) {
        options += (options.empty() ? "" : " ") + option;
    };
    if (commandLine.noWindow)
        add("--no-window");
    if (commandLine.dryRun)
        add("--dry-run");
    if (commandLine.verbose)
        add("--verbose");
    if (commandLine.timeoutSeconds)
        add("--timeout=" + std::to_string(*commandLine.timeoutSeconds));
    // Without an option only a word can have set batch, so this holds only for a line that had an
    // argument.
    if (options.empty())
        return "started with a word argument";
    return "started with " + options + (commandLine.word ? " and a word argument" : "");
}

} // namespace vycisti
