// The built program against a real three-node Galera cluster: nodes that are down, killed or
// cut off from the others, and writes on another node that cost its delete the transaction.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/galera/galeracluster.h"
#include "tests/galera/programrun.h"

namespace vycisti::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

GaleraCluster* cluster = nullptr;

// Old rows are from 2001, new ones from now: the day count of 21 tells them apart on any date.
constexpr const char* oldDate = "2001-02-03 10:00:00";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A socket that takes connections into its backlog and never answers them.
class SilentListener {
public:
    SilentListener() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_fd, 16) != 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A port of 127.0.0.1 where nothing listens.
int closedPort() {
    SilentListener listener;
    return listener.port();
}

class OnACluster : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(cluster, nullptr);
        cluster->makeWhole();
        static int databases = 0;
        m_database = "prodej_" + std::to_string(++databases);
        cluster->session(0).execute("CREATE DATABASE " + m_database);
        cluster->session(0, m_database).execute(readFile(VYCISTI_SCHEMA_FILE));
    }

    // Old and new rows in both kitchen tables, and receipts, written on the first node.
    void seed(int oldRows, int newRows) {
        Session session = cluster->session(0, m_database);
        session.execute("DELETE FROM kuchyne; DELETE FROM kuchynenap; DELETE FROM uctenkynakl");
        for (const char* table : {"kuchyne", "kuchynenap"}) {
            session.execute(std::string("INSERT INTO ") + table + " (datum, stul, nazev) SELECT '" + oldDate +
                            "', 'S1', 'Guláš' FROM seq_1_to_" + std::to_string(oldRows));
            session.execute(std::string("INSERT INTO ") + table +
                            " (datum, stul, nazev) SELECT NOW(), 'S2', 'Pivo' FROM seq_1_to_" +
                            std::to_string(newRows));
        }
        session.execute("INSERT INTO uctenkynakl (datum, cislo_uctenky, nazev) SELECT NOW(), seq, 'Guláš' "
                        "FROM seq_1_to_5");
    }

    // Retries as by default.
    ProgramRun::Keys settings(const std::string& ip, int port) const {
        return {{"IP", ip},
                {"Port", std::to_string(port)},
                {"User", cluster->user()},
                {"Password", cluster->password()},
                {"Database", m_database},
                {"ConnectTimeout", "2"}};
    }
    std::string allNodes() const {
        return cluster->address(0) + "," + cluster->address(1) + "," + cluster->address(2);
    }

    // What a node holds, read once it has applied everything the cluster committed before.
    struct Contents {
        std::int64_t oldKitchen = 0;
        std::int64_t newKuchyne = 0;
        std::int64_t newKuchynenap = 0;
        std::int64_t receipts = 0;
        std::string checksums;
    };
    Contents contents(int node) const {
        Session session = cluster->root(node, m_database);
        session.execute("SET SESSION wsrep_sync_wait = 1");
        Contents c;
        const std::string oldWhere = std::string(" WHERE datum < '2002-01-01'");
        c.oldKitchen = session.number("SELECT COUNT(*) FROM kuchyne" + oldWhere) +
                       session.number("SELECT COUNT(*) FROM kuchynenap" + oldWhere);
        c.newKuchyne = session.number("SELECT COUNT(*) FROM kuchyne WHERE datum >= '2002-01-01'");
        c.newKuchynenap = session.number("SELECT COUNT(*) FROM kuchynenap WHERE datum >= '2002-01-01'");
        c.receipts = session.number("SELECT COUNT(*) FROM uctenkynakl");
        for (const auto& row : session.select("CHECKSUM TABLE kuchyne, kuchynenap, uctenkynakl"))
            c.checksums += row.at(1).value_or("NULL") + " ";
        return c;
    }

    // Every node that runs holds the same rows: no old kitchen row, every new one.
    void expectCleanedEverywhere(std::int64_t newKuchyne, std::int64_t newKuchynenap, std::int64_t receipts) {
        std::string reference;
        for (int node = 0; node < GaleraCluster::nodeCount; ++node) {
            if (!cluster->running(node))
                continue;
            SCOPED_TRACE("node " + std::to_string(node + 1));
            const Contents c = contents(node);
            EXPECT_EQ(c.oldKitchen, 0);
            EXPECT_EQ(c.newKuchyne, newKuchyne);
            EXPECT_EQ(c.newKuchynenap, newKuchynenap);
            EXPECT_EQ(c.receipts, receipts);
            if (reference.empty())
                reference = c.checksums;
            EXPECT_EQ(c.checksums, reference);
        }
    }

    std::string m_database;
};

