#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commandline.h"

namespace vycisti {
namespace {

struct CommandLineCase {
    const char* name;
    std::vector<const char*> args; // after the program name
    CommandLine::Request request;
    bool batch;
};

class CommandLineRules : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineRules, SelectTheMode) {
    std::vector<const char*> argv{"vycisti"};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.request, GetParam().request);
    EXPECT_EQ(line.batch, GetParam().batch);
}

using R = CommandLine::Request;
INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineRules,
                         testing::Values(CommandLineCase{"None", {}, R::Run, false},
                                         CommandLineCase{"OneLetter", {"x"}, R::Run, true},
                                         CommandLineCase{"Several", {"a", "b", "c"}, R::Run, true},
                                         CommandLineCase{"EmptyOnly", {""}, R::Run, false},
                                         CommandLineCase{"EmptyThenOne", {"", "x"}, R::Run, true},
                                         CommandLineCase{"Blank", {" "}, R::Run, true},
                                         CommandLineCase{"Help", {"--help"}, R::Help, false},
                                         CommandLineCase{"ShortHelp", {"-h"}, R::Help, false},
                                         CommandLineCase{"Version", {"--version"}, R::Version, false},
                                         CommandLineCase{"HelpBesideEmpty", {"", "--help"}, R::Help, false},
                                         CommandLineCase{"HelpWithMore", {"--help", "x"}, R::Run, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti
