/*
 * Runs a connection and its query against a real MariaDB server and checks when the connection
 * opens, what it sends, what it counts and how it fails. The fixture gives each test its own
 * database and login, so the server's log can be filtered to that test's session. Statements go
 * through the connection under test, while preparation and checks go through the server object and
 * leave no trace in that log. Settings are only stored when set and take effect at the next
 * opening, which is what the tests on changed settings, failed logins and dropped connections rely
 * on.
 */
#include "db/connection.h"
#include "db/databaseerror.h"
#include "db/query.h"
#include "tests/support/mariadbserver.h"
#include "tests/support/recordingproxy.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace vycisti {
namespace {

using test::MariaDbServer;

// A port of 127.0.0.1 where nothing listens.
int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the zeroed address is 0, so the system picks a free one. The socket never
    // listens, and closing it gives the port back.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Reads back the port that was picked; the length is both input and output, so it must hold
    // the structure's size before the call.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The error ExecSQL raises; fails the test when there is none.
DatabaseError execError(Query& query) {
    try {
        query.ExecSQL();
    } catch (const DatabaseError& error) {
        return error;
    }
    // Records the failure without leaving the function, which still has to return an error object.
    ADD_FAILURE() << "no error from " << query.text();
    return DatabaseError("");
}

// A sales database and a login of the test's own on the test process's server, and the
// connection under test set up for them.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_database = m_server.createSalesDatabase();
        m_user = m_server.createUser();
        // Stores the settings without connecting; the first ExecSQL does that.
        setLogin(*m_connection);
    }

    void setLogin(Connection& connection) const {
        connection.setHostName(m_server.host());
        connection.setPort(m_server.port());
        connection.setUser(m_user);
        // Has to match the password createUser gives the login.
        connection.setPassword("pw-" + m_user);
        connection.setDatabase(m_database);
        connection.setLibraryLocation(".\\libmySQL50.dll");
    }

    // Reuses the one query object; an error from the statement passes through and fails the test
    // unless it is caught.
    std::uint64_t exec(const std::string& sql) {
        m_query.setSQL(sql);
        m_query.ExecSQL();
        return m_query.RowsAffected();
    }

    // Asked through the server object, so a count neither opens the connection under test nor adds
    // to its log.
    std::int64_t count(const std::string& table) {
        return m_server.scalar("SELECT COUNT(*) FROM " + table, m_database);
    }

    // Row i is dated noon on day i + 1 of March 2024, so 5 rows cover 1 to 5 March. The day is
    // built with a fixed leading 0, which allows at most 9 rows.
    void insertRows(const std::string& table, int rows) {
        for (int i = 0; i < rows; ++i)
            m_server.execute("INSERT INTO " + table + " (datum, stul, nazev) VALUES ('2024-03-0" +
                                 std::to_string(i + 1) + " 12:00:00', 'S1', 'Guláš')",
                             m_database);
    }

    // Gives the log entries of this test's login as "type argument", the form connectEntry and the
    // expected lists use.
    std::vector<std::string> commands() {
        std::vector<std::string> result;
        for (const auto& entry : m_server.generalLog(m_user))
            result.push_back(entry.commandType + " " + entry.argument);
        return result;
    }

    std::string connectEntry(const std::string& database) const {
        return "Connect " + m_user + "@127.0.0.1 on " + database + " using TCP/IP";
    }

    MariaDbServer& m_server = MariaDbServer::instance();
    std::string m_database;
    std::string m_user;
    // Must stay declared before m_query, which is constructed from it. Being a pointer, it can be
    // destroyed in mid-test to see the closing.
    std::unique_ptr<Connection> m_connection = std::make_unique<Connection>();
    Query m_query{*m_connection};
};

TEST_F(ConnectionTest, OpensOnTheFirstStatementOnly) {
    EXPECT_FALSE(m_connection->connected());
    m_query.setSQL("DELETE FROM uctenkynakl");
    EXPECT_FALSE(m_connection->connected());
    // Not even a login has reached the server after the text was set.
    EXPECT_TRUE(commands().empty());

    m_query.ExecSQL();
    EXPECT_TRUE(m_connection->connected());
}