// A first node that refuses, one that never answers, and one that was killed: the run goes
// on to the next node of the list, which takes the port of the Port key.
TEST_F(OnACluster, RunPassesOverADeadFirstNode) {
    SilentListener silent;
    struct Case {
        const char* name;
        int deadPort;
    };
    const Case cases[] = {
        {"nothing listens", closedPort()},
        {"a listener that never answers", silent.port()},
        {"a killed node", cluster->port(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seed(40, 7);
        if (c.deadPort == cluster->port(0))
            cluster->kill(0);
        ProgramRun program;
        program.writeSettings(
            settings("127.0.0.1:" + std::to_string(c.deadPort) + ",127.0.0.1", cluster->port(1)));
        const ProgramRun::Outcome outcome = program.run();
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(reportedRows(outcome.out, "kuchyne"), 40) << outcome.out;
        EXPECT_EQ(reportedRows(outcome.out, "kuchynenap"), 40) << outcome.out;
        EXPECT_EQ(reportedRows(outcome.out, "uctenkynakl"), 5) << outcome.out;
        expectCleanedEverywhere(7, 7, 0);
    }
    // The killed node catches up on what the others did without it.
    cluster->makeWhole();
    expectCleanedEverywhere(7, 7, 0);
}

// The register's ordinary writes on another node while the cleanup runs: new sales in
// kuchyne and uctenkynakl, and changes to old kitchen rows until they have cost the cleanup's
// node the given number of local transactions.
class RegisterTraffic {
public:
    RegisterTraffic(int node, int cleanupNode, const std::string& database, std::int64_t firstOld,
                    std::int64_t oldRows, int conflicts)
        : m_node(node), m_cleanupNode(cleanupNode), m_database(database), m_firstOld(firstOld),
          m_oldRows(oldRows), m_conflicts(conflicts) {
        m_thread = std::thread([this] { run(); });
    }
    ~RegisterTraffic() { stop(); }

    // Until the changes to old rows flow, so that the cleanup meets them from its start.
    bool waitUntilBusy() const {
        const auto deadline = SteadyClock::now() + 30s;
        while (m_updates < 20 && error().empty() && SteadyClock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return m_updates >= 20;
    }
    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool conflictSeen() const { return m_conflictSeen; }
    int newSales() const { return m_newSales; }
    int receipts() const { return m_receipts; }
    std::string error() const {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    void run() {
        try {
            Session session = cluster->session(m_node, m_database);
            Session watch = cluster->root(m_cleanupNode);
            // Local transactions of the cleanup's node that lost to a write of another node.
            const auto conflicts = [&] {
                return watch.number(
                    "SELECT SUM(variable_value) FROM information_schema.global_status "
                    "WHERE variable_name IN ('wsrep_local_bf_aborts', 'wsrep_local_cert_failures')");
            };
            const std::int64_t baseline = conflicts();
            const auto deadline = SteadyClock::now() + 90s;
            auto nextSale = SteadyClock::now();
            for (std::int64_t i = 0; !m_stop && SteadyClock::now() < deadline; ++i) {
                if (!m_conflictSeen) {
                    sendIgnoringConflicts(session,
                                          "UPDATE kuchyne SET vytisknuto = 1 - vytisknuto WHERE id = " +
                                              std::to_string(m_firstOld + (i * 7919) % m_oldRows));
                    ++m_updates;
                    m_conflictSeen = conflicts() >= baseline + m_conflicts;
                } else {
                    std::this_thread::sleep_for(10ms);
                }
                // About ten new sales a second.
                if (SteadyClock::now() >= nextSale) {
                    nextSale += 100ms;
                    if (sendIgnoringConflicts(
                            session,
                            "INSERT INTO kuchyne (datum, stul, nazev) VALUES (NOW(), 'S3', 'Kofola')"))
                        ++m_newSales;
                    if (sendIgnoringConflicts(session,
                                              "INSERT INTO uctenkynakl (datum, cislo_uctenky, nazev) "
                                              "VALUES (NOW(), 99, 'Kofola')"))
                        ++m_receipts;
                }
            }
        } catch (const std::exception& error) {
            std::lock_guard lock(m_mutex);
            m_error = error.what();
        }
    }

    // The register's own statements may lose to the cleanup's in turn.
    static bool sendIgnoringConflicts(Session& session, const std::string& sql) {
        try {
            session.execute(sql);
            return true;
        } catch (const SessionError& error) {
            if (error.code() != 1213)
                throw;
            return false;
        }
    }

    int m_node;
    int m_cleanupNode;
    std::string m_database;
    std::int64_t m_firstOld;
    std::int64_t m_oldRows;
    int m_conflicts;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_conflictSeen{false};
    std::atomic<int> m_updates{0};
    std::atomic<int> m_newSales{0};
    std::atomic<int> m_receipts{0};
    mutable std::mutex m_mutex;
    std::string m_error;
    std::thread m_thread;
};

// The server itself sends an autocommit statement that lost again, as often as
// wsrep_retry_autocommit says (1 by default): the stream goes on until the client has seen
// the loss, and the program's own retry must catch it.
TEST_F(OnACluster, FirstDeleteLosingToWritesOnAnotherNodeIsSentAgain) {
    struct Restore {
        ~Restore() {
            try {
                cluster->root(0).execute("SET GLOBAL wsrep_retry_autocommit = 1");
            } catch (const SessionError& error) {
                ADD_FAILURE() << error.what();
            }
        }
    } restore;
    constexpr int oldRows = 20000;
    for (const int serverRetries : {1, 0}) {
        SCOPED_TRACE("wsrep_retry_autocommit=" + std::to_string(serverRetries));
        seed(oldRows, 10);
        const std::int64_t firstOld = cluster->session(0, m_database).number("SELECT MIN(id) FROM kuchyne");
        cluster->root(0).execute("SET GLOBAL wsrep_retry_autocommit = " + std::to_string(serverRetries));

        ProgramRun program;
        program.writeSettings(settings("127.0.0.1", cluster->port(0)));
        RegisterTraffic traffic(1, 0, m_database, firstOld, oldRows, serverRetries + 1);
        ASSERT_TRUE(traffic.waitUntilBusy()) << traffic.error();
        const ProgramRun::Outcome outcome = program.run();
        traffic.stop();
        ASSERT_EQ(traffic.error(), "");

        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_TRUE(traffic.conflictSeen());
        EXPECT_GE(reportedTries(outcome.out, "kuchyne"), 2) << outcome.out;
        EXPECT_EQ(reportedRows(outcome.out, "kuchyne"), oldRows) << outcome.out;
        // The receipts inserted after the run's delete of them stay.
        const std::int64_t receipts = contents(0).receipts;
        EXPECT_LE(receipts, traffic.receipts());
        expectCleanedEverywhere(10 + traffic.newSales(), 10, receipts);
    }
}

TEST_F(OnACluster, NodeKilledDuringTheFirstDeleteLeavesTheRunToTheNextNode) {
    seed(2000, 6);
    // The delete takes seconds on the first node alone; triggers do not run where a change
    // is only applied.
    cluster->session(0, m_database)
        .execute("CREATE TRIGGER kuchyne_slow BEFORE DELETE ON kuchyne FOR EACH ROW IF @@port = " +
                 std::to_string(cluster->port(0)) + " THEN DO SLEEP(0.005); END IF");

    ProgramRun program;
    program.writeSettings(settings(allNodes(), cluster->port(0)));
    program.start();
    Session watch = cluster->root(0);
    const auto deadline = SteadyClock::now() + 60s;
    bool deleting = false;
    while (!deleting && program.running() && SteadyClock::now() < deadline) {
        // By the program's account: while the trigger sleeps, the thread may show the trigger's
        // statement rather than the delete.
        deleting = watch.number("SELECT COUNT(*) FROM information_schema.processlist WHERE user = '" +
                                cluster->user() + "' AND command = 'Query'") > 0;
        std::this_thread::sleep_for(20ms);
    }
    if (!deleting) {
        const ProgramRun::Outcome outcome = program.wait();
        FAIL() << "the program's delete never ran on node 1; the program ended with " << outcome.status
               << ":\n"
               << outcome.err << outcome.out;
    }
    std::this_thread::sleep_for(300ms);
    cluster->kill(0);

    const ProgramRun::Outcome outcome = program.wait();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(reportedTries(outcome.out, "kuchyne"), 2) << outcome.out;
    EXPECT_EQ(reportedRows(outcome.out, "kuchyne"), 2000) << outcome.out;
    expectCleanedEverywhere(6, 6, 0);
    cluster->makeWhole();
    expectCleanedEverywhere(6, 6, 0);
}

// Killed after the delete went out to the others, before it answered: the others commit it,
// the program sees the connection lost and sends it again on the next node, where it finds
// nothing left to delete.  The delete waits for its turn to commit behind a large change of
// another node that the first node is still applying.
TEST_F(OnACluster, NodeKilledAfterItsDeleteReachedTheOthers) {
    seed(2000, 6);
    Session other = cluster->session(1, m_database);
    other.execute("CREATE TABLE ballast (id INT PRIMARY KEY, n INT NOT NULL)");
    other.execute("INSERT INTO ballast SELECT seq, 0 FROM seq_1_to_300000");
    cluster->root(0, m_database).execute("SET SESSION wsrep_sync_wait = 1; SELECT COUNT(*) FROM ballast");

    ProgramRun program;
    program.writeSettings(settings(allNodes(), cluster->port(0)));
    other.execute("UPDATE ballast SET n = n + 1");
    program.start();
    Session watch = cluster->root(1, m_database);
    const auto deadline = SteadyClock::now() + 60s;
    bool applied = false;
    while (!applied && program.running() && SteadyClock::now() < deadline) {
        applied = watch.number("SELECT COUNT(*) FROM kuchyne WHERE datum < '2002-01-01'") == 0;
        if (!applied)
            std::this_thread::sleep_for(5ms);
    }
    cluster->kill(0);
    ASSERT_TRUE(applied) << "the delete never reached node 2";

    const ProgramRun::Outcome outcome = program.wait();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The second try is announced with its cause: the node lost under the statement.
    const std::string retried =
        "kuchyne: try 2 after the connection to 127.0.0.1:" + std::to_string(cluster->port(0)) +
        " was lost (error ";
    EXPECT_TRUE(outcome.out.starts_with(retried)) << outcome.out;
    EXPECT_TRUE(
        outcome.out.ends_with(")\nkuchyne: 0 rows deleted, 2 tries\nkuchynenap: 2000 rows deleted, 1 try\n"
                              "uctenkynakl: 5 rows deleted, 1 try\nconnection: not encrypted\n"))
        << outcome.out;
    expectCleanedEverywhere(6, 6, 0);
}

TEST_F(OnACluster, NodeOutsideThePrimaryComponentIsPassedOver) {
    seed(30, 4);
    cluster->isolate(0);

    ProgramRun program;
    program.writeSettings(settings(allNodes(), cluster->port(0)));
    const ProgramRun::Outcome outcome = program.run();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(reportedRows(outcome.out, "kuchyne"), 30) << outcome.out;
    {
        // The cut-off node did nothing.
        Session isolated = cluster->root(0, m_database);
        isolated.execute("SET SESSION wsrep_dirty_reads = 1");
        EXPECT_EQ(isolated.number("SELECT COUNT(*) FROM kuchyne"), 34);
    }
    for (int node : {1, 2}) {
        SCOPED_TRACE("node " + std::to_string(node + 1));
        const Contents c = contents(node);
        EXPECT_EQ(c.oldKitchen, 0);
        EXPECT_EQ(c.newKuchyne, 4);
        EXPECT_EQ(c.receipts, 0);
    }
    // Let back in, it catches up.
    cluster->makeWhole();
    expectCleanedEverywhere(4, 4, 0);
}

} // namespace
} // namespace vycisti::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    using vycisti::test::GaleraCluster;
    if (const std::string why = GaleraCluster::unavailable(); !why.empty()) {
        std::cout << "SKIPPED: this machine cannot run a Galera cluster: " << why << std::endl;
        return 77;
    }
    std::unique_ptr<GaleraCluster> cluster;
    try {
        cluster = std::make_unique<GaleraCluster>();
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
    vycisti::test::cluster = cluster.get();
    return RUN_ALL_TESTS();
}
