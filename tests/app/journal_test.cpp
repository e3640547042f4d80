// The built program with its standard output and error on the journal's stream, as systemd
// connects a service's: a pipe, named by JOURNAL_STREAM.  Each line then begins with the
// priority the journal files it under; on any other stream the lines stay as they are.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/mariadbserver.h"
#include "tests/support/programrun.h"

namespace vycisti {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::MariaDbServer;
using test::Outcome;

std::string streamOf(int fd) {
    struct stat status {};
    ::fstat(fd, &status);
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// Which stream JOURNAL_STREAM names.
enum class Journal { None, Shared, ErrorOnly, Elsewhere };

class JournalLines : public testing::Test {
protected:
    void SetUp() override {
        m_folder =
            test::freshTestFolder("journal", testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::copy_file(VYCISTI_PROGRAM, m_folder / "vycisti");
        m_database = server().createSalesDatabase();
        m_user = server().createUser("jour");
        writeSettings("pw-" + m_user);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    static MariaDbServer& server() { return MariaDbServer::instance(); }

    void writeSettings(const std::string& password, const std::string& more = {}) {
        std::ofstream(m_folder / "vycisti.INI")
            << "[MySql]\r\nIP=" << server().host() << "\r\nPort=" << server().port() << "\r\nUser=" << m_user
            << "\r\nPassword=" << password << "\r\nDatabase=" << m_database << "\r\n"
            << more << "\r\n[TForm1]\r\nEdit1_Text=5\r\n";
    }
    void insertOld() { server().insertSalesRows(m_database, {30, 0}); }

    // The program without a display; standard output and error are pipes, one pipe for both
    // where JOURNAL_STREAM names a shared stream, as systemd gives a service.
    Outcome run(std::vector<std::string> args, Journal journal) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        const bool shared = journal == Journal::Shared;
        std::string stream = "JOURNAL_STREAM";
        switch (journal) {
        case Journal::None:
            break;
        case Journal::Shared:
            stream += "=" + streamOf(out[1]);
            break;
        case Journal::ErrorOnly:
            stream += "=" + streamOf(err[1]);
            break;
        case Journal::Elsewhere: {
            // A journal stream the service had, but not this program's: its output was redirected.
            int other[2];
            if (::pipe(other) == 0) {
                stream += "=" + streamOf(other[1]);
                ::close(other[0]);
                ::close(other[1]);
            }
            break;
        }
        }
        args.insert(args.begin(), (m_folder / "vycisti").string());
        Outcome outcome;
        {
            test::ProgramStart start(std::move(args));
            start.environment = {stream};
            start.out = out[1];
            start.err = shared ? out[1] : err[1];
            test::ProgramProcess program(start);
            ::close(out[1]);
            ::close(err[1]);
            // The lines are few: the pipes hold them until the program has ended.
            outcome = program.wait(120s);
        }
        outcome.out = readAll(out[0]);
        outcome.err = readAll(err[0]);
        ::close(out[0]);
        ::close(err[0]);
        return outcome;
    }

    fs::path m_folder;
    std::string m_database;
    std::string m_user;
};

std::string accessDenied(const std::string& user) {
    return "vycisti: SQL Error: Access denied for user '" + user + "'";
}

TEST_F(JournalLines, TheLineThatEndsAFailedRunIsAnError) {
    writeSettings("wrong password");
    const Outcome journal = run({"--no-window"}, Journal::Shared);
    EXPECT_EQ(journal.status, 2);
    EXPECT_TRUE(journal.out.starts_with("<3>" + accessDenied(m_user))) << journal.out;
    EXPECT_TRUE(journal.out.ends_with("\n")) << journal.out;
    EXPECT_EQ(journal.out.find("\n"), journal.out.size() - 1) << journal.out;

    // Anywhere else the line is as it always was.
    for (const Journal elsewhere : {Journal::None, Journal::Elsewhere}) {
        const Outcome plain = run({"--no-window"}, elsewhere);
        EXPECT_EQ(plain.status, 2);
        EXPECT_EQ(plain.err, journal.out.substr(3));
    }
}

TEST_F(JournalLines, CountsAreInformationAndOnlyTheJournalsStreamCarriesPriorities) {
    insertOld();
    Outcome outcome = run({"--no-window", "-v"}, Journal::Shared);
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_EQ(outcome.out, "<6>kuchyne: 1 row deleted, 1 try\n<6>kuchynenap: 1 row deleted, 1 try\n"
                           "<6>uctenkynakl: 1 row deleted, 1 try\n<6>connection: not encrypted\n");

    insertOld();
    outcome = run({"--dry-run"}, Journal::Shared);
    EXPECT_EQ(outcome.out, "<6>kuchyne: 1 row would be deleted\n<6>kuchynenap: 1 row would be deleted\n"
                           "<6>uctenkynakl: 1 row would be deleted\n<6>connection: not encrypted\n");

    // Standard error alone leads to the journal: standard output's lines stay plain.
    outcome = run({"--no-window", "-v"}, Journal::ErrorOnly);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "kuchyne: 1 row deleted, 1 try\nkuchynenap: 1 row deleted, 1 try\n"
                           "uctenkynakl: 1 row deleted, 1 try\nconnection: not encrypted\n");
    EXPECT_EQ(outcome.err, "");
}

TEST_F(JournalLines, EachLineOfAUsageErrorIsAnError) {
    const Outcome outcome = run({"--bogus"}, Journal::Shared);
    EXPECT_EQ(outcome.status, 64);
    std::istringstream lines(outcome.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(line.starts_with("<3>")) << line;
    EXPECT_EQ(count, 3) << outcome.out;
    EXPECT_NE(outcome.out.find("<3>vycisti: unknown option '--bogus'\n"), std::string::npos) << outcome.out;
}

// A row held locked by another session past the server's lock wait: the try after it is a
// warning, and the table's count says how many tries it took.
TEST_F(JournalLines, ATryAfterAFailureIsAWarning) {
    const std::int64_t lockWait = server().scalar("select @@global.innodb_lock_wait_timeout");
    server().execute("set global innodb_lock_wait_timeout = 1");
    insertOld();
    writeSettings("pw-" + m_user, "Retries=10\r\n");
    std::thread holder([this] {
        try {
            server().execute("start transaction; select id from kuchyne order by id limit 1 for update; "
                             "do sleep(2); commit",
                             m_database);
        } catch (...) {
        }
    });
    for (int i = 0;
         i < 500 && server().scalar("select count(*) from information_schema.PROCESSLIST where INFO "
                                    "like 'do sleep%'") == 0;
         ++i)
        std::this_thread::sleep_for(10ms);
    const Outcome outcome = run({"--no-window", "-v"}, Journal::Shared);
    holder.join();
    server().execute("set global innodb_lock_wait_timeout = " + std::to_string(lockWait));

    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_TRUE(outcome.out.starts_with("<4>kuchyne: try 2 after error 1205 ")) << outcome.out;
    EXPECT_NE(outcome.out.find("\n<6>kuchyne: 1 row deleted, "), std::string::npos) << outcome.out;
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.starts_with(line.find(": try ") != std::string::npos ? "<4>" : "<6>")) << line;
}

} // namespace
} // namespace vycisti
