// The built program on a single server whose rows a session of the test holds: a statement
// that meets a deadlock or a lock wait is sent again, up to the Retries setting, and only
// that statement.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/galera/programrun.h"
#include "tests/galera/session.h"
#include "tests/support/mariadbserver.h"

namespace vycisti::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr int oldRows = 3;

class Retries : public testing::Test {
protected:
    void SetUp() override {
        m_database = server().createSalesDatabase();
        m_user = server().createUser("retry");
        // Old rows first, so that the delete's scan in key order meets them before the new ones.
        for (const char* table : {"kuchyne", "kuchynenap"})
            server().execute(
                std::string("INSERT INTO ") + table +
                    " (datum, stul, nazev) SELECT '2001-02-03 10:00', 'S1', 'Guláš' FROM seq_1_to_" +
                    std::to_string(oldRows) + "; INSERT INTO " + table +
                    " (datum, stul, nazev) VALUES (NOW(), 'S2', 'Pivo')",
                m_database);
        server().execute("INSERT INTO uctenkynakl (datum, cislo_uctenky, nazev) VALUES (NOW(), 1, 'Pivo')",
                         m_database);
        server().execute("CREATE TABLE ballast (id INT PRIMARY KEY)", m_database);
    }

    static MariaDbServer& server() { return MariaDbServer::instance(); }

    Session holder() const {
        Session::Login login;
        login.socket = server().socketPath();
        login.database = m_database;
        return Session(login);
    }

    void writeSettings(ProgramRun& program, const std::string& retries) const {
        ProgramRun::Keys keys = {{"IP", server().host()},
                                 {"Port", std::to_string(server().port())},
                                 {"User", m_user},
                                 {"Password", "pw-" + m_user},
                                 {"Database", m_database}};
        if (!retries.empty())
            keys.emplace_back("Retries", retries);
        program.writeSettings(keys);
    }

    // How many times the program sent a statement beginning with the text.
    int sent(const std::string& statementStart) const {
        const auto log = server().generalLog(m_user);
        return static_cast<int>(
            std::count_if(log.begin(), log.end(), [&](const MariaDbServer::LogEntry& entry) {
                return entry.commandType == "Query" && entry.argument.starts_with(statementStart);
            }));
    }

    // The program's delete of kuchyne is at the server (a transaction waiting for a lock is not
    // always listed as such, the statement is).
    bool deleting(Session& observer) const {
        return observer.number("SELECT COUNT(*) FROM information_schema.processlist WHERE user = '" + m_user +
                               "' AND info LIKE 'delete from kuchyne %'") > 0;
    }

    bool waitFor(const std::function<bool()>& done, ProgramRun& program) const {
        const auto deadline = SteadyClock::now() + 60s;
        while (!done()) {
            if (!program.running() || SteadyClock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    std::int64_t count(const std::string& table) const {
        return server().scalar("SELECT COUNT(*) FROM " + table, m_database);
    }

    std::string m_database;
    std::string m_user;
};

// A session holds the last old row of kuchyne for the whole run: every try of the delete waits
// out the server's lock wait timeout.
TEST_F(Retries, LockWaitIsSentAgainUpToTheLimitThenReported) {
    server().execute("SET GLOBAL innodb_lock_wait_timeout = 1");
    struct Case {
        std::string retries;
        int sends;
    };
    for (const Case& c : {Case{"0", 1}, Case{"2", 3}}) {
        SCOPED_TRACE("Retries=" + c.retries);
        const int before = sent("delete from kuchyne ");
        Session lock = holder();
        lock.execute("BEGIN");
        lock.select("SELECT id FROM kuchyne WHERE id = " + std::to_string(oldRows) + " FOR UPDATE");

        ProgramRun program;
        writeSettings(program, c.retries);
        const ProgramRun::Outcome outcome = program.run();
        lock.execute("ROLLBACK");

        EXPECT_EQ(outcome.status, 2);
        EXPECT_TRUE(outcome.err.starts_with("vycisti: SQL Error: Lock wait timeout exceeded")) << outcome.err;
        // The last failure alone.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_EQ(sent("delete from kuchyne ") - before, c.sends);
        EXPECT_EQ(sent("delete from kuchynenap "), 0);
        EXPECT_EQ(count("kuchyne"), oldRows + 1);
        EXPECT_EQ(count("uctenkynakl"), 1);
    }
}

// The deadlock: the program's delete holds the first old rows and waits for the last, which a
// session holds; that session then asks for the first.  The session has written more, so
// the server takes the program's statement back.
class Deadlock : public Retries {
protected:
    // Runs the program into the deadlock, and lets the session commit once the program has
    // ended or waits again.
    ProgramRun::Outcome runIntoDeadlock(const std::string& retries) {
        server().execute("SET GLOBAL innodb_lock_wait_timeout = 30");
        Session other = holder();
        Session observer = holder();
        other.execute("BEGIN");
        other.execute("INSERT INTO ballast SELECT seq FROM seq_1_to_5000");
        other.execute("UPDATE kuchyne SET nazev = 'Held' WHERE id = " + std::to_string(oldRows));

        ProgramRun program;
        writeSettings(program, retries);
        program.start();
        if (!waitFor([&] { return deleting(observer); }, program)) {
            ADD_FAILURE() << "the program's delete never reached the server";
            return program.wait();
        }
        // Its scan of four rows has long reached the held one.
        std::this_thread::sleep_for(300ms);
        try {
            other.execute("UPDATE kuchyne SET nazev = 'Held' WHERE id = 1");
        } catch (const SessionError& error) {
            ADD_FAILURE() << "the server took back the session's statement, not the program's: "
                          << error.what();
        }
        waitFor([&] { return sent("delete from kuchyne ") >= 2 && deleting(observer); }, program);
        other.execute("COMMIT");
        return program.wait();
    }
};

TEST_F(Deadlock, IsSentAgainAndTheRunCompletes) {
    const ProgramRun::Outcome outcome = runIntoDeadlock("");

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(reportedTries(outcome.out, "kuchyne"), 2) << outcome.out;
    EXPECT_EQ(reportedRows(outcome.out, "kuchyne"), oldRows) << outcome.out;
    EXPECT_EQ(reportedTries(outcome.out, "kuchynenap"), 1) << outcome.out;
    EXPECT_EQ(reportedTries(outcome.out, "uctenkynakl"), 1) << outcome.out;
    // Only the statement that failed went twice.
    EXPECT_EQ(sent("delete from kuchyne "), 2);
    EXPECT_EQ(sent("delete from kuchynenap "), 1);
    EXPECT_EQ(sent("delete from uctenkynakl"), 1);
    EXPECT_EQ(count("kuchyne"), 1);
    EXPECT_EQ(count("kuchynenap"), 1);
    EXPECT_EQ(count("uctenkynakl"), 0);
}

TEST_F(Deadlock, WithNoRetriesEndsTheRunAtOnce) {
    const ProgramRun::Outcome outcome = runIntoDeadlock("0");

    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.err.starts_with("vycisti: SQL Error: Deadlock found when trying to get lock"))
        << outcome.err;
    EXPECT_EQ(sent("delete from kuchyne "), 1);
    EXPECT_EQ(sent("delete from kuchynenap "), 0);
    EXPECT_EQ(count("kuchyne"), oldRows + 1);
    EXPECT_EQ(count("uctenkynakl"), 1);
}

} // namespace
} // namespace vycisti::test
