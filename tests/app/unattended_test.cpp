// The built program started as a scheduler starts it: no display, one argument.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <mysql.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include "tests/support/programrun.h"
#include "tests/support/recordingproxy.h"
#include "tests/support/xserver.h"

namespace vycisti {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::MariaDbServer;
using test::Outcome;

// Where the program's standard output goes.
enum class Sink { File, Full, Closed, BrokenPipe };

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
            test::freshTestFolder("program", testing::UnitTest::GetInstance()->current_test_info()->name());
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
        args.insert(args.begin(), m_program.string());
        test::ProgramStart start(std::move(args));
        start.launcher = m_launcher;
        start.workingDirectory = m_workingDirectory;
        start.environment = m_environment;
        start.environment.insert(start.environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        int sink = -1;
        switch (m_stdout) {
        case Sink::File:
            break;
        case Sink::Full:
            sink = open("/dev/full", O_WRONLY | O_CLOEXEC);
            start.out = sink;
            break;
        case Sink::Closed:
            start.out = test::ProgramStart::closed;
            break;
        case Sink::BrokenPipe:
            // Nobody will ever read: the reading end is closed before the program starts.
            if (int ends[2]; pipe2(ends, O_CLOEXEC) == 0) {
                close(ends[0]);
                sink = ends[1];
                start.out = sink;
            }
            break;
        }
        const Outcome outcome = test::runProgram(start, bound, during);
        if (sink >= 0)
            close(sink);
        return outcome;
    }

    void insertOld() { server().insertSalesRows(m_database, {30, 10, 0}); }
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
    // Where the program starts, and what its environment has besides the test's own.
    fs::path m_workingDirectory = "/";
    std::vector<std::string> m_environment;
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

// A settings file that is there but cannot be read is not a file without values: the run ends
// before any connection, naming the file and the reason, and the dry run too.  Only a missing
// file gives the defaults, and the run says so.
TEST_F(UnattendedProgram, AnUnreadableSettingsFileEndsTheRunBeforeAnyConnection) {
    insertOld();
    const std::string name = ini().string();
    const auto endsBeforeConnecting = [&](const std::string& reason) {
        for (const char* arg : {"x", "--dry-run"}) {
            const Outcome outcome = run({arg});
            EXPECT_EQ(outcome.status, 2) << reason << ' ' << arg;
            EXPECT_EQ(outcome.err,
                      "vycisti: The settings file " + name + " cannot be read: " + reason + ".\n")
                << arg;
            EXPECT_EQ(outcome.out, "") << arg;
        }
    };

    fs::create_directory(ini());
    endsBeforeConnecting("it is not a regular file");
    fs::remove(ini());

    // The connection and the day count at the end of a file that grew too large.
    writeSettings("Edit1_Text=0\r\n");
    {
        const std::string settings = readFile(ini());
        std::ofstream(ini()) << std::string(2 * 1024 * 1024, ';') << "\r\n" << settings;
    }
    endsBeforeConnecting("it is larger than 1 MiB");
    EXPECT_EQ(serverLog(server(), m_user), std::vector<std::string>{});
    EXPECT_EQ(count("kuchyne"), 3);
    fs::remove(ini());

    const Outcome missing = run({"x"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.starts_with("vycisti: The settings file " + name +
                                        " is missing; the defaults apply.\nvycisti: "))
        << missing.err;

    // A file the run may not read, read as an unprivileged user where the tests run as root.
    writeSettings("Edit1_Text=0\r\n");
    fs::permissions(ini(), fs::perms::none);
    if (::geteuid() == 0)
        m_launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    endsBeforeConnecting("Permission denied");
    m_launcher.clear();
    fs::permissions(ini(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(serverLog(server(), m_user), std::vector<std::string>{});
    EXPECT_EQ(count("kuchyne"), 3);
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

// Another session of the test's own that holds something for a few seconds: `hold`, then a
// sleep, then `end`.  Made once the sleep runs, so that the hold is in place.
class SessionHold {
public:
    SessionHold(MariaDbServer& server, const std::string& database, const std::string& hold, int seconds,
                const std::string& end) {
        const std::string sleep = "do sleep(" + std::to_string(seconds) + ")";
        m_thread = std::thread([&server, database, statements = hold + "; " + sleep + "; " + end] {
            try {
                server.execute(statements, database);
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
    ~SessionHold() { release(); }
    // Waits for the hold's end.
    void release() {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

// The newest row of kuchyne: the run's delete removes the old rows before it inside its
// transaction, then waits for that row.  A cancel must roll those deletions back.
class RowHolder : public SessionHold {
public:
    RowHolder(MariaDbServer& server, const std::string& database, int seconds)
        : SessionHold(server, database,
                      "start transaction; select id from kuchyne order by id desc limit 1 for update",
                      seconds, "commit") {}
};

// The table kuchyne locked (LOCK TABLES lasts as long as its session), so that a delete from it
// waits: the server would wait a day.
class TableLock : public SessionHold {
public:
    TableLock(MariaDbServer& server, const std::string& database, int seconds)
        : SessionHold(server, database, "lock tables kuchyne write", seconds, "unlock tables") {}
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

    TableLock lock(server(), m_database, 8);
    const Outcome outcome = run({"--timeout=3", "--no-window"}, {}, {}, 60s);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "vycisti: the run was cancelled after its time limit of 3 seconds (--timeout): the "
              "statement in progress was cancelled on the server.\n");
    lock.release();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(count("kuchyne"), 31);
}

// A listener on a local socket that counts who connects and hangs up on them: another server
// on the machine, which a cancel meant for the run's server must never reach.
class LocalSocketListener {
public:
    explicit LocalSocketListener(const fs::path& path) : m_path(path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 8) != 0)
            throw std::runtime_error("cannot listen on " + path.string());
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd ready{m_fd, POLLIN, 0};
                if (::poll(&ready, 1, 100) == 1)
                    if (const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC); client >= 0) {
                        ++m_connections;
                        ::close(client);
                    }
            }
        });
    }
    ~LocalSocketListener() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
        fs::remove(m_path);
    }
    int connections() const { return m_connections; }

private:
    fs::path m_path;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

// IP=localhost:PORT names a server over TCP: the cancel of a run out of time goes there too,
// not to whatever server listens on the local socket.
TEST_F(UnattendedProgram, TimeoutCancelsOnTheNodeItsPortNamesNotOnTheLocalSocket) {
    leastPrivilege();
    insertForHolder(server(), m_database);
    m_host = "localhost:" + std::to_string(server().port());
    writeSettings("Edit1_Text=5\r\n", {}, "3306");
    const LocalSocketListener other(m_folder / "other.sock");
    Outcome outcome;
    {
        RowHolder holder(server(), m_database, 8);
        outcome = run({"--timeout=2"}, {"MYSQL_UNIX_PORT=" + (m_folder / "other.sock").string()}, {}, 60s);
    }
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "vycisti: the run was cancelled after its time limit of 2 seconds (--timeout): the "
              "statement in progress was cancelled on the server.\n");
    EXPECT_EQ(other.connections(), 0);
    EXPECT_EQ(count("kuchyne"), 31);
}

// A relay to the server on 127.0.0.1 that serves every connection at once and, once the first
// client has sent its delete, passes nothing more of the server's answers to that client: a
// cancel sent over a second connection reaches the server and is accepted, but the answer
// that confirms it never arrives.
class WithholdingRelay {
public:
    explicit WithholdingRelay(int serverPort) : m_serverPort(serverPort) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen for the relay");
        m_port = ntohs(address.sin_port);
        m_accepting = std::thread([this] { accept(); });
    }
    ~WithholdingRelay() {
        m_stop = true;
        m_accepting.join();
        for (std::thread& pipe : m_pipes)
            pipe.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    bool withheld() const { return m_withheld; }

private:
    void accept() {
        while (!m_stop) {
            pollfd ready{m_listener, POLLIN, 0};
            if (::poll(&ready, 1, 100) != 1)
                continue;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(m_serverPort));
            if (client < 0 || server < 0 ||
                ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            m_pipes.emplace_back(
                [this, client, server, first = m_pipes.empty()] { relay(client, server, first); });
        }
    }

    void relay(int client, int server, bool first) {
        bool withholding = false;
        char buffer[16384];
        while (!m_stop) {
            pollfd ready[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(ready, 2, 100) <= 0)
                continue;
            if (ready[0].revents) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0 || ::send(server, buffer, static_cast<size_t>(got), MSG_NOSIGNAL) != got)
                    break;
                if (first && memmem(buffer, static_cast<size_t>(got), "delete from", 11))
                    withholding = m_withheld = true;
            }
            if (ready[1].revents) {
                const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
                if (got <= 0 ||
                    (!withholding && ::send(client, buffer, static_cast<size_t>(got), MSG_NOSIGNAL) != got))
                    break;
            }
        }
        ::close(client);
        ::close(server);
    }

    int m_serverPort;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_withheld{false};
    std::thread m_accepting;
    std::vector<std::thread> m_pipes;
};

// The server takes the cancel but its answer to the statement never comes: the run gives up
// after its wait for the confirmation, names that wait, and says the statement may still
// complete.
TEST_F(UnattendedProgram, ACancelNeverConfirmedIsSaidWithTheSecondsWaited) {
    insertForHolder(server(), m_database);
    const WithholdingRelay relay(server().port());
    writeSettings("Edit1_Text=5\r\n", {}, std::to_string(relay.port()), "Retries=0\r\n");
    Outcome outcome;
    {
        RowHolder holder(server(), m_database, 8);
        outcome = run({"--timeout=2"}, {}, {}, 90s);
    }
    EXPECT_TRUE(relay.withheld());
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "vycisti: the run was cancelled after its time limit of 2 seconds (--timeout), but the "
              "server did not confirm the cancel within 15 seconds: the statement in progress may "
              "still complete on the server.\n");
    // The server did cancel it: the rows stay.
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

// An IPv6 node is named in brackets, as IP writes it: without them its address and port would
// run together.
TEST_F(UnattendedProgram, VerboseNamesAnIpv6NodeInBrackets) {
    std::unique_ptr<test::RecordingProxy> relay;
    try {
        relay = std::make_unique<test::RecordingProxy>(server().port(), "::1");
    } catch (const std::exception& e) {
        GTEST_SKIP() << "this machine has no IPv6 loopback to listen on: " << e.what();
    }
    insertOld();
    m_host = "[::1]:" + std::to_string(relay->port());
    writeSettings("Edit1_Text=5\r\n", {}, {}, "Retries=1\r\n");
    relay->failNextQuery(1213, "40001", "Deadlock found when trying to get lock; try restarting transaction",
                         true);
    const Outcome outcome = run({"--no-window", "-v"}, {}, {}, 60s);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.starts_with(
        "kuchyne: try 2 after error 1213 from [::1]:" + std::to_string(relay->port()) +
        ": Deadlock found when trying to get lock; try restarting transaction\n"))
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
        if (!test::XServer::installed())
            GTEST_SKIP() << "Xvfb and xprop are needed for the program's window (packages xvfb, x11-utils)";
        ASSERT_FALSE(sharedX->display().empty())
            << "no X server for the program's window: " << sharedX->problem();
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
    // Within a bound that holds on a loaded machine.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(test::XServer::startBoundSeconds);
    while (!up && std::chrono::steady_clock::now() < deadline) {
        up = shell("XAUTHORITY=" + authority.string() + " DISPLAY=" + display + " xdpyinfo");
        if (!up)
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(up) << "Xvfb did not answer on " << display << " within " << test::XServer::startBoundSeconds
                    << " seconds";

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

// The cases of the unattended run that the Linux program and vycisti.exe share, run against
// both: the Windows program through Wine where the Windows build tree is named
// (VYCISTI_WINDOWS_BUILD, as its ctest does), started in its own folder, from which it loads
// libmySQL50.dll.
enum class Platform { Linux, Windows };

void PrintTo(Platform platform, std::ostream* out) {
    *out << (platform == Platform::Linux ? "Linux" : "Windows");
}

class SharedRun : public UnattendedProgram, public testing::WithParamInterface<Platform> {
protected:
    static constexpr const char* wine = "/usr/lib/wine/wine64";

    void SetUp() override {
        UnattendedProgram::SetUp();
        if (GetParam() == Platform::Linux)
            return;
        const char* build = std::getenv("VYCISTI_WINDOWS_BUILD");
        if (build == nullptr)
            GTEST_SKIP()
                << "no Windows build named (VYCISTI_WINDOWS_BUILD: the Windows tree's ctest names it)";
        if (!fs::exists(wine))
            GTEST_SKIP() << wine << " is not installed (package wine64)";
        m_program = m_folder / "vycisti.exe";
        fs::copy_file(fs::path(build) / "vycisti.exe", m_program);
        fs::copy_file(fs::path(build) / "libmySQL50.dll", m_folder / "libmySQL50.dll");
        m_launcher = {wine};
        m_workingDirectory = m_folder;
        m_environment = {"WINEPREFIX=" + prefix().string(), "WINEDEBUG=-all",
                         "WINEDLLOVERRIDES=mscoree,mshtml="};
    }

    // The prefix the test stage prepared (WINEPREFIX), or one made once for this process and
    // removed, its Wine server ended, when the process ends.
    static fs::path prefix() {
        struct OwnPrefix {
            fs::path path;
            ~OwnPrefix() {
                if (path.empty())
                    return;
                test::ProgramStart end({"/usr/lib/wine/wineserver", "-k"});
                end.environment = {"WINEPREFIX=" + path.string()};
                test::runProgram(end, 20s);
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        };
        if (const char* given = std::getenv("WINEPREFIX");
            given && fs::exists(fs::path(given) / "system.reg"))
            return given;
        static OwnPrefix own;
        if (own.path.empty()) {
            const fs::path made = test::freshTestFolder("wineprefix", "shared-run");
            test::ProgramStart boot({wine, "wineboot", "-i"});
            boot.environment = {"WINEPREFIX=" + made.string(), "WINEDEBUG=-all",
                                "WINEDLLOVERRIDES=mscoree,mshtml="};
            own.path = made;
            const Outcome booted = test::runProgram(boot, 180s);
            if (booted.status != 0)
                throw std::runtime_error("wineboot failed (" + std::to_string(booted.status) +
                                         "): " + booted.err);
        }
        return own.path;
    }

    // The run, its lines without the carriage returns of Windows.  A run that Wine itself ends
    // with SIGKILL (its server going away on a busy machine) is made once more, and said.
    Outcome runShared(const std::vector<std::string>& args) {
        Outcome outcome = run(args);
        if (GetParam() == Platform::Windows && outcome.status == 128 + SIGKILL && !outcome.timedOut) {
            std::cout << "note: Wine killed the run; running it once more\n";
            outcome = run(args);
        }
        std::erase(outcome.out, '\r');
        std::erase(outcome.err, '\r');
        return outcome;
    }

    // The settings file as the program names it.
    std::string settingsName() const {
        if (GetParam() == Platform::Linux)
            return ini().string();
        std::string name = "Z:" + ini().string();
        std::replace(name.begin(), name.end(), '/', '\\');
        return name;
    }

    std::string value(const std::string& sql) {
        const auto rows = server().select(sql, m_database);
        return rows.empty() || rows[0].empty() ? std::string() : rows[0][0].value_or("NULL");
    }
    std::string rows() {
        return value(
            "select concat_ws(' ', (select count(*) from kuchyne), (select count(*) from kuchynenap), "
            "(select count(*) from uctenkynakl))");
    }
};

TEST_P(SharedRun, UsageErrorsAndHelpTouchNothing) {
    insertOld();
    writeSettings("Edit1_Text=5\r\n");
    Outcome outcome = runShared({"--bogus"});
    EXPECT_EQ(outcome.status, 64) << outcome.err;
    outcome = runShared({"--help"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("Settings file: " + settingsName()), std::string::npos) << outcome.out;
    EXPECT_EQ(rows(), "3 3 1");
}

// Rows on both sides of the cutoff five days back: before it goes, on it stays.  --dry-run
// counts and deletes nothing; the run deletes, says so with -v, and the server sees one login
// and exactly the three statements.
TEST_P(SharedRun, DeletesBeforeTheCutoffDayOnlyAndTheServerSeesTheThreeStatements) {
    const std::string cutoff = value("select curdate() - interval 5 day");
    const std::string before = value("select curdate() - interval 6 day");
    server().execute(
        "insert into kuchyne (datum, stul, nazev) values ('" + before + " 23:59:59', '1', 'gone'), ('" +
            cutoff +
            " 00:00:00', '1', 'kept'), (now(), '1', 'kept');"
            " insert into kuchynenap (datum, stul, nazev) values ('" +
            before + " 00:00:00', '2', 'gone'), ('" + before + " 12:00:00', '2', 'gone'), ('" + cutoff +
            " 23:59:59', '2', 'kept');"
            " insert into uctenkynakl (datum, cislo_uctenky, nazev) values (now(), 1, 'x'), (now(), 2, 'y')",
        m_database);
    writeSettings("Edit1_Text=5\r\n", {}, {}, "Retries=0\r\nConnectTimeout=5\r\n");

    const Outcome dry = runShared({"--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "kuchyne: 1 row would be deleted\nkuchynenap: 2 rows would be deleted\n"
                       "uctenkynakl: 2 rows would be deleted\nconnection: not encrypted\n");
    EXPECT_EQ(rows(), "3 3 2");

    const std::size_t before_run = serverLog(server(), m_user).size();
    const Outcome outcome = runShared({"-v"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "kuchyne: 1 row deleted, 1 try\nkuchynenap: 2 rows deleted, 1 try\n"
                           "uctenkynakl: 2 rows deleted, 1 try\nconnection: not encrypted\n");
    EXPECT_EQ(value("select group_concat(nazev order by id) from kuchyne"), "kept,kept");
    EXPECT_EQ(value("select group_concat(nazev order by id) from kuchynenap"), "kept");
    EXPECT_EQ(rows(), "2 1 0");
    std::vector<std::string> log = serverLog(server(), m_user);
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(std::min(before_run, log.size())));
    EXPECT_EQ(log,
              (std::vector<std::string>{"Connect " + m_user + "@127.0.0.1 on " + m_database + " using TCP/IP",
                                        "Query delete from kuchyne where date(datum) < \"" + cutoff + "\"",
                                        "Query delete from kuchynenap where date(datum) < \"" + cutoff + "\"",
                                        "Query delete from uctenkynakl", "Quit "}));
}

// A delete that waits on a table another session holds locked ends at the time limit, and
// leaves neither a statement on the server nor a row deleted.
TEST_P(SharedRun, TimeoutEndsADeleteThatWaitsOnALockedTable) {
    insertOld();
    writeSettings("Edit1_Text=5\r\n", {}, {}, "Retries=0\r\nConnectTimeout=5\r\n");
    TableLock lock(server(), m_database, 8);
    const Outcome outcome = runShared({"--timeout=3"});
    EXPECT_EQ(
        server().scalar("select count(*) from information_schema.PROCESSLIST where USER = '" + m_user + "'"),
        0)
        << "the statement goes on on the server";
    lock.release();
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("time limit of 3 seconds"), std::string::npos) << outcome.err;
    EXPECT_EQ(rows(), "3 3 1");
}

// ConnectTimeout bounds an opening that a peer never answers; a node that refuses is passed
// over for the next in the list.
TEST_P(SharedRun, ConnectTimeoutBoundsTheOpeningAndTheNextNodeIsTried) {
    insertOld();
    const SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    m_host = "127.0.0.1:" + std::to_string(silent.port());
    writeSettings("Edit1_Text=5\r\n", {}, {}, "Retries=0\r\nConnectTimeout=2\r\n");
    const auto start = std::chrono::steady_clock::now();
    Outcome outcome = runShared({"--no-window"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 40s) << "the bound, not the peer, ends the run";
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.err.starts_with("vycisti: SQL Error: ")) << outcome.err;

    m_host =
        "127.0.0.1:" + std::to_string(test::freePort()) + ",127.0.0.1:" + std::to_string(server().port());
    writeSettings("Edit1_Text=5\r\n", {}, {}, "Retries=0\r\nConnectTimeout=5\r\n");
    outcome = runShared({"--no-window"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(rows(), "1 1 0");
}

// A settings file that is there but cannot be read ends the run before any connection, naming
// the file and the reason; none gives the defaults.  A missing one is said, and the defaults
// apply.
TEST_P(SharedRun, ASettingsFileThatCannotBeReadEndsTheRunBeforeAnyConnection) {
    insertOld();
    const auto endsBeforeConnecting = [&](const std::string& reason) {
        for (const char* arg : {"--no-window", "--dry-run"}) {
            const Outcome outcome = runShared({arg});
            EXPECT_EQ(outcome.status, 2) << reason << ' ' << arg;
            EXPECT_EQ(outcome.err,
                      "vycisti: The settings file " + settingsName() + " cannot be read: " + reason + ".\n")
                << arg;
        }
        EXPECT_EQ(serverLog(server(), m_user), std::vector<std::string>{});
        EXPECT_EQ(rows(), "3 3 1");
    };
    fs::create_directory(ini());
    endsBeforeConnecting("it is not a regular file");
    fs::remove(ini());

    writeSettings("Edit1_Text=5\r\n");
    const std::string settings = readFile(ini());
    std::ofstream(ini(), std::ios::binary) << std::string(2 * 1024 * 1024, ';') << "\r\n" << settings;
    endsBeforeConnecting("it is larger than 1 MiB");

    fs::remove(ini());
    const Outcome missing = runShared({"--no-window"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.starts_with("vycisti: The settings file " + settingsName() +
                                        " is missing; the defaults apply.\n"))
        << missing.err;
}

INSTANTIATE_TEST_SUITE_P(Platforms, SharedRun, testing::Values(Platform::Linux, Platform::Windows),
                         [](const auto& info) {
                             return info.param == Platform::Linux ? "Linux" : "Windows";
                         });

} // namespace
} // namespace vycisti
