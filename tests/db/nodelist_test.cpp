/*
 * Checks how a host setting is read, either as one host or as a comma-separated list with optional
 * ports. The parser returns a variant, the nodes or an error text, and a row with no nodes expects
 * the error. One bad entry makes the whole setting an error, even when the others are valid.
 */
#include "db/nodelist.h"

#include <gtest/gtest.h>

namespace vycisti {
namespace {

struct ListCase {
    const char* name;
    const char* text;
    std::vector<Node> nodes; // empty: not a list of hosts
};

void PrintTo(const ListCase& c, std::ostream* out) {
    *out << c.name;
}

class NodeListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(NodeListTest, ReadsHostsAndTheirPorts) {
    const ListCase& c = GetParam();
    // 3306 is the port for entries that name none.
    const auto parsed = parseNodeList(c.text, 3306);
    if (c.nodes.empty()) {
        // The alternative is asserted first, as std::get would throw on the wrong one.
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
        EXPECT_NE(std::get<std::string>(parsed), "");
    } else {
        ASSERT_TRUE(std::holds_alternative<std::vector<Node>>(parsed)) << std::get<std::string>(parsed);
        EXPECT_EQ(std::get<std::vector<Node>>(parsed), c.nodes);
    }
}

// Blanks around list entries are dropped, so "db2:3307 " in a list gives host db2, but a single
// host without a port is kept untouched, blanks included. The third value of a node is true when
// its port was written out. "db1:3307" has one colon and splits into host and port; "::1" has more
// and is taken whole as an IPv6 address, which therefore needs brackets to carry a port. Ports 0
// and 65536 fall just outside the accepted range.
const ListCase listCases[] = {
    {"OneHostAsBefore", "db.example.org", {{"db.example.org", 3306}}},
    {"OneHostKeepsItsBlanks", " localhost ", {{" localhost ", 3306}}},
    {"EmptyMeansTheLibraryDefault", "", {{"", 3306}}},
    {"BareIpv6IsOneHost", "::1", {{"::1", 3306}}},
    {"BareIpv6WithZone", "fe80::1%eth0", {{"fe80::1%eth0", 3306}}},
    {"Ipv4MappedIpv6", "::ffff:10.0.0.1", {{"::ffff:10.0.0.1", 3306}}},
    // A port named in the list means TCP to it; the others keep the library's choice.
    {"OneHostWithPort", "db1:3307", {{"db1", 3307, true}}},
    {"LocalhostWithPort", "localhost:33061", {{"localhost", 33061, true}}},
    {"ListInOrder", "db1, db2:3307 ,[::1]:3308", {{"db1", 3306}, {"db2", 3307, true}, {"::1", 3308, true}}},
    {"BracketsWithoutPort", "[fe80::1],db2", {{"fe80::1", 3306}, {"db2", 3306}}},
    {"UnbracketedIpv6InAList", "::1,db2", {{"::1", 3306}, {"db2", 3306}}},
    {"EmptyEntry", "db1,,db2", {}},
    {"TrailingComma", "db1,", {}},
    {"PortZero", "db1:0", {}},
    {"PortTooLarge", "db1,db2:65536", {}},
    {"PortNotANumber", "db1:x", {}},
    {"PortMissing", "db1:", {}},
    {"UnclosedBracket", "[::1:3307,db2", {}},
    {"GarbageAfterBracket", "[::1]3307", {}},
    // More than one colon is an IPv6 address or nothing.
    {"TwoPorts", "127.0.0.1:33061:5", {}},
    {"TwoPortsInAList", "db1,db2:3307:5", {}},
    {"NotIpv6InBrackets", "[db1]:3307", {}},
    {"EmptyBrackets", "[]:3307", {}},
    {"Ipv6TooManyGroups", "1:2:3:4:5:6:7:8:9", {}},
    {"Ipv6TwoGaps", "1::2::3", {}},
};

INSTANTIATE_TEST_SUITE_P(Lists, NodeListTest, ::testing::ValuesIn(listCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti
