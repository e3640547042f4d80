/*
 * Gives each run of the built program a temporary folder holding a copy of the executable and the
 * settings file written for it, then reads figures back from its report. A test writes the
 * settings, starts the program and waits for its outcome. The folder lasts as long as the object,
 * so one object can be started again with the same settings once its process has ended.
 */
#include "tests/galera/programrun.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace vycisti::test {

namespace fs = std::filesystem;

ProgramRun::ProgramRun() {
    std::string pattern = (fs::temp_directory_path() / "vycisti-run-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so afterwards the pattern holds the real
    // folder name.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create " + pattern + ": " + std::strerror(errno));
    m_folder = pattern;
    m_program = m_folder / "vycisti";
    fs::copy_file(VYCISTI_PROGRAM, m_program);
}

ProgramRun::~ProgramRun() {
    // The process object goes before the folder its executable lies in. Errors of the removal are
    // dropped, since a destructor must not throw.
    m_process.reset();
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
}

void ProgramRun::writeSettings(const Keys& mysql, const std::string& dayCount) {
    std::ofstream file(m_folder / "vycisti.INI", std::ios::binary | std::ios::trunc);
    file << "[MySql]\r\n";
    for (const auto& [key, value] : mysql)
        file << key << '=' << value << "\r\n";
    file << "\r\n[TForm1]\r\nEdit1_Text=" << dayCount << "\r\n";
    // A failed open or write leaves the stream in a failed state, so this one check covers them
    // all.
    if (!file.flush())
        throw std::runtime_error("cannot write the settings file");
}

void ProgramRun::start(const std::vector<std::string>& args) {
    if (running())
        throw std::logic_error("the program is already running");
    std::vector<std::string> command = args;
    command.insert(command.begin(), m_program.string());
    // The finished process of an earlier run is dropped here, and its outcome can no longer be
    // asked for.
    m_process.reset();
    m_process.emplace(ProgramStart(std::move(command)));
}

bool ProgramRun::running() {
    return m_process && m_process->running();
}

ProgramRun::Outcome ProgramRun::wait(std::chrono::seconds bound) {
    if (!m_process)
        throw std::logic_error("the program was not started");
    return m_process->wait(bound);
}

namespace {

struct ReportLine {
    long long rows = -1;
    int tries = -1;
};

// The report's line of one table: "kuchyne: 40 rows deleted, 2 tries".
ReportLine reportLine(const std::string& report, const std::string& table) {
    static const std::regex pattern("([a-z]+): ([0-9]+) rows? deleted, ([0-9]+) tr(y|ies)");
    std::istringstream lines(report);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line))
        if (std::regex_match(line, match, pattern) && match[1] == table)
            return {std::stoll(match[2]), std::stoi(match[3])};
    return {};
}

} // namespace

int reportedTries(const std::string& report, const std::string& table) {
    return reportLine(report, table).tries;
}

long long reportedRows(const std::string& report, const std::string& table) {
    return reportLine(report, table).rows;
}

} // namespace vycisti::test
