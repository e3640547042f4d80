// The built program killed at random moments of batch runs, each of which ends by saving the
// window section: the settings file must be whole every time, the old one or the new one.
// The program opens its window only where a display really answers: an X server of the
// test's own serves it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "tests/support/mariadbserver.h"
#include "tests/support/xserver.h"
#include "tests/ui/uitestsupport.h"

extern char** environ;

namespace vycisti {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class KilledProgram : public testing::Test {
protected:
    void SetUp() override {
        if (!test::XServer::installed())
            GTEST_SKIP() << "Xvfb and xprop are needed for the program's window (packages xvfb, x11-utils)";
        ASSERT_FALSE(m_x.display().empty()) << "no X server for the program's window: " << m_x.problem();
        fs::copy_file(VYCISTI_PROGRAM, m_folder.path() / "vycisti");
        fs::copy_file(VYCISTI_WINDOW_MODULE, m_folder.path() / "vycisti-window.so");
        auto& server = test::MariaDbServer::instance();
        m_original = "; kasa 1\r\n[MySql]\r\nIP=" + server.host() +
                     "\r\nPort=" + std::to_string(server.port()) + "\r\nUser=" + server.user() +
                     "\r\nPassword=" + server.password() + "\r\nDatabase=" + server.createSalesDatabase() +
                     "\r\n\r\n[TForm1]\r\nEdit1_Text=21\r\n";
    }

    fs::path ini() const { return m_folder.path() / "vycisti.INI"; }
    void restoreOriginal() const { std::ofstream(ini(), std::ios::binary | std::ios::trunc) << m_original; }

    // One batch run with a window, killed after the delay given, or left to end.
    int run(std::optional<std::chrono::microseconds> killAfter) const {
        const std::string program = (m_folder.path() / "vycisti").string();
        std::vector<std::string> env{"DISPLAY=" + m_x.display(), "PATH=/usr/bin:/bin",
                                     "XDG_RUNTIME_DIR=" + m_folder.path().string()};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char arg[] = "x";
        char* argv[] = {const_cast<char*>(program.c_str()), arg, nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1;
        if (killAfter) {
            std::this_thread::sleep_for(*killAfter);
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    test::XServer m_x;
    test::TestFolder m_folder;
    std::string m_original;
};

TEST_F(KilledProgram, LeavesTheOldOrTheNewSettingsFileWhole) {
    // A run left to end gives the new file, and how long a run takes.
    restoreOriginal();
    const auto start = Clock::now();
    ASSERT_EQ(run(std::nullopt), 0);
    const auto length = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    const std::string saved = readFile(ini());
    ASSERT_NE(saved, m_original);
    ASSERT_TRUE(saved.starts_with(m_original.substr(0, m_original.find("[TForm1]"))));

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::uniform_int_distribution<long> moment(0, length.count() + length.count() / 4);
    int old = 0, fresh = 0;
    for (int i = 0; i < 40; ++i) {
        restoreOriginal();
        run(std::chrono::microseconds(moment(random)));
        const std::string content = readFile(ini());
        if (content == m_original)
            ++old;
        else if (content == saved)
            ++fresh;
        else
            FAIL() << "a broken settings file after kill " << i << " (seed " << seed << "):\n" << content;
    }
    std::cout << "old file " << old << " times, new file " << fresh << " times\n";
}

} // namespace
} // namespace vycisti