// After the login with its database the connection sends the statements exactly as they
// stand, and at the end the orderly quit of the closing: nothing of its own.
TEST_F(ConnectionTest, SendsNothingButTheStatements) {
    // Stands between client and server and records the raw commands, since the server's log shows
    // neither line breaks nor the quit. It has to be set before the first statement, as a later
    // change of port would be ignored.
    test::RecordingProxy wire(m_server.port());
    m_connection->setPort(wire.port());
    exec("DELETE FROM kuchyne WHERE datum < '2024-03-01'");
    exec("DELETE FROM kuchynenap WHERE datum < '2024-03-01'");
    exec("DELETE FROM uctenkynakl");

    // The server logs a statement without its trailing line break.
    EXPECT_EQ(commands(), (std::vector<std::string>{connectEntry(m_database),
                                                    "Query DELETE FROM kuchyne WHERE datum < '2024-03-01'",
                                                    "Query DELETE FROM kuchynenap WHERE datum < '2024-03-01'",
                                                    "Query DELETE FROM uctenkynakl"}));

    // Destroying the connection sends the quit. m_query refers to the destroyed object from here
    // on and must not be used again.
    m_connection.reset();
    ASSERT_TRUE(wire.waitForDisconnect());
    // The protocol's command bytes for a query and for quit. They are joined to the text at run
    // time because in one literal the "DE" of DELETE would be taken as hex digits of the escape.
    const std::string query = "\x03", quit = "\x01";
    EXPECT_EQ(wire.commands(),
              (std::vector<std::string>{query + "DELETE FROM kuchyne WHERE datum < '2024-03-01'\r\n",
                                        query + "DELETE FROM kuchynenap WHERE datum < '2024-03-01'\r\n",
                                        query + "DELETE FROM uctenkynakl\r\n", quit}));
}

TEST_F(ConnectionTest, RowsAffectedCountsTheRowsOfTheStatement) {
    insertRows("kuchyne", 5);
    // The rows are dated 1 to 5 March at noon, so three lie before 4 March and two remain for the
    // statements that follow.
    EXPECT_EQ(exec("DELETE FROM kuchyne WHERE datum < '2024-03-04'"), 3u);
    EXPECT_EQ(exec("UPDATE kuchyne SET stul = 'S2'"), 2u);
    EXPECT_EQ(exec("DELETE FROM uctenkynakl"), 0u);
    // Rows returned count as well.
    EXPECT_EQ(exec("SELECT id FROM kuchyne"), 2u);
    EXPECT_EQ(count("kuchyne"), 2);
}

// A procedure's results all have to be read, or the next statement finds the connection out
// of step.
TEST_F(ConnectionTest, DrainsEveryResultOfAStatement) {
    insertRows("kuchyne", 3);
    m_server.execute("CREATE PROCEDURE two_results() BEGIN SELECT id FROM kuchyne; SELECT 1; END",
                     m_database);
    // The first result has 3 rows and the second 1: the count is that of the first, not the sum 4
    // or the last.
    EXPECT_EQ(exec("CALL two_results()"), 3u);
    EXPECT_EQ(exec("DELETE FROM kuchyne"), 3u);
}

TEST_F(ConnectionTest, SettingsChangedWhileOpenAreIgnored) {
    exec("DELETE FROM uctenkynakl");
    const std::string other = m_server.createSalesDatabase();
    // Each of these settings would lead elsewhere or make a login fail if it were applied to the
    // open connection.
    m_connection->setDatabase(other);
    m_connection->setPassword("wrong");
    m_connection->setPort(closedPort());
    m_connection->setHostName("192.0.2.1");
    m_connection->setUser("nobody");

    insertRows("kuchyne", 2);
    // The two rows lie in the first database, so deleting them shows that the session was not
    // moved; the single Connect entry below shows that it was not reopened.
    EXPECT_EQ(exec("DELETE FROM kuchyne"), 2u);
    EXPECT_EQ(count("kuchyne"), 0);
    EXPECT_EQ(commands(), (std::vector<std::string>{connectEntry(m_database), "Query DELETE FROM uctenkynakl",
                                                    "Query DELETE FROM kuchyne"}));
}

