// The connection when the server or the network misbehaves: a list of nodes, retries of the
// statements the server asks to repeat, bounds on the opening and the cancellation of a
// running statement.

#include "db/cancellation.h"
#include "db/connection.h"
#include "db/databaseerror.h"
#include "db/query.h"
#include "tests/support/mariadbserver.h"
#include "tests/support/recordingproxy.h"

#include <gtest/gtest.h>

#include <mysql.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace vycisti {
namespace {

using namespace std::chrono_literals;
using test::MariaDbServer;

// A socket of 127.0.0.1 that takes connections (the kernel completes them) and never says a
// word; with listening false, a port where nothing listens.
class Listener {
public:
    explicit Listener(bool listening) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        if (listening)
            listen(m_fd, 16);
        else
            close(std::exchange(m_fd, -1));
    }
    ~Listener() {
        if (m_fd >= 0)
            close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Waits for the condition, at most the bound; true when it came.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds bound = 30s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A session of the test's own that stays open between statements (the server object opens
// one per statement).
class Session {
public:
    explicit Session(MariaDbServer& server, const std::string& database) : m_handle(mysql_init(nullptr)) {
        if (!mysql_real_connect(m_handle, "localhost", "root", "", database.c_str(), 0,
                                server.socketPath().c_str(), 0))
            throw std::runtime_error(mysql_error(m_handle));
    }
    ~Session() { mysql_close(m_handle); }
    // The error number, 0 when it succeeded.
    unsigned run(const std::string& sql) {
        if (mysql_real_query(m_handle, sql.data(), sql.size()) != 0)
            return mysql_errno(m_handle);
        mysql_free_result(mysql_store_result(m_handle));
        return 0;
    }

private:
    MYSQL* m_handle;
};

class ResilienceTest : public ::testing::Test {
protected:
    ResilienceTest() = default;
    explicit ResilienceTest(MariaDbServer& server) : m_server(server) {}

    void SetUp() override {
        m_database = m_server.createSalesDatabase();
        m_user = m_server.createUser("r");
        m_connection.setHostName(m_server.host());
        m_connection.setPort(m_server.port());
        m_connection.setUser(m_user);
        m_connection.setPassword("pw-" + m_user);
        m_connection.setDatabase(m_database);
    }

    // The account of the README: SELECT and DELETE on the three tables.  It may cancel its own
    // statements, but not while a trigger of another definer runs in them.
    void leastPrivilege() {
        const std::string login = "'" + m_user + "'@'127.0.0.1'";
        m_server.execute("REVOKE ALL PRIVILEGES, GRANT OPTION FROM " + login);
        for (const char* table : {"kuchyne", "kuchynenap", "uctenkynakl"})
            m_server.execute("GRANT SELECT, DELETE ON `" + m_database + "`." + table + " TO " + login);
    }

    void insertRows(const std::string& table, int rows) {
        std::string sql = "INSERT INTO " + table + " (datum, stul, nazev) VALUES ";
        for (int i = 0; i < rows; ++i)
            sql += std::string(i ? "," : "") + "('2024-03-01 12:00:00', 'S1', 'x')";
        m_server.execute(sql, m_database);
    }
    std::int64_t count(const std::string& table) {
        return m_server.scalar("SELECT COUNT(*) FROM " + table, m_database);
    }
    std::vector<std::string> commands() {
        std::vector<std::string> result;
        for (const auto& entry : m_server.generalLog(m_user))
            result.push_back(entry.commandType + " " + entry.argument);
        return result;
    }
    std::int64_t timesSent(const std::string& sql) {
        const auto log = commands();
        return std::count(log.begin(), log.end(), "Query " + sql);
    }

    // The statement in a thread of its own, so that the test can act while it runs.
    std::future<std::uint64_t> start(const std::string& sql) {
        m_query.setSQL(sql);
        return std::async(std::launch::async, [this] {
            m_query.ExecSQL();
            return m_query.RowsAffected();
        });
    }

    MariaDbServer& m_server = MariaDbServer::instance();
    std::string m_database;
    std::string m_user;
    Connection m_connection;
    Query m_query{m_connection};
};

TEST_F(ResilienceTest, OpensTheFirstNodeThatAcceptsInTheOrderGiven) {
    const Listener silent(true), closed(false);
    m_connection.setConnectTimeout(1);
    m_connection.setHostName("127.0.0.1:" + std::to_string(silent.port()) +
                             ",127.0.0.1:" + std::to_string(closed.port()) + "," + m_server.host());
    insertRows("kuchyne", 2);

    auto run = start("DELETE FROM kuchyne");
    // Each node within its bound: one second, a little more for the bound of all its steps.
    ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(run.get(), 2u);
    EXPECT_EQ(m_connection.currentNode(), (Node{m_server.host(), static_cast<unsigned>(m_server.port())}));
    // Nothing but the login and the statement reached the server.
    EXPECT_EQ(commands(),
              (std::vector<std::string>{"Connect " + m_user + "@127.0.0.1 on " + m_database + " using TCP/IP",
                                        "Query DELETE FROM kuchyne"}));
}

// Two sessions lock two rows in opposite order; the server picks the delete, which holds less,
// as the victim and rolls it back.
class DeadlockTest : public ResilienceTest, public ::testing::WithParamInterface<int> {};

TEST_P(DeadlockTest, IsRetriedUpToTheLimit) {
    const int retries = GetParam();
    m_connection.setRetries(retries);
    insertRows("kuchyne", 2);
    Session other(m_server, m_database);
    ASSERT_EQ(other.run("BEGIN"), 0u);
    std::string heavy = "INSERT INTO kuchynenap (datum, stul, nazev) VALUES ('2024-01-01', 'A', 'x')";
    for (int i = 0; i < 200; ++i)
        heavy += ",('2024-01-01', 'A', 'x')";
    ASSERT_EQ(other.run(heavy), 0u);
    ASSERT_EQ(other.run("SELECT id FROM kuchyne WHERE id = 2 FOR UPDATE"), 0u);

    auto run = start("DELETE FROM kuchyne");
    // The delete holds row 1 and waits for row 2.
    ASSERT_TRUE(eventually([&] {
        return m_server.scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" + m_user +
                               "' AND INFO = 'DELETE FROM kuchyne'") == 1;
    }));
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(other.run("UPDATE kuchyne SET stul = 'S2' WHERE id = 1"), 0u)
        << "the delete was to be the victim";

    if (retries > 0) {
        ASSERT_TRUE(eventually([&] { return timesSent("DELETE FROM kuchyne") == 2; }));
    }
    ASSERT_EQ(other.run("ROLLBACK"), 0u);
    ASSERT_EQ(run.wait_for(60s), std::future_status::ready);
    if (retries > 0) {
        EXPECT_EQ(run.get(), 2u);
        EXPECT_EQ(m_query.Tries(), 2);
        EXPECT_EQ(count("kuchyne"), 0);
    } else {
        try {
            run.get();
            ADD_FAILURE() << "no error without retries";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.errorCode(), 1213u);
            EXPECT_TRUE(std::string(error.what()).starts_with("SQL Error: Deadlock found")) << error.what();
        }
        EXPECT_EQ(timesSent("DELETE FROM kuchyne"), 1);
        EXPECT_EQ(count("kuchyne"), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Retries, DeadlockTest, ::testing::Values(0, 2),
                         [](const auto& info) { return "Retries" + std::to_string(info.param); });

// The errors with which a server drops the session: the connection is given up, so that the
// next statement opens a new one, and with retries the statement is sent again on it.
struct DropCode {
    unsigned code;
    const char* state;
    const char* text;
};

class ServerDropTest : public ResilienceTest, public ::testing::WithParamInterface<DropCode> {};

TEST_P(ServerDropTest, DropsTheConnectionAndRetriesWhereAllowed) {
    const DropCode& c = GetParam();
    test::RecordingProxy relay(m_server.port());
    m_connection.setPort(relay.port());
    insertRows("kuchyne", 1);

    relay.failNextQuery(c.code, c.state, c.text);
    m_query.setSQL("DELETE FROM kuchyne");
    try {
        m_query.ExecSQL();
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.errorCode(), c.code);
        EXPECT_EQ(std::string(error.what()), std::string("SQL Error: ") + c.text);
    }
    EXPECT_FALSE(m_connection.connected());
    EXPECT_EQ(count("kuchyne"), 1);

    // With retries, the statement goes out again on a new connection, unless the session was
    // killed on purpose.
    m_connection.setRetries(1);
    relay.failNextQuery(c.code, c.state, c.text);
    m_query.setSQL("DELETE FROM kuchyne");
    if (c.code == 1927) {
        EXPECT_THROW(m_query.ExecSQL(), DatabaseError);
        EXPECT_EQ(count("kuchyne"), 1);
    } else {
        m_query.ExecSQL();
        EXPECT_EQ(m_query.Tries(), 2);
        EXPECT_EQ(m_query.RowsAffected(), 1u);
        EXPECT_TRUE(m_connection.connected());
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, ServerDropTest,
                         ::testing::Values(DropCode{1053, "08S01", "Server shutdown in progress"},
                                           DropCode{1927, "70100", "Connection was killed"},
                                           DropCode{4031, "HY000",
                                                    "The client was disconnected by the server because of "
                                                    "inactivity."}),
                         [](const auto& info) { return "Code" + std::to_string(info.param.code); });

// Two nodes: the first behind the relay, which fails the statement, the second the server
// itself.  The statement goes again to the same node where the server asked for a repeat on
// a connection that stands, else to the next node.
struct NodeFailure {
    const char* name;
    unsigned code;
    const char* state;
    bool connectionStands;
    bool nextNode;
};

void PrintTo(const NodeFailure& c, std::ostream* out) {
    *out << c.name;
}

class NodeFailureTest : public ResilienceTest, public ::testing::WithParamInterface<NodeFailure> {};

TEST_P(NodeFailureTest, IsRetriedOnTheRightNode) {
    const NodeFailure& c = GetParam();
    test::RecordingProxy first(m_server.port());
    m_connection.setHostName("127.0.0.1:" + std::to_string(first.port()) + "," + m_server.host());
    m_connection.setRetries(2);
    insertRows("kuchyne", 2);

    std::vector<std::pair<int, std::string>> retries;
    m_connection.setRetryObserver(
        [&](int nextTry, const std::string& cause) { retries.emplace_back(nextTry, cause); });

    first.failNextQuery(c.code, c.state, "failed by the relay", c.connectionStands);
    m_query.setSQL("DELETE FROM kuchyne");
    m_query.ExecSQL();
    EXPECT_EQ(m_query.Tries(), 2);
    // The second try is announced with its cause and the node that failed.
    const std::string node = "127.0.0.1:" + std::to_string(first.port());
    ASSERT_EQ(retries.size(), 1u);
    EXPECT_EQ(retries[0].first, 2);
    if (c.code == 0)
        EXPECT_TRUE(retries[0].second.starts_with("the connection to " + node + " was lost (error 20"))
            << retries[0].second;
    else
        EXPECT_EQ(retries[0].second,
                  "error " + std::to_string(c.code) + " from " + node + ": failed by the relay");
    EXPECT_EQ(m_query.RowsAffected(), 2u);
    EXPECT_EQ(m_connection.currentNode()->port,
              static_cast<unsigned>(c.nextNode ? m_server.port() : first.port()));
    // The statement reached the server once: the failed try never left the relay.
    EXPECT_EQ(timesSent("DELETE FROM kuchyne"), 1);
}

INSTANTIATE_TEST_SUITE_P(Failures, NodeFailureTest,
                         ::testing::Values(NodeFailure{"Deadlock", 1213, "40001", true, false},
                                           NodeFailure{"LockWaitTimeout", 1205, "HY000", true, false},
                                           NodeFailure{"NodeNotReady", 1047, "08S01", true, true},
                                           NodeFailure{"NotInPrimaryComponent", 1180, "HY000", true, true},
                                           NodeFailure{"NodeShuttingDown", 1053, "08S01", false, true},
                                           NodeFailure{"ConnectionCut", 0, "", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The tries of a statement are spaced, a quarter of a second and then twice as long each time,
// so that a node restarting or a cluster re-forming has time to come back before the tries run
// out.  A busy machine may send a try late, never early: the upper bounds are generous.
TEST_F(ResilienceTest, TriesAreSpacedByAPauseThatDoubles) {
    test::RecordingProxy relay(m_server.port());
    m_connection.setPort(relay.port());
    m_connection.setRetries(3);
    for (int i = 0; i < 3; ++i)
        relay.failNextQuery(1213, "40001", "Deadlock found when trying to get lock", true);
    m_query.setSQL("DELETE FROM kuchyne");
    m_query.ExecSQL();
    ASSERT_EQ(m_query.Tries(), 4);

    const std::vector<std::string> sent = relay.commands();
    const std::vector<std::chrono::steady_clock::time_point> times = relay.commandTimes();
    std::vector<std::chrono::steady_clock::time_point> tries;
    const std::string query = "\x03";
    for (std::size_t i = 0; i < sent.size(); ++i)
        if (sent[i].starts_with(query + "DELETE FROM kuchyne"))
            tries.push_back(times[i]);
    ASSERT_EQ(tries.size(), 4u);
    for (std::size_t i = 1; i < tries.size(); ++i) {
        const auto pause =
            std::chrono::duration_cast<std::chrono::milliseconds>(tries[i] - tries[i - 1]).count();
        const long expected = 250L << (i - 1);
        EXPECT_GE(pause, expected) << "before try " << i + 1;
        EXPECT_LT(pause, 2 * expected + 1000) << "before try " << i + 1;
    }
}

// How the connection waits for the client library: its non-blocking calls, or its blocking
// ones watched from a thread of their own (which TLS through Schannel needs), in the clear and
// encrypted.  The bounds and the cancellation behave the same on each.
struct Calls {
    const char* name;
    bool blocking;
    bool tls;
};

class CallsTest : public ResilienceTest, public ::testing::WithParamInterface<Calls> {
protected:
    CallsTest() : ResilienceTest(GetParam().tls ? MariaDbServer::tlsInstance() : MariaDbServer::instance()) {
        m_connection.setBlockingCalls(GetParam().blocking);
        if (GetParam().tls)
            m_connection.setTls(TlsMode::Required);
    }
};

TEST_P(CallsTest, ASilentServerFailsTheOpeningWithinTheConnectTimeout) {
    const Listener silent(true);
    m_connection.setPort(silent.port());
    m_connection.setConnectTimeout(1);
    auto run = start("SELECT 1");
    ASSERT_EQ(run.wait_for(15s), std::future_status::ready) << "still waiting for the greeting";
    try {
        run.get();
        ADD_FAILURE() << "opened a connection to a silent server";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("SQL Error: ")) << error.what();
        EXPECT_FALSE(m_connection.connected());
    }
}

// A stop while the connection opens ends the run as a stop, not as a failed connection: at once
// on the non-blocking path, once the library gives up on the blocking one.
TEST_P(CallsTest, AStopDuringTheOpeningEndsTheRunAsAStop) {
    const Listener silent(true);
    m_connection.setPort(silent.port());
    m_connection.setConnectTimeout(3);
    Cancellation cancellation;
    m_connection.setCancellation(&cancellation);
    const auto began = std::chrono::steady_clock::now();
    auto run = start("SELECT 1");
    std::this_thread::sleep_for(500ms);
    cancellation.request();
    ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
    EXPECT_THROW(
        try { run.get(); } catch (const CancelledError& error) {
            EXPECT_STREQ(error.what(), "interrupted");
            throw;
        },
        CancelledError);
    EXPECT_LT(std::chrono::steady_clock::now() - began, GetParam().blocking ? 6s : 2s);
    EXPECT_FALSE(m_connection.connected());
}

// The bounds of the opening do not reach the statements: a server may work on one for longer.
TEST_P(CallsTest, AStatementLongerThanTheConnectTimeoutRunsToItsEnd) {
    m_connection.setConnectTimeout(1);
    auto run = start("SELECT SLEEP(3)");
    ASSERT_EQ(run.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(run.get(), 1u);
    EXPECT_EQ(m_query.Tries(), 1);
    EXPECT_TRUE(m_connection.connected());
    EXPECT_EQ(m_connection.tlsVersion().has_value(), GetParam().tls);
}

TEST_P(CallsTest, ACancelledStatementIsKilledOnTheServerAndRolledBack) {
    leastPrivilege();
    insertRows("kuchyne", 20);
    // The last row held by another session: the delete removes the others inside its
    // transaction, then waits for it.
    Session locker(m_server, m_database);
    ASSERT_EQ(locker.run("BEGIN"), 0u);
    ASSERT_EQ(locker.run("SELECT id FROM kuchyne ORDER BY id DESC LIMIT 1 FOR UPDATE"), 0u);
    Cancellation cancellation;
    m_connection.setCancellation(&cancellation);
    m_connection.setRetries(2);

    auto run = start("DELETE FROM kuchyne");
    ASSERT_TRUE(eventually([&] { return timesSent("DELETE FROM kuchyne") == 1; }));
    std::this_thread::sleep_for(1s); // a few rows are gone inside the transaction
    cancellation.request();
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    try {
        run.get();
        ADD_FAILURE() << "the statement was not cancelled";
    } catch (const CancelledError& error) {
        EXPECT_STREQ(error.what(), "interrupted: the statement in progress was cancelled on the server");
    }
    EXPECT_FALSE(m_connection.connected());
    locker.run("ROLLBACK");
    EXPECT_EQ(count("kuchyne"), 20);
    EXPECT_EQ(timesSent("DELETE FROM kuchyne"), 1) << "a cancelled statement is not retried";
    // The kill came over a connection of its own.
    const auto log = m_server.generalLog(m_user);
    ASSERT_GE(log.size(), 2u);
    int kills = 0;
    for (const auto& entry : log) {
        if (entry.commandType == "Query" && entry.argument.starts_with("KILL QUERY")) {
            ++kills;
            EXPECT_NE(entry.threadId, log.front().threadId);
        }
    }
    EXPECT_EQ(kills, 1);

    // Nothing is sent once it is due.
    m_query.setSQL("DELETE FROM uctenkynakl");
    EXPECT_THROW(m_query.ExecSQL(), CancelledError);
    EXPECT_EQ(timesSent("DELETE FROM uctenkynakl"), 0);
}

TEST_P(CallsTest, ADeadlinePassedWhileWaitingForALockCancelsTheStatement) {
    leastPrivilege();
    insertRows("kuchyne", 3);
    Session locker(m_server, m_database);
    ASSERT_EQ(locker.run("LOCK TABLES kuchyne WRITE"), 0u);
    Cancellation cancellation;
    cancellation.setDeadline(std::chrono::steady_clock::now() + 2s, "out of time");
    m_connection.setCancellation(&cancellation);

    auto run = start("DELETE FROM kuchyne");
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    EXPECT_THROW(
        try { run.get(); } catch (const CancelledError& error) {
            EXPECT_STREQ(error.what(), "out of time: the statement in progress was cancelled on the server");
            throw;
        },
        CancelledError);
    locker.run("UNLOCK TABLES");
    // Well after the run: the statement no longer waits on the server.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(count("kuchyne"), 3);
}

// The server takes the kill's connection but never answers it (the relay serves one
// connection at a time), and the statement waits for a lock: the run gives up on the kill,
// waits the refusal's bound for the statement, then drops the connection without its answer.
TEST_P(CallsTest, AStatementWhoseCancelGetsNoAnswerIsLeftAfterItsBound) {
    leastPrivilege();
    insertRows("kuchyne", 3);
    test::RecordingProxy relay(m_server.port());
    m_connection.setPort(relay.port());
    Session locker(m_server, m_database);
    ASSERT_EQ(locker.run("LOCK TABLES kuchyne WRITE"), 0u);
    Cancellation cancellation;
    cancellation.setDeadline(std::chrono::steady_clock::now() + 2s, "out of time");
    m_connection.setCancellation(&cancellation);

    const auto began = std::chrono::steady_clock::now();
    auto run = start("DELETE FROM kuchyne");
    ASSERT_EQ(run.wait_for(60s), std::future_status::ready) << "the connection was never dropped";
    const auto took = std::chrono::steady_clock::now() - began;
    try {
        run.get();
        ADD_FAILURE() << "the statement was not cancelled";
    } catch (const CancelledError& error) {
        const std::string text = error.what();
        EXPECT_TRUE(text.starts_with(
            "out of time, but the statement in progress could not be cancelled (SQL Error: "))
            << text;
        EXPECT_TRUE(text.ends_with("): it may still complete on the server")) << text;
    }
    // The deadline, the kill's own bound of 5 s, and 5 s more for the statement.
    EXPECT_GE(took, 11s);
    EXPECT_LT(took, 25s);
    EXPECT_FALSE(m_connection.connected());
    locker.run("UNLOCK TABLES");
}

INSTANTIATE_TEST_SUITE_P(Ways, CallsTest,
                         ::testing::Values(Calls{"NonBlocking", false, false}, Calls{"Blocking", true, false},
                                           Calls{"BlockingEncrypted", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti
