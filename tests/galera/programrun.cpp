#include "tests/galera/programrun.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vycisti::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

ProgramRun::ProgramRun() {
    std::string pattern = (fs::temp_directory_path() / "vycisti-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create " + pattern + ": " + std::strerror(errno));
    m_folder = pattern;
    m_program = m_folder / "vycisti";
    fs::copy_file(VYCISTI_PROGRAM, m_program);
}

ProgramRun::~ProgramRun() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
}

void ProgramRun::writeSettings(const Keys& mysql, const std::string& dayCount) {
    std::ofstream file(m_folder / "vycisti.INI", std::ios::binary | std::ios::trunc);
    file << "[MySql]\r\n";
    for (const auto& [key, value] : mysql)
        file << key << '=' << value << "\r\n";
    file << "\r\n[TForm1]\r\nEdit1_Text=" << dayCount << "\r\n";
    if (!file.flush())
        throw std::runtime_error("cannot write the settings file");
}

void ProgramRun::start(const std::vector<std::string>& args) {
    if (m_pid > 0)
        throw std::logic_error("the program is already running");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
            !entry.starts_with("QT_QPA_PLATFORM="))
            env.push_back(entry);
    }
    std::vector<std::string> argList = args;
    argList.insert(argList.begin(), m_program.string());
    std::vector<char*> argv, envp;
    for (auto& a : argList)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const fs::path out = m_folder / "stdout", err = m_folder / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    const int failed = posix_spawn(&m_pid, m_program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        m_pid = -1;
        throw std::runtime_error(std::string("cannot start the program: ") + std::strerror(failed));
    }
}

bool ProgramRun::running() {
    if (m_pid <= 0)
        return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) != m_pid)
        return true;
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    m_pid = -1;
    return false;
}

ProgramRun::Outcome ProgramRun::wait(std::chrono::seconds bound) {
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool ended = m_pid <= 0 || !running();
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        ended = !running();
    }
    if (!ended) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        outcome.status = -1;
    } else {
        outcome.status = m_status;
    }
    outcome.out = readFile(m_folder / "stdout");
    outcome.err = readFile(m_folder / "stderr");
    return outcome;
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