TEST_F(ConnectionTest, FailedLoginThenCorrectedSettingsConnectOnTheNextStatement) {
    m_connection->setPassword("wrong");
    m_query.setSQL("DELETE FROM uctenkynakl");
    // 1045 is the server's "access denied". The failed login leaves the connection closed, so the
    // next ExecSQL tries again with the settings stored by then.
    EXPECT_EQ(execError(m_query).errorCode(), 1045u);
    EXPECT_FALSE(m_connection->connected());

    m_connection->setPassword("pw-" + m_user);
    m_query.ExecSQL();
    EXPECT_TRUE(m_connection->connected());
}

TEST_F(ConnectionTest, EmptyPasswordLogsInWithoutOne) {
    // The server's side has to change too, since the login was created with a password.
    m_server.execute("ALTER USER '" + m_user + "'@'127.0.0.1' IDENTIFIED BY ''");
    m_connection->setPassword("");
    EXPECT_EQ(exec("SELECT 1"), 1u);
}

// Port 0 stands for 3306.  Seen by listening there: the client comes, is turned away and
// reports the lost connection.
TEST(DefaultPortTest, PortZeroConnectsTo3306) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(3306);
    const int reuse = 1;
    // Lets the bind succeed while old connections of an earlier listener on this port are still
    // timing out.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        close(listener);
        // Leaves the test before the thread is started; a running thread that is not joined would
        // end the process.
        GTEST_SKIP() << "port 3306 of 127.0.0.1 is in use";
    }
    std::atomic<bool> accepted = false;
    // Accepts one client and closes it at once, before any greeting, which the client reports as a
    // connection lost (2013).
    std::thread turnAway([&] {
        const int client = accept(listener, nullptr, nullptr);
        accepted = client >= 0;
        close(client);
    });

    Connection connection;
    connection.setHostName("127.0.0.1");
    connection.setPort(0);
    Query query(connection);
    query.setSQL("SELECT 1");
    const DatabaseError error = execError(query);
    shutdown(listener, SHUT_RDWR); // wakes the accept if the client went elsewhere
    // Joined before the listener is closed, so the descriptor is not closed under a waiting
    // accept, and before the flag is read, so its value is final.
    turnAway.join();
    close(listener);

    EXPECT_TRUE(accepted);
    EXPECT_EQ(error.errorCode(), 2013u) << error.what();
    EXPECT_FALSE(connection.connected());
}

struct FailureCase {
    const char* name;
    // Spoils one setting of an otherwise valid login, or none where the statement itself is at
    // fault.
    std::function<void(Connection&)> misSet;
    std::string sql;
    std::string messageStart;
    std::vector<unsigned> codes;
    // False when the login fails, true when the server refuses only the statement: such an error
    // must not cost the session.
    bool staysOpen;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

// ConnectionTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ConnectionFailureTest : public ConnectionTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ConnectionFailureTest, RaisesTheClientErrorAndItsNumber) {
    const FailureCase& c = GetParam();
    c.misSet(*m_connection);
    m_query.setSQL(c.sql);
    const DatabaseError error = execError(m_query);
    const std::string message = error.what();

    EXPECT_TRUE(message.starts_with(c.messageStart)) << message;
    EXPECT_FALSE(message.ends_with(" ") || message.ends_with("\n") || message.ends_with("\r")) << message;
    // Stops here when there is no number, because the next line dereferences it.
    ASSERT_TRUE(error.errorCode());
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), *error.errorCode()), c.codes.end())
        << *error.errorCode();
    EXPECT_EQ(m_connection->connected(), c.staysOpen);
}

// Settings are changed by functions so that closedPort runs during the test and not while the
// table is built. An empty database name still logs in: the statement then fails with 1046 and the
// connection stays open. A port without a listener may give either of two client codes, and both
// are accepted.
const FailureCase failureCases[] = {
    {"WrongPassword",
     [](Connection& c) { c.setPassword("wrong"); },
     "SELECT 1",
     "SQL Error: Access denied for user 't",
     {1045},
     false},
    {"UnknownUser",
     [](Connection& c) { c.setUser("nosuchuser"); },
     "SELECT 1",
     "SQL Error: Access denied for user 'nosuchuser'@'127.0.0.1'",
     {1045},
     false},
    {"UnknownDatabase",
     [](Connection& c) { c.setDatabase("nosuchdb"); },
     "SELECT 1",
     "SQL Error: Unknown database 'nosuchdb'",
     {1049},
     false},
    {"NothingListening",
     [](Connection& c) { c.setPort(closedPort()); },
     "SELECT 1",
     "SQL Error: Can't connect to server on '127.0.0.1'",
     {2002, 2003},
     false},
    {"NoDatabaseSelected",
     [](Connection& c) { c.setDatabase(""); },
     "DELETE FROM uctenkynakl",
     "SQL Error: No database selected",
     {1046},
     true},
    {"BadStatement",
     [](Connection&) {},
     "DELETE FROM",
     "SQL Error: You have an error in your SQL syntax",
     {1064},
     true},
    {"UnknownTable", [](Connection&) {}, "DELETE FROM nosuchtable", "SQL Error: Table '", {1146}, true},
};

INSTANTIATE_TEST_SUITE_P(Failures, ConnectionFailureTest, ::testing::ValuesIn(failureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The server's own text, blanks and line breaks around it, is trimmed.
TEST_F(ConnectionTest, ErrorTextIsTrimmed) {
    // The doubled backslashes reach the server as \t, \r and \n, which it turns into the real
    // characters. The trimming applies to the server's text, before the "SQL Error: " prefix.
    m_query.setSQL("SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = ' \\t boom \\r\\n'");
    const DatabaseError error = execError(m_query);
    EXPECT_STREQ(error.what(), "SQL Error: boom");
    EXPECT_EQ(error.errorCode(), 1644u);
    EXPECT_TRUE(m_connection->connected());
}

// The ways a server drops an open connection.  The statement that finds it gone fails; the
// next one opens a new connection, with the settings stored by then.
struct DropCase {
    const char* name;
    std::function<void(MariaDbServer&, const std::string& user)> drop;
};

void PrintTo(const DropCase& c, std::ostream* out) {
    *out << c.name;
}

class DroppedConnectionTest : public ConnectionTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DroppedConnectionTest, FailsOnceThenReconnects) {
    insertRows("kuchyne", 2);
    // Opens the connection first, so that there is a session to drop.
    exec("DELETE FROM uctenkynakl");
    GetParam().drop(m_server, m_user);

    m_query.setSQL("DELETE FROM kuchyne");
    const DatabaseError error = execError(m_query);
    // The number depends on how the loss is noticed: the server already gone (2006), lost during
    // the query (2013), or killed (1927).
    EXPECT_TRUE(error.errorCode() == 2006u || error.errorCode() == 2013u || error.errorCode() == 1927u)
        << error.what();
    EXPECT_TRUE(std::string(error.what()).starts_with("SQL Error: ")) << error.what();
    EXPECT_FALSE(m_connection->connected());
    EXPECT_EQ(count("kuchyne"), 2) << "a failed statement is not repeated";

    // The new database is empty, so deleting 0 rows here while the first one keeps its 2 proves
    // which of them the new session uses.
    const std::string other = m_server.createSalesDatabase();
    m_connection->setDatabase(other);
    EXPECT_EQ(exec("DELETE FROM kuchyne"), 0u);
    EXPECT_TRUE(m_connection->connected());
    EXPECT_EQ(count("kuchyne"), 2) << "the new connection uses the database set since";
    const auto log = commands();
    EXPECT_EQ(std::count(log.begin(), log.end(), connectEntry(other)), 1);
}

// The kill looks up the session's ID by user name, which works because the login is this test's
// own and has one session open.
INSTANTIATE_TEST_SUITE_P(
    Drops, DroppedConnectionTest,
    ::testing::Values(
        DropCase{"ServerRestarted", [](MariaDbServer& server, const std::string&) { server.restart(); }},
        DropCase{"SessionKilled",
                 [](MariaDbServer& server, const std::string& user) {
                     server.execute(
                         "KILL CONNECTION " +
                         std::to_string(server.scalar(
                             "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = '" + user + "'")));
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti
