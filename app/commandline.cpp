#include "app/commandline.h"

#include <string_view>
#include <vector>

namespace vycisti {

CommandLine parseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string_view> given;
    for (int i = 1; i < argc; ++i)
        if (argv[i] && *argv[i])
            given.emplace_back(argv[i]);

    CommandLine line;
    if (given.size() == 1 && (given[0] == "--help" || given[0] == "-h"))
        line.request = CommandLine::Request::Help;
    else if (given.size() == 1 && given[0] == "--version")
        line.request = CommandLine::Request::Version;
    else
        line.batch = !given.empty();
    return line;
}

} // namespace vycisti
