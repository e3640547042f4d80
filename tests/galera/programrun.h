#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/programrun.h"

namespace vycisti::test {

// The built program as a scheduler runs it: a copy in a folder of its own with its settings
// file beside it (the program reads the file beside its real path, so a link would not do),
// no display, started from another working directory.
class ProgramRun {
public:
    ProgramRun();
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    using Keys = std::vector<std::pair<std::string, std::string>>;
    // The [MySql] section with the keys given, in that order, and the day count.
    void writeSettings(const Keys& mysql, const std::string& dayCount = "21");

    using Outcome = test::Outcome;
    void start(const std::vector<std::string>& args = {"--no-window", "--verbose"});
    bool running();
    // Waits at most `bound`; a program still running then is killed and reported as timed out.
    Outcome wait(std::chrono::seconds bound = std::chrono::seconds(120));
    Outcome run(const std::vector<std::string>& args = {"--no-window", "--verbose"},
                std::chrono::seconds bound = std::chrono::seconds(120)) {
        start(args);
        return wait(bound);
    }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_program;
    std::optional<ProgramProcess> m_process;
};

// How many times the run's verbose report says the statement of `table` was sent; -1 when the
// report has no line for it.
int reportedTries(const std::string& report, const std::string& table);
// The rows the verbose report says the statement of `table` deleted; -1 when it has none.
long long reportedRows(const std::string& report, const std::string& table);

} // namespace vycisti::test
