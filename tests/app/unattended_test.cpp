// The built program started as a scheduler starts it: no display, one argument.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <mysql.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/support/mariadbserver.h"
#include "tests/support/process.h"
#include "tests/support/recordingproxy.h"
#include "tests/support/xserver.h"

extern char** environ;

namespace vycisti {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::MariaDbServer;

// Where the program's standard output goes.
enum class Sink { File, Full, Closed, BrokenPipe };

struct Outcome {
    int status = -1;
    bool timedOut = false;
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
        // One folder, not nested: a parameterised test's name has a "/" in it.
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        m_folder = fs::temp_directory_path() / ("vycisti-program-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(m_folder);
        fs::create_directory(m_folder);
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

    void writeSettings(const std::string& windowSection, const std::string& password = {},
                       const std::string& port = {}, const std::string& moreMySql = {}) {
        std::ofstream(ini()) << "; written by hand\r\n[MySql]\r\n"
                             << moreMySql << "IP=" << (m_host.empty() ? server().host() : m_host)
                             << "\r\nPort=" << (port.empty() ? std::to_string(server().port()) : port)
                             << "\r\nUser=" << m_user
                             << "\r\nPassword=" << (password.empty() ? "pw-" + m_user : password)
                             << "\r\nDatabase=" << m_database << "\r\n\r\n[TForm1]\r\n"
                             << windowSection;
    }

    // Runs the program with no display at all, from another working directory.  `during` acts on
    // the running process; a run still going after `bound` is killed and reads as timedOut.
    Outcome run(std::vector<std::string> args, std::vector<std::string> extraEnvironment = {},
                const std::function<void(pid_t)>& during = {}, std::chrono::seconds bound = 120s) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
                !entry.starts_with("QT_QPA_PLATFORM=") && !entry.starts_with("XAUTHORITY="))
                env.push_back(entry);
        }
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        args.insert(args.begin(), m_program.string());
        args.insert(args.begin(), m_launcher.begin(), m_launcher.end());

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
        int pipeEnds[2] = {-1, -1};
        switch (m_stdout) {
        case Sink::File:
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            break;
        case Sink::Full:
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
            break;
        case Sink::Closed:
            posix_spawn_file_actions_addclose(&actions, 1);
            break;
        case Sink::BrokenPipe:
            // Nobody will ever read: the reading end is closed before the program starts.
            if (pipe2(pipeEnds, O_CLOEXEC) == 0) {
                close(pipeEnds[0]);
                posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
            }
            break;
        }
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, "/");
        // The program starts with SIGPIPE as a shell gives it, whatever this process set.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        Outcome outcome;
        if (posix_spawnp(&pid, args[0].c_str(), &actions, &attributes, argv.data(), envp.data()) == 0) {
            if (during)
                during(pid);
            const auto end = std::chrono::steady_clock::now() + bound;
            int status = 0;
            while (waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > end) {
                    kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    outcome.timedOut = true;
                    break;
                }
                std::this_thread::sleep_for(20ms);
            }
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (pipeEnds[1] >= 0)
            close(pipeEnds[1]);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        outcome.out = m_stdout == Sink::File ? readFile(out) : std::string();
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

    // The account of the README: SELECT and DELETE on the three tables, nothing more.  It may
    // cancel its own statements, but not while a trigger of another definer runs in them.
    void leastPrivilege() {
        const std::string login = "'" + m_user + "'@'127.0.0.1'";
        server().execute("REVOKE ALL PRIVILEGES, GRANT OPTION FROM " + login);
        for (const char* table : {"kuchyne", "kuchynenap", "uctenkynakl"})
            server().execute("GRANT SELECT, DELETE ON `" + m_database + "`." + table + " TO " + login);
    }

    fs::path m_folder;
    fs::path m_program;
    Sink m_stdout = Sink::File;
    // Where the settings send the program, where not to the test server itself.
    std::string m_host;
    // Runs the program through this command, such as "ip netns exec NAME".
    std::vector<std::string> m_launcher;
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

// An empty argument counts for nothing: the start is an operator's, and without a display the
// window cannot open.  Nothing is connected or deleted.
TEST_F(UnattendedProgram, AnEmptyArgumentAloneIsNoArgument) {
    insertOld();
    writeSettings("Edit1_Text=21\r\n");
    const Outcome outcome = run({""});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("the window cannot open"), std::string::npos) << outcome.err;
    EXPECT_EQ(count("kuchyne"), 3);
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

