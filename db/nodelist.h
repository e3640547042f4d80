#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vycisti {

// One database server of the list in the setting IP.
struct Node {
    std::string host;
    unsigned port = 0;
    // The port was named in the list: the node is reached over TCP at it, even where the host
    // is the local machine (the client library would otherwise take its local socket).
    bool ownPort = false;
    bool operator==(const Node&) const = default;
};

// The hosts of IP, separated by commas, in the order given; each may carry its own port
// ("db2:3307", "[::1]:3307"), the others take defaultPort.  A host name never holds a comma,
// so one host reads as it always did; a bare IPv6 address ("::1") is one host without a port.
// A host with more than one colon must be an IPv6 address.
// Either the nodes or the reason the text is not a list of hosts.
std::variant<std::vector<Node>, std::string> parseNodeList(std::string_view text, unsigned defaultPort);

} // namespace vycisti
