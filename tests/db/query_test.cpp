/*
 * Checks how a Query keeps its text and that text of nothing but whitespace is refused before any
 * connection is opened. Neither test needs a server: the first only reads the text back, and the
 * second relies on ExecSQL throwing before it touches the network.
 */
#include "db/connection.h"
#include "db/databaseerror.h"
#include "db/query.h"

#include <gtest/gtest.h>

namespace vycisti {
namespace {

TEST(QueryTextTest, EachLineEndsWithCrLf) {
    Connection connection;
    Query query(connection);
    EXPECT_EQ(query.text(), "");
    query.setSQL("DELETE FROM kuchyne");
    EXPECT_EQ(query.text(), "DELETE FROM kuchyne\r\n");
    query.setSQL("DELETE FROM uctenkynakl");
    EXPECT_EQ(query.SQL(), std::vector<std::string>{"DELETE FROM uctenkynakl"});
    EXPECT_EQ(query.text(), "DELETE FROM uctenkynakl\r\n");
    query.clearSQL();
    EXPECT_EQ(query.text(), "");
}

struct EmptyCase {
    const char* name;
    std::optional<std::string> line; // none: the text cleared
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the case's name instead
// of the bytes of the struct.
void PrintTo(const EmptyCase& c, std::ostream* out) {
    *out << c.name;
}

class EmptyQueryTest : public ::testing::TestWithParam<EmptyCase> {};

// The connection points at a port where nothing listens: were it opened, the error would be
// a connect error instead.
TEST_P(EmptyQueryTest, FailsWithoutOpeningTheConnection) {
    Connection connection;
    connection.setHostName("127.0.0.1");
    connection.setPort(1);
    Query query(connection);
    query.setSQL("SELECT 1");
    // A runnable statement is already set, so a setSQL that appended, or a clearSQL that did
    // nothing, would leave SELECT 1 to run and end in a connect error.
    if (GetParam().line)
        query.setSQL(*GetParam().line);
    else
        query.clearSQL();

    try {
        query.ExecSQL();
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_STREQ(error.what(), "SQL Query is empty");
        EXPECT_FALSE(error.errorCode());
    }
    EXPECT_FALSE(connection.connected());
}

INSTANTIATE_TEST_SUITE_P(Texts, EmptyQueryTest,
                         ::testing::Values(EmptyCase{"Cleared", std::nullopt}, EmptyCase{"EmptyLine", ""},
                                           EmptyCase{"Blanks", " \t  "}, EmptyCase{"LineBreaks", "\r\n\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti
