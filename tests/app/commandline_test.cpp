#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commandline.h"

namespace vycisti {
namespace {

// The parsed line in a few words, so that each case states all of it.
std::string describe(const CommandLine& line) {
    static const char* const requests[] = {"run", "help", "version", "usage"};
    std::string text = requests[static_cast<int>(line.request)];
    if (line.batch)
        text += " batch";
    if (line.noWindow)
        text += " no-window";
    if (line.dryRun)
        text += " dry-run";
    if (line.verbose)
        text += " verbose";
    if (line.timeoutSeconds)
        text += " timeout=" + std::to_string(*line.timeoutSeconds);
    return text;
}

struct CommandLineCase {
    const char* name;
    std::vector<const char*> args; // after the program name
    const char* expected;
};

void PrintTo(const CommandLineCase& c, std::ostream* out) {
    *out << c.name;
}

class CommandLineRules : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineRules, SelectTheMode) {
    std::vector<const char*> argv{"vycisti"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(describe(line), GetParam().expected);
    EXPECT_EQ(line.request == CommandLine::Request::Usage, !line.problem.empty()) << line.problem;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineRules,
    testing::Values(CommandLineCase{"None", {}, "run"}, CommandLineCase{"OneWord", {"x"}, "run batch"},
                    CommandLineCase{"SlashWord", {"/auto"}, "run batch"},
                    CommandLineCase{"Several", {"a", "b", "c"}, "run batch"},
                    CommandLineCase{"EmptyOnly", {""}, "run"},
                    CommandLineCase{"EmptyThenOne", {"", "x"}, "run batch"},
                    CommandLineCase{"Blank", {" "}, "run batch"}, CommandLineCase{"Help", {"--help"}, "help"},
                    CommandLineCase{"ShortHelp", {"-h"}, "help"},
                    CommandLineCase{"Version", {"--version"}, "version"},
                    CommandLineCase{"HelpBesideEmpty", {"", "--help"}, "help"},
                    CommandLineCase{"HelpWithMore", {"--dry-run", "x", "--help"}, "help dry-run"},
                    CommandLineCase{"HelpAndVersion", {"--help", "--version"}, "help"},
                    CommandLineCase{"AllOptions",
                                    {"--no-window", "--dry-run", "-v", "--timeout=90", "run"},
                                    "run batch no-window dry-run verbose timeout=90"},
                    CommandLineCase{"OptionAloneSelectsTheRun", {"--verbose"}, "run batch verbose"},
                    CommandLineCase{"LastTimeoutWins", {"--timeout=5", "--timeout=7"}, "run batch timeout=7"},
                    CommandLineCase{"LongestTimeout", {"--timeout=604800"}, "run batch timeout=604800"},
                    // Usage errors, whatever else is given: nothing may run on a misspelt option.
                    CommandLineCase{"UnknownShort", {"-n"}, "usage batch"},
                    CommandLineCase{"UnknownCapital", {"-V"}, "usage batch"},
                    CommandLineCase{"QtStyleDisplay", {"-display", ":99"}, "usage batch"},
                    CommandLineCase{"UnknownBesideHelp", {"--help", "--nosuch"}, "usage batch"},
                    CommandLineCase{"DoubleDash", {"--"}, "usage batch"},
                    CommandLineCase{"TimeoutWithoutValue", {"--timeout"}, "usage batch"},
                    CommandLineCase{"TimeoutSeparateValue", {"--timeout", "5"}, "usage batch"},
                    CommandLineCase{"TimeoutZero", {"--timeout=0"}, "usage batch"},
                    CommandLineCase{"TimeoutNegative", {"--timeout=-3"}, "usage batch"},
                    CommandLineCase{"TimeoutPlus", {"--timeout=+3"}, "usage batch"},
                    CommandLineCase{"TimeoutUnit", {"--timeout=5s"}, "usage batch"},
                    CommandLineCase{"TimeoutTooLong", {"--timeout=604801"}, "usage batch"},
                    CommandLineCase{"TimeoutHuge", {"--timeout=99999999999"}, "usage batch"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti
