// The cleanup run against a real MariaDB server.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <unistd.h>

#include "cleanup/cleanuprun.h"
#include "cleanup/clock.h"
#include "cleanup/cutoffdate.h"
#include "cleanup/daycount.h"
#include "cleanup/runtrace.h"
#include "cleanup/windowitems.h"
#include "db/connection.h"
#include "db/databaseerror.h"
#include "db/query.h"
#include "settings/formstorage.h"
#include "tests/support/mariadbserver.h"

namespace vycisti {
namespace {

using namespace std::chrono;
using test::MariaDbServer;

// Stands still at 2025-12-15 10:00, so the day count of 21 in the window gives the cutoff
// 2025-11-24 that the expectations below spell out.
class FixedClock final : public Clock {
public:
    LocalDateTime reading{year{2025} / 12 / 15, hours{10}};
    LocalDateTime now() const override { return reading; }
};

// The window's items as plain state, with a log of what the run did to them.
class RecordingWindow final : public WindowItems {
public:
    bool button1Enabled = true;
    int tag = 0;
    bool label2Visible = true; // as left by an earlier run
    bool label3Visible = true;
    std::string edit1 = "21";
    std::vector<std::string> events;
    int infoBoxes = 0;

    // Setters change the state and append to the log: the state shows how a run ended, the log in
    // which order it got there.
    void setButton1Enabled(bool enabled) override {
        button1Enabled = enabled;
        events.push_back(enabled ? "enable" : "disable");
    }
    int button1Tag() const override { return tag; }
    void setLabel2Visible(bool visible) override {
        label2Visible = visible;
        events.push_back(visible ? "show Label2" : "hide Label2");
    }
    void setLabel3Visible(bool visible) override {
        label3Visible = visible;
        events.push_back(visible ? "show Label3" : "hide Label3");
    }
    std::string edit1Text() const override { return edit1; }
    // The entry carries the button's state at this moment, which shows whether the box came up
    // before or after the button was enabled again.
    void showInfoMessage(const std::string& text, const std::string& caption) override {
        ++infoBoxes;
        events.push_back("box '" + text + "' '" + caption + "'" +
                         (button1Enabled ? " enabled" : " disabled"));
    }
};

class CleanupRun : public testing::Test {
protected:
    // Static because it initializes m_folder while the fixture is still being built. Process id
    // and test name keep tests that run side by side apart, and what an earlier process with the
    // same id left behind is removed first.
    static std::filesystem::path makeFolder() {
        auto folder = std::filesystem::temp_directory_path() /
                      ("vycisti-run-" + std::to_string(::getpid()) + "-" +
                       testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        return folder;
    }

    // The settings file is written after storage has been constructed on its path, so these tests
    // depend on the file being read during the run and not at construction.
    void SetUp() override {
        m_database = server().createSalesDatabase();
        m_user = server().createUser("run");
        writeSettings(m_user, "pw-" + m_user, m_database);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    static MariaDbServer& server() { return MariaDbServer::instance(); }

    // Replaces the whole file. The temporary stream is destroyed at the end of the statement, so
    // the text is flushed and the file closed before a run reads it.
    void writeSettings(const std::string& user, const std::string& password, const std::string& database) {
        std::ofstream(ini()) << "[MySql]\nIP=" << server().host() << "\nPort=" << server().port()
                             << "\nUser=" << user << "\nPassword=" << password << "\nDatabase=" << database
                             << "\n";
    }

    std::filesystem::path ini() const { return m_folder / "vycisti.INI"; }

    void insert(const std::string& table, const std::string& datum) {
        server().execute("insert into " + table + " (datum, stul, nazev) values ('" + datum + "', '1', 'x')",
                         m_database);
    }
    void insertReceipt(const std::string& datum) {
        server().execute("insert into uctenkynakl (datum, cislo_uctenky, nazev) values ('" + datum +
                             "', 7, 'x')",
                         m_database);
    }
    // Sorted by the query, so the result can be compared as a whole whatever order the rows were
    // inserted in. A null date would appear as the text NULL.
    std::vector<std::string> dates(const std::string& table) {
        std::vector<std::string> out;
        for (const auto& row : server().select("select datum from " + table + " order by datum", m_database))
            out.push_back(row.at(0).value_or("NULL"));
        return out;
    }
    std::int64_t count(const std::string& table) {
        return server().scalar("select count(*) from " + table, m_database);
    }
    // Takes the entries of the run's own user, which leaves out the inserts and counts the test
    // itself sends through server(). Login entries are dropped as well.
    std::vector<std::string> statementsSent() {
        std::vector<std::string> out;
        for (const auto& entry : server().generalLog(m_user))
            if (entry.commandType == "Query")
                out.push_back(entry.argument);
        return out;
    }

    // The context is new for each call but refers to the same window, storage, connection and
    // query, so a second call in a test sees what the first one left, an open connection included.
    void run() {
        CleanupContext ctx{window, storage, connection, query, clock};
        runCleanup(ctx);
    }

    // The order of these members matters: storage takes its path from m_folder, and query is built
    // on connection, so each must come after what it uses.
    std::filesystem::path m_folder = makeFolder();
    std::string m_database;
    std::string m_user;
    RecordingWindow window;
    FixedClock clock;
    FormStorage storage{ini()};
    Connection connection;
    Query query{connection};
};

TEST_F(CleanupRun, KeepsTheCutoffDateAndLaterAndEmptiesUctenkynakl) {
    // The rows lie on both sides of the cutoff: one second before midnight of 2025-11-24 goes,
    // midnight itself stays. They are inserted out of date order on purpose of the comparison,
    // which sorts them.
    for (const char* table : {"kuchyne", "kuchynenap"}) {
        insert(table, "2025-11-23 23:59:59");
        insert(table, "2025-11-24 00:00:00");
        insert(table, "2025-11-24 23:59:59");
        insert(table, "2025-12-15 09:00:00");
        insert(table, "2024-01-01 12:00:00");
    }
    // This table is emptied without regard to the date, so even a receipt from the day of the run
    // must go.
    insertReceipt("2025-12-15 08:00:00");
    insertReceipt("2020-01-01 08:00:00");

    run();

    const std::vector<std::string> kept{"2025-11-24 00:00:00", "2025-11-24 23:59:59", "2025-12-15 09:00:00"};
    EXPECT_EQ(dates("kuchyne"), kept);
    EXPECT_EQ(dates("kuchynenap"), kept);
    EXPECT_EQ(count("uctenkynakl"), 0);

    // The whole sequence is compared: the labels left visible are hidden before any work, each is
    // shown again in turn, and the box comes while the button is still disabled.
    EXPECT_EQ(window.events,
              (std::vector<std::string>{"disable", "hide Label2", "hide Label3", "show Label2", "show Label3",
                                        "box 'Hotovo - uvolněno' 'Údržba kasa' disabled", "enable"}));
    // A run that succeeds clears the statement text; the failure tests below find the failed
    // statement still there.
    EXPECT_TRUE(query.SQL().empty());
    EXPECT_EQ(storage.iniSection(), "TForm1");
}

// The counts promise exactly what the run then deletes: the rows of the day before the cutoff
// are counted, those of the cutoff day itself are not.
TEST_F(CleanupRun, CountsAtTheCutoffAreWhatTheRunDeletes) {
    for (const char* table : {"kuchyne", "kuchynenap"}) {
        insert(table, "2025-11-23 00:00:00");
        insert(table, "2025-11-23 23:59:59");
        insert(table, "2025-11-24 00:00:00");
        insert(table, "2025-11-24 23:59:59");
    }
    insertReceipt("2025-12-15 08:00:00");

    CleanupContext ctx{window, storage, connection, query, clock};
    std::vector<std::pair<std::string, std::uint64_t>> counted;
    for (const TableCount& count : countCleanup(ctx))
        counted.emplace_back(tableName(count.table), count.rows);
    // The two rows of 2025-11-23 count in each dated table, the two of 2025-11-24 do not. The
    // single receipt counts although it is from the day of the run.
    EXPECT_EQ(counted, (std::vector<std::pair<std::string, std::uint64_t>>{
                           {"kuchyne", 2}, {"kuchynenap", 2}, {"uctenkynakl", 1}}));
    // Counting by itself has deleted nothing.
    EXPECT_EQ(count("kuchyne"), 4);

    run();
    EXPECT_EQ(count("kuchyne"), 2);
    EXPECT_EQ(count("kuchynenap"), 2);
    EXPECT_EQ(count("uctenkynakl"), 0);
}

// The trace of a run passes every item on to the window and keeps what the run did, as far as
// it came, for the run's event.
TEST_F(CleanupRun, ItsTraceKeepsTheCutoffAndTheRowsOfEachTableCleaned) {
    insert("kuchyne", "2025-11-23 23:59:59");
    insert("kuchyne", "2024-01-01 12:00:00");
    insert("kuchynenap", "2025-11-24 00:00:00");
    insertReceipt("2025-12-15 08:00:00");
    // The trace wraps the window and takes its place in the context, so the run talks to the trace
    // and the window's log must still come out the same.
    RunTrace trace(window, "started with a word argument");
    CleanupContext ctx{trace, storage, connection, query, clock};
    runCleanup(ctx);

    EXPECT_EQ(doneEvent(trace.facts()).strings[0], "kuchyne: 2 rows deleted");
    // The only row here is from the cutoff day itself, so the table is cleaned with nothing
    // deleted and still gets its line.
    EXPECT_EQ(doneEvent(trace.facts()).strings[1], "kuchynenap: 0 rows deleted");
    EXPECT_EQ(doneEvent(trace.facts()).strings[2], "uctenkynakl: 1 row deleted");
    EXPECT_EQ(trace.facts().cutoff, "2025-11-24");
    EXPECT_EQ(trace.facts().started, "started with a word argument");
    EXPECT_EQ(window.events,
              (std::vector<std::string>{"disable", "hide Label2", "hide Label3", "show Label2", "show Label3",
                                        "box 'Hotovo - uvolněno' 'Údržba kasa' disabled", "enable"}));

    // A failing second statement: the first table's rows are known, the second's are not.
    server().execute("drop table kuchynenap", m_database);
    // A new trace, so the facts of the first run are not mixed in. The first run already deleted
    // both old rows of kuchyne, hence 0 rows for it this time.
    RunTrace failing(window, "started with the window's button");
    CleanupContext again{failing, storage, connection, query, clock};
    EXPECT_THROW(runCleanup(again), DatabaseError);
    ASSERT_EQ(failing.facts().cleaned.size(), 1u);
    EXPECT_EQ(endedEvent(failing.facts(), RunEnd::Failed, "x", "y").strings[2],
              "cleaned before it ended: kuchyne: 0 rows deleted");
}

// The text is compared to the letter, including the quotes around the date and the order of the
// tables.
TEST_F(CleanupRun, SendsExactlyTheThreeStatementsAfterLogin) {
    run();
    EXPECT_EQ(statementsSent(),
              (std::vector<std::string>{"delete from kuchyne where date(datum) < \"2025-11-24\"",
                                        "delete from kuchynenap where date(datum) < \"2025-11-24\"",
                                        "delete from uctenkynakl"}));
    // statementsSent() keeps nothing but queries, so the log is gone through once more to show
    // that the client sends no other kind of command, such as a ping or a change of database.
    const auto log = server().generalLog(m_user);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().commandType, "Connect");
    for (const auto& entry : log)
        EXPECT_TRUE(entry.commandType == "Connect" || entry.commandType == "Query")
            << entry.commandType << ": " << entry.argument;
}

// The runs share one window, so infoBoxes would keep a box from any of them. Apart from the box, a
// quiet run ends like a normal one.
TEST_F(CleanupRun, QuietFlagOfAnyNonZeroValueShowsNoBox) {
    for (int tag : {1, -1, 7}) {
        window.tag = tag;
        run();
        EXPECT_EQ(window.infoBoxes, 0) << tag;
        EXPECT_TRUE(window.label2Visible && window.label3Visible && window.button1Enabled);
    }
}

TEST_F(CleanupRun, DayCountIsReadAtEveryRun) {
    insert("kuchyne", "2025-12-10 12:00:00");
    // Hexadecimal with blanks around it: $0a is 10, the cutoff is 2025-12-05 and the row of
    // 2025-12-10 stays. With 0 the cutoff is 2025-12-15 and the row goes.
    window.edit1 = " $0a ";
    run();
    EXPECT_EQ(count("kuchyne"), 1);
    window.edit1 = "0";
    run();
    EXPECT_EQ(count("kuchyne"), 0);
}

TEST_F(CleanupRun, InvalidDayCountEndsTheRunBeforeAnyStatement) {
    insert("kuchyne", "2000-01-01 00:00:00");
    // Finding this text unchanged afterwards shows that the run failed before it touched the
    // query.
    query.setSQL("select 1"); // left by an earlier failed run
    window.edit1 = "21d";

    try {
        run();
        FAIL() << "the run went on";
    } catch (const ConvertError& e) {
        EXPECT_STREQ(e.what(), "'21d' is not a valid integer value");
    }
    // The button comes back even when the run throws, so the user can try again. The labels stay
    // hidden because no table was cleaned.
    EXPECT_TRUE(window.button1Enabled);
    EXPECT_FALSE(window.label2Visible);
    EXPECT_FALSE(window.label3Visible);
    EXPECT_EQ(window.infoBoxes, 0);
    EXPECT_EQ(query.SQL(), std::vector<std::string>{"select 1"});
    EXPECT_FALSE(connection.connected());
    // The connection already holds the settings although it was never opened: they are loaded
    // before the day count is parsed.
    EXPECT_EQ(connection.user(), m_user);
    EXPECT_EQ(connection.port(), server().port());
    EXPECT_EQ(connection.database(), m_database);
    EXPECT_EQ(storage.iniSection(), "TForm1");
    EXPECT_EQ(count("kuchyne"), 1);
    EXPECT_TRUE(statementsSent().empty());
}

TEST_F(CleanupRun, CutoffBeforeYearOneEndsTheRunBeforeAnyStatement) {
    // One day more than the largest count possible from 2025-12-15: 739599 gives 0001-01-01.
    window.edit1 = "739600";
    EXPECT_THROW(run(), DateRangeError);
    EXPECT_TRUE(window.button1Enabled);
    EXPECT_FALSE(connection.connected());
}

TEST_F(CleanupRun, FailingFirstStatementTouchesNothing) {
    insert("kuchyne", "2000-01-01 00:00:00");
    insertReceipt("2000-01-01 00:00:00");
    // A wrong password shows up at the first statement, because the run does not log in before it
    // has one to execute.
    writeSettings(m_user, "wrong password", m_database);

    try {
        run();
        FAIL() << "logged in with a wrong password";
    } catch (const DatabaseError& e) {
        // Just the start is compared, since the server's text goes on with the user and host. 1045
        // is the server's code for a denied login.
        EXPECT_TRUE(std::string(e.what()).starts_with("SQL Error: Access denied")) << e.what();
        EXPECT_EQ(e.errorCode(), 1045u);
    }
    EXPECT_TRUE(window.button1Enabled);
    EXPECT_FALSE(window.label2Visible);
    EXPECT_FALSE(window.label3Visible);
    EXPECT_EQ(window.infoBoxes, 0);
    // The failed statement stays in the query, which tells how far the run came.
    EXPECT_EQ(query.SQL().at(0), "delete from kuchyne where date(datum) < \"2025-11-24\"");
    EXPECT_EQ(count("kuchyne"), 1);
    EXPECT_EQ(count("uctenkynakl"), 1);

    // Settings put right are taken at the next run, which opens the connection anew.
    writeSettings(m_user, "pw-" + m_user, m_database);
    // The failed login left the connection closed, so the same objects can be used again without
    // any reset.
    run();
    EXPECT_EQ(count("kuchyne"), 0);
    EXPECT_EQ(count("uctenkynakl"), 0);
}

TEST_F(CleanupRun, FailingSecondStatementLeavesTheFirstInEffect) {
    insert("kuchyne", "2000-01-01 00:00:00");
    insertReceipt("2000-01-01 00:00:00");
    // With the second table missing, the first delete succeeds and the second fails on the server,
    // not at login.
    server().execute("drop table kuchynenap", m_database);

    try {
        run();
        FAIL() << "the missing table went unnoticed";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("SQL Error: Table")) << e.what();
    }
    // The deletes are not undone together: the first one holds, and the third is never reached.
    EXPECT_EQ(count("kuchyne"), 0);
    EXPECT_EQ(count("uctenkynakl"), 1);
    EXPECT_TRUE(window.button1Enabled);
    // Label2 is shown once kuchyne is cleaned, Label3 once kuchynenap is, so the labels tell which
    // deletes went through.
    EXPECT_TRUE(window.label2Visible);
    EXPECT_FALSE(window.label3Visible);
    EXPECT_EQ(window.infoBoxes, 0);
    EXPECT_EQ(query.SQL().at(0), "delete from kuchynenap where date(datum) < \"2025-11-24\"");
    // A statement refused by the server does not close the connection.
    EXPECT_TRUE(connection.connected());
}

// The third table has no label of its own, so the window differs from a finished run just by the
// missing box.
TEST_F(CleanupRun, FailingThirdStatementLeavesBothLabelsShown) {
    insert("kuchyne", "2000-01-01 00:00:00");
    insert("kuchynenap", "2000-01-01 00:00:00");
    server().execute("drop table uctenkynakl", m_database);

    EXPECT_THROW(run(), DatabaseError);
    EXPECT_EQ(count("kuchyne"), 0);
    EXPECT_EQ(count("kuchynenap"), 0);
    EXPECT_TRUE(window.label2Visible);
    EXPECT_TRUE(window.label3Visible);
    EXPECT_TRUE(window.button1Enabled);
    EXPECT_EQ(window.infoBoxes, 0);
    EXPECT_EQ(query.SQL().at(0), "delete from uctenkynakl");
}

TEST_F(CleanupRun, SettingsChangedWhileConnectedAreIgnored) {
    // Opens the connection with the valid settings; the second run must go through on it, since a
    // new login would be refused.
    run();
    writeSettings(m_user, "wrong password", "no_such_database");
    insert("kuchyne", "2000-01-01 00:00:00");
    run();
    EXPECT_EQ(count("kuchyne"), 0);
    EXPECT_EQ(connection.password(), "wrong password"); // stored, not used
}

// Needs neither fixture nor server. The defaults can be read from the connection because they are
// stored there before the bad day count ends the run.
TEST(CleanupRunDefaults, WithoutSettingsFileTheLocalServerIsAskedFor) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("vycisti-nofile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    FormStorage storage(folder / "vycisti.INI");
    RecordingWindow window;
    window.edit1 = "not a number"; // stops the run before it connects anywhere
    FixedClock clock;
    Connection connection;
    Query query(connection);
    CleanupContext ctx{window, storage, connection, query, clock};
    EXPECT_THROW(runCleanup(ctx), ConvertError);
    EXPECT_EQ(connection.hostName(), "localhost");
    EXPECT_EQ(connection.password(), "");
    EXPECT_EQ(connection.user(), "root");
    EXPECT_EQ(connection.port(), 3306);
    EXPECT_EQ(connection.database(), "prodej");
    EXPECT_EQ(connection.libraryLocation(), ".\\libmySQL50.dll");
    // Reading settings that do not exist must not create the file.
    EXPECT_FALSE(std::filesystem::exists(folder / "vycisti.INI"));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace vycisti
