// The built program started as a scheduler starts it: no display, one argument.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/mariadbserver.h"

extern char** environ;

namespace vycisti {
namespace {

namespace fs = std::filesystem;
using test::MariaDbServer;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class UnattendedProgram : public testing::Test {
protected:
    void SetUp() override {
        m_folder =
            fs::temp_directory_path() / ("vycisti-program-" + std::to_string(::getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        install("vycisti");
        m_database = server().createSalesDatabase();
        m_user = server().createUser("prog");
    }
    void TearDown() override { fs::remove_all(m_folder); }

    static MariaDbServer& server() { return MariaDbServer::instance(); }

    // A copy of the program under the given name, in the test's own folder.
    void install(const std::string& name) {
        m_program = m_folder / name;
        fs::copy_file(VYCISTI_PROGRAM, m_program, fs::copy_options::overwrite_existing);
    }

    fs::path ini() const {
        const std::string stem = m_program.filename().string();
        return m_folder /
               (stem.substr(0, stem.rfind('.') == std::string::npos ? stem.size() : stem.rfind('.')) +
                ".INI");
    }

    void writeSettings(const std::string& windowSection, const std::string& password = {}) {
        std::ofstream(ini()) << "; written by hand\r\n[MySql]\r\nIP=" << server().host()
                             << "\r\nPort=" << server().port() << "\r\nUser=" << m_user
                             << "\r\nPassword=" << (password.empty() ? "pw-" + m_user : password)
                             << "\r\nDatabase=" << m_database << "\r\n\r\n[TForm1]\r\n"
                             << windowSection;
    }

    // Runs the program with no display at all, from another working directory.
    Outcome run(std::vector<std::string> args, std::vector<std::string> extraEnvironment = {}) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
                !entry.starts_with("QT_QPA_PLATFORM="))
                env.push_back(entry);
        }
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        args.insert(args.begin(), m_program.string());

        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        const fs::path out = m_folder / "stdout", err = m_folder / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, "/");
        pid_t pid = 0;
        Outcome outcome;
        if (posix_spawn(&pid, m_program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        outcome.out = readFile(out);
        outcome.err = readFile(err);
        return outcome;
    }

    void insertOld() {
        for (const char* table : {"kuchyne", "kuchynenap"})
            server().execute(std::string("insert into ") + table +
                                 " (datum, stul, nazev) values (now() - interval 30 day, '1', 'x'),"
                                 " (now() - interval 10 day, '1', 'x'), (now(), '1', 'x')",
                             m_database);
        server().execute("insert into uctenkynakl (datum, cislo_uctenky, nazev) values (now(), 1, 'x')",
                         m_database);
    }
    std::int64_t count(const std::string& table) {
        return server().scalar("select count(*) from " + table, m_database);
    }

    fs::path m_folder;
    fs::path m_program;
    std::string m_database;
    std::string m_user;
};

TEST_F(UnattendedProgram, RunsOnceWithTheStoredDayCountAndWritesNothing) {
    insertOld();
    writeSettings("Edit1_Text= 5 \r\n");
    const std::string before = readFile(ini());

    const Outcome outcome = run({"x"});

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(count("kuchyne"), 1);
    EXPECT_EQ(count("kuchynenap"), 1);
    EXPECT_EQ(count("uctenkynakl"), 0);
    EXPECT_EQ(readFile(ini()), before);
}

TEST_F(UnattendedProgram, UsesTwentyOneDaysWhenNothingOrAnOlderSectionIsStored) {
    for (const char* section : {"", "FormVersion=-1\r\nEdit1_Text=5\r\n"}) {
        insertOld();
        writeSettings(section);
        const Outcome outcome = run({"scheduled", "run"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(count("kuchyne"), 2) << section; // 10 days old and today stay
        server().execute("delete from kuchyne", m_database);
        server().execute("delete from kuchynenap", m_database);
    }
}

TEST_F(UnattendedProgram, FailedRunSaysWhyOnStderrAndExitsWithTwo) {
    insertOld();
    writeSettings("Edit1_Text=21d\r\n");
    Outcome outcome = run({"x"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "vycisti: '21d' is not a valid integer value.\n");

    writeSettings("", "wrong password");
    const std::string before = readFile(ini());
    outcome = run({"x"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.err.starts_with("vycisti: SQL Error: Access denied for user '" + m_user + "'"))
        << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with(".\n") || outcome.err.ends_with(")\n")) << outcome.err;
    EXPECT_EQ(count("kuchyne"), 3);
    EXPECT_EQ(readFile(ini()), before);
}

TEST_F(UnattendedProgram, RenamedProgramReadsItsOwnSettingsAndTitle) {
    install("Kasa.Cleaner");
    writeSettings("Edit1_Text=oops\r\n");
    const Outcome outcome = run({"x"});
    EXPECT_TRUE(fs::exists(m_folder / "Kasa.INI"));
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "Kasa: 'oops' is not a valid integer value.\n");
}

TEST_F(UnattendedProgram, HelpAndVersionTouchNothing) {
    insertOld();
    writeSettings("");
    for (const char* arg : {"--help", "-h", "--version"}) {
        const Outcome outcome = run({arg});
        EXPECT_EQ(outcome.status, 0) << arg;
        EXPECT_NE(outcome.out, "") << arg;
        EXPECT_EQ(outcome.err, "") << arg;
    }
    EXPECT_EQ(run({"--version"}).out, "vycisti 1.0.0.0\n");
    EXPECT_EQ(count("kuchyne"), 3);
    EXPECT_EQ(count("uctenkynakl"), 1);
}

TEST_F(UnattendedProgram, WithoutArgumentAndDisplayItExplainsAndExitsWithOne) {
    insertOld();
    writeSettings("");
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{""}}) {
        const Outcome outcome = run(args, {"DISPLAY=:93"}); // no X server there
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find("needs a display"), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(count("kuchyne"), 3);
}

TEST_F(UnattendedProgram, DisplayThatCannotBeOpenedStillRunsUnattended) {
    insertOld();
    writeSettings("Edit1_Text=21\r\n");
    const Outcome outcome = run({"x"}, {"DISPLAY=:93", "WAYLAND_DISPLAY=no-such-socket"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(count("kuchyne"), 2);
}

} // namespace
} // namespace vycisti
