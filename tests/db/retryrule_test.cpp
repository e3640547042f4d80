#include "db/retryrule.h"

#include <gtest/gtest.h>

namespace vycisti {
namespace {

struct RetryCase {
    const char* name;
    unsigned code;
    Retry retry;
    bool gone; // the connection is of no more use
};

void PrintTo(const RetryCase& row, std::ostream* out) {
    *out << row.name;
}

class RetryRule : public testing::TestWithParam<RetryCase> {};

TEST_P(RetryRule, DecidesWhereTheStatementIsSentAgain) {
    EXPECT_EQ(retryFor(GetParam().code), GetParam().retry);
    EXPECT_EQ(connectionGone(GetParam().code), GetParam().gone);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, RetryRule,
    testing::Values(
        // Rolled back by the server: again on the same connection.
        RetryCase{"Deadlock", 1213, Retry::SameNode, false},
        RetryCase{"LockWait", 1205, Retry::SameNode, false},
        // The node cannot serve statements now: the next node.
        RetryCase{"UnknownCommandOfANodeNotReady", 1047, Retry::NextNode, false},
        RetryCase{"ServerShutdown", 1053, Retry::NextNode, true},
        RetryCase{"NotInThePrimaryComponent", 1180, Retry::NextNode, false},
        // The connection broke during the statement or before it: a new one, to the next node.
        RetryCase{"ServerGoneAway", 2006, Retry::NextNode, true},
        RetryCase{"LostDuringTheQuery", 2013, Retry::NextNode, true},
        RetryCase{"LostReadingTheHandshake", 2055, Retry::NextNode, true},
        RetryCase{"IdleDisconnection", 4031, Retry::NextNode, true},
        // A connection killed on purpose is not second-guessed.
        RetryCase{"ConnectionKilled", 1927, Retry::Never, true},
        // Client errors that are no lost connection, and errors of the statement itself.
        RetryCase{"CannotConnect", 2003, Retry::Never, true},
        RetryCase{"OutOfMemory", 2008, Retry::Never, true},
        RetryCase{"FirstClientError", 2000, Retry::Never, true},
        RetryCase{"LastClientError", 2999, Retry::Never, true},
        RetryCase{"QueryInterrupted", 1317, Retry::Never, false},
        RetryCase{"AccessDenied", 1045, Retry::Never, false},
        RetryCase{"NoSuchTable", 1146, Retry::Never, false},
        RetryCase{"DuplicateKey", 1062, Retry::Never, false}, RetryCase{"NoError", 0, Retry::Never, false},
        RetryCase{"BelowTheClientErrors", 1999, Retry::Never, false},
        RetryCase{"AboveTheClientErrors", 3000, Retry::Never, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RetryCause, NamesTheErrorAndTheNode) {
    const Node db1{"db1", 3307, true};
    const Node ipv6{"fd00::5", 3306, false};
    EXPECT_EQ(retryCause(1213, "SQL Error: Deadlock found when trying to get lock", &db1, false),
              "error 1213 from db1:3307: Deadlock found when trying to get lock");
    EXPECT_EQ(retryCause(1180, "SQL Error: Got error 6 during COMMIT", &ipv6, false),
              "error 1180 from [fd00::5]:3306: Got error 6 during COMMIT");
    EXPECT_EQ(
        retryCause(2013, "SQL Error: Lost connection to server during query", &ipv6, false),
        "the connection to [fd00::5]:3306 was lost (error 2013: Lost connection to server during query)");
    EXPECT_EQ(
        retryCause(2003, "SQL Error: Can't connect to server on 'db1' (111)", &db1, true),
        "no node accepted the connection (the last, db1:3307, with error 2003: Can't connect to server on "
        "'db1' (111))");
    // A message without the prefix is taken whole.
    EXPECT_EQ(retryCause(1205, "Lock wait timeout exceeded", &db1, false),
              "error 1205 from db1:3307: Lock wait timeout exceeded");
}

} // namespace
} // namespace vycisti