// The client library is loaded when a run needs it: where it cannot be, the run says which
// library and why, and nothing is touched.
TEST_F(UnattendedProgram, AClientLibraryThatCannotBeLoadedIsNamedAndTouchesNothing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "hiding the client library needs root (a mount namespace of the run's own)";
    Dl_info loaded{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::mysql_init), &loaded), 0);
    const std::string library = fs::canonical(loaded.dli_fname).string();
    insertOld();
    writeSettings("Edit1_Text=21\r\n");
    const std::string before = readFile(ini());
    // The library's file covered by an empty one, for the run alone.
    m_launcher = {"unshare",
                  "--mount",
                  "--propagation",
                  "private",
                  "sh",
                  "-c",
                  "mount --bind /dev/null \"$0\" && exec \"$@\"",
                  library};

    const Outcome outcome = run({"x"}, {}, {}, 60s);
    if (outcome.err.find("unshare: ") != std::string::npos ||
        outcome.err.find("mount: ") != std::string::npos)
        GTEST_SKIP() << "no mount namespace here: " << outcome.err;
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(
        outcome.err.starts_with("vycisti: The MariaDB client library libmariadb.so.3 cannot be loaded: "))
        << outcome.err;
    EXPECT_EQ(count("kuchyne"), 3);
    EXPECT_EQ(count("uctenkynakl"), 1);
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
    const Outcome outcome = run({}, {"DISPLAY=:93"}); // no X server there
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.err.starts_with("vycisti: the window cannot open: the X display :93 refuses"))
        << outcome.err;
    EXPECT_EQ(count("kuchyne"), 3);
}

TEST_F(UnattendedProgram, DisplayThatCannotBeOpenedStillRunsUnattended) {
    insertOld();
    writeSettings("Edit1_Text=21\r\n");
    const Outcome outcome = run({"x"}, {"DISPLAY=:93", "WAYLAND_DISPLAY=no-such-socket"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(count("kuchyne"), 2);
}

// What reached the server from the program's login.
std::vector<std::string> serverLog(MariaDbServer& server, const std::string& user) {
    std::vector<std::string> result;
    for (const auto& entry : server.generalLog(user))
        result.push_back(entry.commandType + " " + entry.argument);
    return result;
}

TEST_F(UnattendedProgram, UnknownOrMalformedOptionsAreUsageErrorsThatTouchNothing) {
    insertOld();
    writeSettings("Edit1_Text=5\r\n");
    const std::string before = readFile(ini());
    for (const auto& args : std::vector<std::vector<std::string>>{{"-n"},
                                                                  {"-V"},
                                                                  {"--dry-run", "--nosuch"},
                                                                  {"-display", ":99"},
                                                                  {"-platform", "nosuch"},
                                                                  {"--timeout"},
                                                                  {"--timeout=0"},
                                                                  {"--timeout=3x"},
                                                                  {"run", "--help", "-x"}}) {
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.status, 64) << args[0];
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(outcome.err.starts_with("vycisti: ")) << outcome.err;
        EXPECT_NE(outcome.err.find("Usage: vycisti "), std::string::npos) << outcome.err;
    }
    EXPECT_EQ(serverLog(server(), m_user), std::vector<std::string>{});
    EXPECT_EQ(count("kuchyne"), 3);
    EXPECT_EQ(count("uctenkynakl"), 1);
    EXPECT_EQ(readFile(ini()), before);
}

TEST_F(UnattendedProgram, DryRunCountsWhatTheRunThenDeletesAndVerboseTellsIt) {
    insertOld();
    insertOld();
    writeSettings("Edit1_Text=5\r\n");
    const std::string before = readFile(ini());

    const Outcome dry = run({"--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "kuchyne: 4 rows would be deleted\nkuchynenap: 4 rows would be deleted\n"
                       "uctenkynakl: 2 rows would be deleted\nconnection: not encrypted\n");
    EXPECT_EQ(dry.err, "");
    EXPECT_EQ(count("kuchyne"), 6);
    EXPECT_EQ(count("uctenkynakl"), 2);
    for (const std::string& entry : serverLog(server(), m_user))
        EXPECT_FALSE(entry.starts_with("Query delete")) << entry;

    const Outcome verbose = run({"--no-window", "-v"});
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_EQ(verbose.out, "kuchyne: 4 rows deleted, 1 try\nkuchynenap: 4 rows deleted, 1 try\n"
                           "uctenkynakl: 2 rows deleted, 1 try\nconnection: not encrypted\n");
    EXPECT_EQ(count("kuchyne"), 2);
    EXPECT_EQ(count("uctenkynakl"), 0);
    EXPECT_EQ(readFile(ini()), before);
}

TEST_F(UnattendedProgram, ConnectionSettingsThatCannotBeRightEndTheRunBeforeAnyConnection) {
    insertOld();
    for (const char* port : {"99999", "65536", "-1", "0", "0x10000"}) {
        writeSettings("", {}, port);
        const Outcome outcome = run({"x"});
        EXPECT_EQ(outcome.status, 2) << port;
        EXPECT_EQ(outcome.err, "vycisti: Port=" + std::string(port) + " in [MySql] of " + ini().string() +
                                   ": outside 1 to 65535.\n");
    }
    // The program's own keys take a whole decimal number in range and nothing else.
    for (const char* line : {"ConnectTimeout=-1", "Retries=-2", "Retries=101", "Retries=2x", "Retries=+1",
                             "ConnectTimeout=99999999999", "ConnectTimeout=0x10", "ConnectTimeout=86401"}) {
        writeSettings("", {}, {}, line + std::string("\r\n"));
        const Outcome outcome = run({"x"});
        EXPECT_EQ(outcome.status, 2) << line;
        EXPECT_TRUE(outcome.err.starts_with("vycisti: " + std::string(line) + " in [MySql] of "))
            << outcome.err;
    }
    for (const auto& [hosts, problem] :
         {std::pair{"db1,,db2", "an empty host name"},
          std::pair{"127.0.0.1:33061:5", "\"127.0.0.1:33061:5\" is not a host: a host with a port is written "
                                         "host:port, an IPv6 address [address]:port"}}) {
        m_host = hosts;
        writeSettings("");
        const Outcome outcome = run({"x"});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, "vycisti: IP=" + std::string(hosts) + " in [MySql] of " + ini().string() +
                                   ": " + problem + ".\n");
    }
    EXPECT_EQ(serverLog(server(), m_user), std::vector<std::string>{});
    EXPECT_EQ(count("kuchyne"), 3);
}

TEST_F(UnattendedProgram, AnUnreadableSettingsFileIsNamedBeforeTheRunsError) {
    // Neither a directory nor an oversized file is read; the defaults then point at a server
    // that is not there.
    fs::create_directory(ini());
    Outcome outcome = run({"x"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.err.starts_with(
        "vycisti: the settings file " + ini().string() +
        " cannot be read: it is not a regular file; the defaults apply\nvycisti: SQL Error: "))
        << outcome.err;
    fs::remove(ini());

    std::ofstream(ini()) << "[MySql]\r\nIP=192.0.2.1\r\n" << std::string(2 * 1024 * 1024, ';') << "\r\n";
    outcome = run({"x"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.err.starts_with("vycisti: the settings file " + ini().string() +
                                        " cannot be read: it is larger than 1 MiB; the defaults apply\n"))
        << outcome.err;
}

// The run reads its day count the way the window restores it, but never writes the window's
// section, also where that write would change the file.
TEST_F(UnattendedProgram, WritesNothingWhereAWriteWouldChangeTheFile) {
    for (const char* section : {"", "FormVersion=-1\r\n", "Edit1_Text=0021\r\n", "Edit1_Text=21"}) {
        insertOld();
        writeSettings(section);
        const std::string before = readFile(ini());
        const auto modified = fs::last_write_time(ini());
        const Outcome outcome = run({"run"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(readFile(ini()), before) << section;
        EXPECT_EQ(fs::last_write_time(ini()), modified);
        EXPECT_EQ(fs::directory_iterator(m_folder) == fs::directory_iterator(), false);
        for (const auto& entry : fs::directory_iterator(m_folder))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
}

// The run's date is the local one.  Far east and far west of UTC the local date differs from
// UTC's most of the day, and always from each other's: a run on UTC's date fails one of them.
TEST_F(UnattendedProgram, TheCutoffIsTheLocalDateOfTheRealClock) {
    for (const char* zone : {"Pacific/Kiritimati", "Pacific/Pago_Pago"}) {
        const std::string tz = std::string("TZ=") + zone;
        std::string localDate;
        {
            FILE* date = popen(("env " + tz + " date +%F").c_str(), "r");
            char line[32] = {};
            ASSERT_TRUE(date && fgets(line, sizeof line, date)) << "no date from the date command";
            pclose(date);
            localDate = std::string(line).substr(0, 10);
        }
        server().execute("delete from kuchyne", m_database);
        // One day kept: the day before today stays, the day before that goes.
        server().execute("insert into kuchyne (datum, stul, nazev) values ('" + localDate +
                             "' - interval 2 day + interval 23 hour, '1', 'gone'), ('" + localDate +
                             "' - interval 1 day, '1', 'kept')",
                         m_database);
        writeSettings("Edit1_Text=1\r\n");
        const Outcome outcome = run({"x"}, {tz});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(server().select("select nazev from kuchyne", m_database),
                  (std::vector<MariaDbServer::Row>{{std::string("kept")}}))
            << zone << ", local date " << localDate;
    }
}

// Every row of the table deleted slowly: half a second each.
void makeDeletesSlow(MariaDbServer& server, const std::string& database, int rows) {
    std::string sql = "insert into kuchyne (datum, stul, nazev) values ";
    for (int i = 0; i < rows; ++i)
        sql += std::string(i ? "," : "") + "(now() - interval 40 day, '1', 'x')";
    server.execute(sql, database);
    server.execute("create trigger slow before delete on kuchyne for each row set @pause = sleep(0.5)",
                   database);
}

// Waits until the delete runs on the server, the delete after the first `before` of the user's
// that the general log holds.  The log has it as it starts (the process list shows the
// trigger's statement, under the trigger's definer).
bool deleteRunning(MariaDbServer& server, const std::string& user, int before = 0) {
    for (int i = 0; i < 1500; ++i) {
        int deletes = 0;
        for (const auto& entry : server.generalLog(user))
            if (entry.commandType == "Query" && entry.argument.starts_with("delete from kuchyne") &&
                ++deletes > before)
                return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Another session holds the newest row of kuchyne for a while: the run's delete removes the
// old rows before it inside its transaction, then waits for that row.  A cancel must roll
// those deletions back.
class RowHolder {
public:
    RowHolder(MariaDbServer& server, const std::string& database, int seconds) {
        const std::string sleep = "do sleep(" + std::to_string(seconds) + ")";
        m_thread = std::thread([&server, database, sleep] {
            try {
                server.execute(
                    "start transaction; select id from kuchyne order by id desc limit 1 for update; " +
                        sleep + "; commit",
                    database);
            } catch (...) {
            }
        });
        for (int i = 0;
             i < 500 && server.scalar("select count(*) from information_schema.PROCESSLIST where INFO "
                                      "like '" +
                                      sleep + "%'") == 0;
             ++i)
            std::this_thread::sleep_for(20ms);
    }
    ~RowHolder() { m_thread.join(); }

private:
    std::thread m_thread;
};

// Thirty rows to delete and one of today that the holder takes.
void insertForHolder(MariaDbServer& server, const std::string& database) {
    std::string sql = "insert into kuchyne (datum, stul, nazev) values ";
    for (int i = 0; i < 30; ++i)
        sql += "(now() - interval 40 day, '1', 'x'),";
    server.execute(sql + "(now(), '1', 'today')", database);
}

TEST_F(UnattendedProgram, TimeoutCancelsTheWaitingDeleteWithTheLeastPrivilegedAccount) {
    leastPrivilege();
    insertForHolder(server(), m_database);
    writeSettings("Edit1_Text=5\r\n");
    {
        RowHolder holder(server(), m_database, 6);
        const Outcome outcome = run({"--timeout=1"}, {}, {}, 60s);
        EXPECT_FALSE(outcome.timedOut);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err,
                  "vycisti: the run was cancelled after its time limit of 1 second (--timeout): the "
                  "statement in progress was cancelled on the server.\n");
    }
    std::this_thread::sleep_for(1s); // well after the run: nothing goes on deleting
    EXPECT_EQ(count("kuchyne"), 31);

    // A table locked by another session: the server would wait a day.
    MariaDbServer& s = server();
    const std::string database = m_database;
    std::thread holder([&] {
        // LOCK TABLES lasts as long as its session: SLEEP keeps it open.
        try {
            s.execute("lock tables kuchyne write; do sleep(8); unlock tables", database);
        } catch (...) {
        }
    });
    for (int i = 0; i < 500 && s.scalar("select count(*) from information_schema.PROCESSLIST where INFO like "
                                        "'lock tables kuchyne write%' or INFO like 'do sleep(8)%'") == 0;
         ++i)
        std::this_thread::sleep_for(20ms);
    const Outcome outcome = run({"--timeout=3", "--no-window"}, {}, {}, 60s);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "vycisti: the run was cancelled after its time limit of 3 seconds (--timeout): the "
              "statement in progress was cancelled on the server.\n");
    holder.join();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(count("kuchyne"), 31);
}

class SignalDuringDelete : public UnattendedProgram, public testing::WithParamInterface<int> {};

TEST_P(SignalDuringDelete, CancelsTheDeleteOnTheServerNamesTheSignalAndEndsWithTwo) {
    leastPrivilege();
    insertForHolder(server(), m_database);
    writeSettings("Edit1_Text=5\r\n");
    Outcome outcome;
    {
        RowHolder holder(server(), m_database, 8);
        outcome = run(
            {"--no-window"}, {},
            [&](pid_t pid) {
                ASSERT_TRUE(deleteRunning(server(), m_user));
                std::this_thread::sleep_for(1s);
                kill(pid, GetParam());
            },
            60s);
    }
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "vycisti: interrupted by SIG" + std::string(sigabbrev_np(GetParam())) +
                               ": the statement in progress was cancelled on the server.\n");
    EXPECT_EQ(count("kuchyne"), 31);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringDelete, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A trigger of another definer runs inside the delete: the server refuses the account's KILL
// QUERY ("You are not owner of thread").  The run must not claim a cancel; it says whether
// the statement completed, or that it still may.
TEST_F(UnattendedProgram, ARefusedCancelIsSaidTruthfully) {
    leastPrivilege();
    writeSettings("Edit1_Text=5\r\n");
    const std::string refused =
        "vycisti: interrupted by SIGTERM, but the server refused to cancel the statement in "
        "progress (You are not owner of thread ";
    struct Case {
        int rows; // half a second each
        const char* ending;
    };
    int runs = 0;
    for (const Case c : {Case{4, "); it completed on the server.\n"},
                         Case{30, "): it may still complete on the server.\n"}}) {
        SCOPED_TRACE(c.rows);
        server().execute("drop trigger if exists slow", m_database);
        server().execute("delete from kuchyne", m_database);
        makeDeletesSlow(server(), m_database, c.rows);
        const auto started = std::chrono::steady_clock::now();
        const Outcome outcome = run(
            {"--no-window"}, {},
            [&](pid_t pid) {
                ASSERT_TRUE(deleteRunning(server(), m_user, runs));
                kill(pid, SIGTERM);
            },
            60s);
        EXPECT_FALSE(outcome.timedOut);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_TRUE(outcome.err.starts_with(refused)) << outcome.err;
        EXPECT_TRUE(outcome.err.ends_with(c.ending)) << outcome.err;
        ++runs;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 14s) << "waited for the whole statement";
        // What it said: the delete goes on to its end on the server.
        for (int i = 0; i < 1000 && count("kuchyne") > 0; ++i)
            std::this_thread::sleep_for(20ms);
        EXPECT_EQ(count("kuchyne"), 0);
    }
}

// Output that was asked for and did not arrive is a failure; the cleanup itself stays done.
TEST_F(UnattendedProgram, OutputThatCannotBeWrittenIsAFailure) {
    struct Case {
        Sink sink;
        const char* reason;
    };
    for (const Case c : {Case{Sink::Full, "No space left on device"},
                         Case{Sink::Closed, "Bad file descriptor"}, Case{Sink::BrokenPipe, "Broken pipe"}}) {
        SCOPED_TRACE(c.reason);
        server().execute("delete from kuchyne", m_database);
        insertOld();
        writeSettings("Edit1_Text=5\r\n");
        m_stdout = c.sink;

        Outcome outcome = run({"--dry-run"});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, "vycisti: the counts could not be written to standard output (" +
                                   std::string(c.reason) + "); nothing was deleted.\n");
        EXPECT_EQ(count("kuchyne"), 3);

        outcome = run({"--no-window", "-v"});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err,
                  "vycisti: the cleanup was done, but its report could not be written to standard "
                  "output (" +
                      std::string(c.reason) + ").\n");
        EXPECT_EQ(count("kuchyne"), 1);
        EXPECT_EQ(count("uctenkynakl"), 0);

        for (const auto& [option, what] :
             {std::pair{"--help", "the help"}, std::pair{"--version", "the version"}}) {
            outcome = run({option});
            EXPECT_EQ(outcome.status, 1) << option;
            EXPECT_EQ(outcome.err, "vycisti: " + std::string(what) +
                                       " could not be written to standard output: " + c.reason + "\n");
        }
        // Nothing asked for, nothing lost: a plain run does not care where its output goes.
        insertOld();
        outcome = run({"--no-window"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
    }
}

// localhost with a port of its own is that port over TCP, not whatever server the local
// socket leads to.
TEST_F(UnattendedProgram, APortNamedInIPIsUsedOverTcpAlsoForLocalhost) {
    insertOld();
    m_host = "localhost:" + std::to_string(server().port());
    writeSettings("Edit1_Text=5\r\n", {}, "3306");
    const Outcome outcome = run({"--no-window"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(count("kuchyne"), 1);
}

// The server's lock wait timeout made short for the test, and set back after it.
class ShortLockWait {
public:
    explicit ShortLockWait(MariaDbServer& server) : m_server(server) {
        m_server.execute("set global innodb_lock_wait_timeout = 1");
    }
    ~ShortLockWait() { m_server.execute("set global innodb_lock_wait_timeout = 50"); }

private:
    MariaDbServer& m_server;
};

TEST_F(UnattendedProgram, VerboseNamesTheCauseAndTheNodeOfEachFurtherTry) {
    leastPrivilege();
    const ShortLockWait lockWait(server());
    insertForHolder(server(), m_database);
    writeSettings("Edit1_Text=5\r\n", {}, {}, "Retries=10\r\n");
    Outcome outcome;
    {
        RowHolder holder(server(), m_database, 3);
        outcome = run({"--no-window", "-v"}, {}, {}, 60s);
    }
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::string cause = "after error 1205 from 127.0.0.1:" + std::to_string(server().port()) +
                              ": Lock wait timeout exceeded; try restarting transaction\n";
    EXPECT_TRUE(outcome.out.starts_with("kuchyne: try 2 " + cause)) << outcome.out;
    // One line for each try after the first, before the table's summary.
    int tries = 1;
    while (outcome.out.find("kuchyne: try " + std::to_string(tries + 1) + " " + cause) != std::string::npos)
        ++tries;
    EXPECT_NE(outcome.out.find("kuchyne: 30 rows deleted, " + std::to_string(tries) + " tries\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_EQ(count("kuchyne"), 1);
}

// The server's threads of the user's sessions that are still there, given a few seconds to go.
std::int64_t sessionsLeft(MariaDbServer& server, const std::string& user) {
    std::string ids;
    for (const auto& entry : server.generalLog(user))
        ids += (ids.empty() ? "" : ",") + std::to_string(entry.threadId);
    if (ids.empty())
        return 0;
    std::int64_t left = 0;
    for (int i = 0; i < 250; ++i) {
        left = server.scalar("select count(*) from information_schema.PROCESSLIST where ID in (" + ids + ")");
        if (left == 0)
            break;
        std::this_thread::sleep_for(20ms);
    }
    return left;
}

// A word where a display answers: the run happens in the window's batch mode, and a signal
// there cancels the delete on the server just as without a window.
class WindowedProgram : public UnattendedProgram {
protected:
    void SetUp() override {
        UnattendedProgram::SetUp();
#ifndef VYCISTI_WINDOW_MODULE
        GTEST_SKIP() << "built without the window module";
#else
        // One X server for the tests of the program's window.
        if (!sharedX)
            sharedX = std::make_unique<test::XServer>();
        if (sharedX->display().empty())
            GTEST_SKIP() << "no X server (Xvfb) could be started for the program's window";
        fs::copy_file(VYCISTI_WINDOW_MODULE, m_folder / "vycisti-window.so");
        fs::create_directory(m_folder / "runtime");
        fs::permissions(m_folder / "runtime", fs::perms::owner_all);
#endif
    }
    std::vector<std::string> windowEnvironment() const {
        return {"DISPLAY=" + sharedX->display(), "XDG_RUNTIME_DIR=" + (m_folder / "runtime").string()};
    }
    static void TearDownTestSuite() {
        sharedX.reset();
    }

    static inline std::unique_ptr<test::XServer> sharedX;
};

class SignalDuringWindowedDelete : public WindowedProgram, public testing::WithParamInterface<int> {};

TEST_P(SignalDuringWindowedDelete, CancelsTheDeleteOnTheServerAndEndsWithTwo) {
    makeDeletesSlow(server(), m_database, 30);
    writeSettings("Edit1_Text=5\r\n");
    const Outcome outcome = run(
        {"x"}, windowEnvironment(),
        [&](pid_t pid) {
            ASSERT_TRUE(deleteRunning(server(), m_user));
            std::this_thread::sleep_for(1s);
            kill(pid, GetParam());
        },
        60s);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("vycisti: interrupted"), std::string::npos) << outcome.err;
    EXPECT_EQ(sessionsLeft(server(), m_user), 0) << "the delete goes on on the server";
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(count("kuchyne"), 30);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringWindowedDelete, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A failed batch run leaves its box open for an operator; a scheduler's signal ends the
// program all the same, rather than leave it waiting.
TEST_F(WindowedProgram, ASignalEndsTheProgramWhileTheErrorBoxOfTheBatchRunWaits) {
    writeSettings("Edit1_Text=5\r\n", {}, std::to_string(test::freePort()));
    const Outcome outcome = run(
        {"x"}, windowEnvironment(),
        [&](pid_t pid) {
            // The connection is refused at once; the box then waits.
            std::this_thread::sleep_for(3s);
            kill(pid, SIGTERM);
        },
        60s);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("vycisti: interrupted"), std::string::npos) << outcome.err;
}

// A port of 127.0.0.1 where the kernel takes connections and nobody ever answers.
class SilentServer {
public:
    SilentServer() : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && listen(m_fd, 4) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { close(m_fd); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    // 0 where no port could be had.
    int port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
};

TEST_F(UnattendedProgram, ASilentServerEndsTheRunWithinTheConnectTimeout) {
    const SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    writeSettings("", {}, std::to_string(silent.port()), "ConnectTimeout=2\r\n");
    const Outcome outcome = run({"x"}, {}, {}, 20s); // the bound: two seconds and a few more
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.err.starts_with("vycisti: SQL Error: ")) << outcome.err;
}

// A settings file without ConnectTimeout: the opening is bounded all the same, by ten seconds.
TEST_F(UnattendedProgram, ASilentServerEndsTheRunAfterTenSecondsWhereNoConnectTimeoutIsSet) {
    const SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    writeSettings("", {}, std::to_string(silent.port()));
    ASSERT_EQ(readFile(ini()).find("ConnectTimeout"), std::string::npos);
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = run({"x"}, {}, {}, 20s); // ten seconds and a few more
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_FALSE(outcome.timedOut) << "the opening waited without a bound";
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.err.starts_with("vycisti: SQL Error: ")) << outcome.err;
    EXPECT_GE(took.count(), 9000) << "gave up before the default of ten seconds";
}

// Where no window can be opened after all, the unattended run goes on headless; it never
// aborts.  The window module lies beside the program, so that it is really tried.
TEST_F(UnattendedProgram, DisplaysThatCannotShowAWindowRunHeadless) {
#ifndef VYCISTI_WINDOW_MODULE
    GTEST_SKIP() << "built without the window module";
#else
    fs::copy_file(VYCISTI_WINDOW_MODULE, m_folder / "vycisti-window.so");
    const fs::path runtime = m_folder / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    for (const auto& environment : std::vector<std::vector<std::string>>{
             {"QT_QPA_PLATFORM=wayland", "XDG_RUNTIME_DIR=" + runtime.string(), "WAYLAND_DISPLAY=wayland-9"},
             {"QT_QPA_PLATFORM=xcb", "DISPLAY=:93"},
             {"QT_QPA_PLATFORM=offscreen"},
             {"QT_QPA_PLATFORM=minimal"},
             {"QT_QPA_PLATFORM=nosuch", "DISPLAY=:93"},
             {"QT_QPA_PLATFORM=xcb;wayland", "DISPLAY=:93"},
         }) {
        insertOld();
        writeSettings("Edit1_Text=21\r\n");
        const Outcome outcome = run({"x"}, environment, {}, 60s);
        EXPECT_EQ(outcome.status, 0) << environment[0] << ": " << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(count("kuchyne"), 2) << environment[0];
        server().execute("delete from kuchyne", m_database);
        server().execute("delete from kuchynenap", m_database);
    }
    // A plain start says why and ends with 1.
    const Outcome plain = run({}, {"QT_QPA_PLATFORM=nosuch"}, {}, 60s);
    EXPECT_EQ(plain.status, 1);
    EXPECT_TRUE(plain.err.starts_with("vycisti: the window cannot open: ")) << plain.err;
    EXPECT_NE(plain.err.find("nosuch"), std::string::npos) << plain.err;
#endif
}

// A command of the test's own; true when it succeeded.
bool shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A network namespace joined to this one by a veth pair: 10.213.N.1 here, 10.213.N.2 there.
class NetworkNamespace {
public:
    NetworkNamespace() {
        const int n = static_cast<int>(::getpid() % 250);
        m_name = "vycisti-" + std::to_string(::getpid());
        m_link = "vyc" + std::to_string(::getpid());
        m_here = "10.213." + std::to_string(n) + ".1";
        m_there = "10.213." + std::to_string(n) + ".2";
        const std::string& there = m_there;
        m_ready = shell("ip netns add " + m_name) &&
                  shell("ip link add " + m_link + " type veth peer name " + m_link + "b netns " + m_name) &&
                  shell("ip addr add " + m_here + "/30 dev " + m_link) &&
                  shell("ip link set " + m_link + " up") &&
                  shell("ip -n " + m_name + " addr add " + there + "/30 dev " + m_link + "b") &&
                  shell("ip -n " + m_name + " link set " + m_link + "b up") &&
                  shell("ip -n " + m_name + " link set lo up");
    }
    ~NetworkNamespace() {
        if (m_blackhole)
            shell("ip route del blackhole " + m_there + "/32");
        shell("ip link del " + m_link);
        shell("ip netns del " + m_name);
    }
    bool ready() const { return m_ready; }
    const std::string& name() const { return m_name; }
    const std::string& hostSide() const { return m_here; }
    // The cable pulled: nothing crosses any more, and nobody says so.
    bool cut() { return shell("ip link set " + m_link + " down"); }
    // Every answer from here to the namespace is dropped without a word: a connection
    // attempt from there sees its SYN go out and nothing come back.
    bool dropAnswers() {
        m_blackhole = shell("ip route add blackhole " + m_there + "/32");
        return m_blackhole;
    }

private:
    std::string m_name, m_link, m_here, m_there;
    bool m_ready = false;
    bool m_blackhole = false;
};

// The server's host vanishes while the delete runs (a link taken down between them, no reset
// sent): the run notices within about a minute and fails, instead of waiting for ever.
TEST_F(UnattendedProgram, AServerThatVanishesMidStatementIsNoticedWithinAboutAMinute) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a network namespace and a veth pair";
    NetworkNamespace network;
    if (!network.ready())
        GTEST_SKIP() << "this machine does not allow a network namespace with a veth pair (ip netns, veth)";
    test::RecordingProxy relay(server().port(), network.hostSide());
    makeDeletesSlow(server(), m_database, 600); // five minutes of deleting
    m_host = network.hostSide();
    writeSettings("Edit1_Text=5\r\n", {}, std::to_string(relay.port()), "Retries=0\r\nConnectTimeout=5\r\n");
    m_launcher = {"ip", "netns", "exec", network.name()};

    const Outcome outcome = run(
        {"--no-window"}, {},
        [&](pid_t) {
            ASSERT_TRUE(deleteRunning(server(), m_user));
            ASSERT_TRUE(network.cut());
        },
        150s); // about a minute, and a margin
    EXPECT_FALSE(outcome.timedOut) << "still waiting on a vanished server";
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.err.starts_with("vycisti: SQL Error: Lost connection")) << outcome.err;
}

// Connection attempts dropped on the way (a firewall that drops, a host gone with its route
// still there): the run gives up after ConnectTimeout, not after the system's two minutes.
TEST_F(UnattendedProgram, DroppedConnectionAttemptsEndTheRunWithinTheConnectTimeout) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a network namespace and a veth pair";
    NetworkNamespace network;
    if (!network.ready() || !network.dropAnswers())
        GTEST_SKIP()
            << "this machine does not allow a network namespace with a veth pair and a blackhole route";
    test::RecordingProxy relay(server().port(), network.hostSide());
    m_host = network.hostSide();
    writeSettings("", {}, std::to_string(relay.port()), "ConnectTimeout=2\r\n");
    m_launcher = {"ip", "netns", "exec", network.name()};

    const Outcome outcome = run({"x"}, {}, {}, 30s); // two seconds and a few more
    EXPECT_FALSE(outcome.timedOut) << "still trying to connect";
    EXPECT_EQ(outcome.status, 2);
    // The client library's own message.
    EXPECT_TRUE(outcome.err.starts_with("vycisti: SQL Error: Can't connect to server on '" +
                                        network.hostSide() + "'"))
        << outcome.err;
}

// On a display that works, the options that promise what the window's batch run cannot keep
// still run without a window: --dry-run deletes nothing, -v tells what it deleted, --timeout
// bounds the run.  A window would also save its section as it closes.
TEST_F(WindowedProgram, OptionsThatAWindowCannotKeepRunWithoutOneAlsoOnAWorkingDisplay) {
    const std::vector<std::string> environment = windowEnvironment();
    insertOld();
    writeSettings("Edit1_Text=5\r\n");
    const std::string before = readFile(ini());

    const Outcome dry = run({"--dry-run"}, environment, {}, 60s);
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "kuchyne: 2 rows would be deleted\nkuchynenap: 2 rows would be deleted\n"
                       "uctenkynakl: 1 row would be deleted\nconnection: not encrypted\n");
    EXPECT_EQ(count("kuchyne"), 3);
    EXPECT_EQ(count("kuchynenap"), 3);
    EXPECT_EQ(count("uctenkynakl"), 1);

    const Outcome verbose = run({"-v"}, environment, {}, 60s);
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_EQ(verbose.out, "kuchyne: 2 rows deleted, 1 try\nkuchynenap: 2 rows deleted, 1 try\n"
                           "uctenkynakl: 1 row deleted, 1 try\nconnection: not encrypted\n");

    insertOld();
    const Outcome bounded = run({"--timeout=60"}, environment, {}, 90s);
    EXPECT_EQ(bounded.status, 0) << bounded.err;
    EXPECT_EQ(count("kuchyne"), 2);
    EXPECT_EQ(readFile(ini()), before) << "a window saved its section";

    // The display does take a window: a plain run shows one, which saves its section.
    const Outcome windowed = run({"x"}, environment, {}, 60s);
    EXPECT_EQ(windowed.status, 0) << windowed.err;
    EXPECT_NE(readFile(ini()).find("NormPos"), std::string::npos) << "no window on " << environment[0];
}

// A real X server that wants its authorisation: without it the unattended run goes on headless
// and quietly; with it the window shows the run.
TEST_F(UnattendedProgram, AnXServerRefusingTheConnectionMeansHeadlessAndAcceptingItAWindow) {
#ifndef VYCISTI_WINDOW_MODULE
    GTEST_SKIP() << "built without the window module";
#else
    if (!shell("command -v Xvfb") || !shell("command -v xauth"))
        GTEST_SKIP() << "Xvfb and xauth are needed (packages xvfb, xauth)";
    fs::copy_file(VYCISTI_WINDOW_MODULE, m_folder / "vycisti-window.so");
    const fs::path authority = m_folder / "Xauthority";
    const int number = 200 + static_cast<int>(::getpid() % 500);
    const std::string display = ":" + std::to_string(number);
    ASSERT_TRUE(shell("xauth -f " + authority.string() + " add " + display +
                      " . $(od -An -N16 -tx1 /dev/urandom | tr -d ' \\n')"));
    const pid_t server = fork();
    if (server == 0) {
        execlp("Xvfb", "Xvfb", display.c_str(), "-auth", authority.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    struct Stop {
        pid_t pid;
        ~Stop() {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } stop{server};
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
        up = shell("XAUTHORITY=" + authority.string() + " DISPLAY=" + display + " xdpyinfo");
        if (!up)
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(up) << "Xvfb did not start on " << display;

    insertOld();
    writeSettings("Edit1_Text=21\r\n");
    Outcome outcome =
        run({"x"}, {"DISPLAY=" + display, "XAUTHORITY=" + (m_folder / "none").string()}, {}, 60s);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(count("kuchyne"), 2);
    EXPECT_TRUE(fs::exists(ini()));
    EXPECT_EQ(readFile(ini()).find("NormPos"), std::string::npos)
        << "the headless run wrote the window section";

    insertOld();
    outcome = run({"x"}, {"DISPLAY=" + display, "XAUTHORITY=" + authority.string()}, {}, 60s);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(count("kuchyne"), 4);
    // The window shows itself, and saves its section when it closes.
    EXPECT_NE(readFile(ini()).find("NormPos"), std::string::npos);
#endif
}

} // namespace
} // namespace vycisti
