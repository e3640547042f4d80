#pragma once

namespace vycisti {

struct CommandLine {
    enum class Request { Run, Help, Version };
    Request request = Request::Run;
    // At least one argument is not empty: one unattended cleanup, then the program ends.
    bool batch = false;
};

// Only whether an argument is given matters, not what it says, with one exception: "--help",
// "-h" or "--version" as the only non-empty argument asks for that and touches nothing, so
// that trying them never deletes data.
CommandLine parseCommandLine(int argc, const char* const* argv);

} // namespace vycisti
