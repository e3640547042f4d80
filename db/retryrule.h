#pragma once

#include <string>
#include <string_view>

#include "db/nodelist.h"

namespace vycisti {

// Where a statement that failed with the server's or the client's error number is sent again.
enum class Retry {
    // An error of the statement itself, or a connection killed on purpose (1927).
    Never,
    // The server rolled it back (deadlock 1213, lock wait 1205): again, while the connection
    // stands.
    SameNode,
    // The node is not ready (1047, 1053, 1180) or the connection broke: again over a new
    // connection, which starts with the next node.
    NextNode,
};
Retry retryFor(unsigned code);

// Whether the connection is of no more use after the error: every client-side error, and the
// server's shutdown (1053), killed connection (1927) and idle disconnection (4031).
bool connectionGone(unsigned code);

// Why a statement is sent again, as the retry's report names it: the error and the node it
// came from ("host:port", an IPv6 address in brackets; null: none yet), which is the last node
// asked where none accepted the connection (opening).
std::string retryCause(unsigned code, std::string_view message, const Node* node, bool opening);

} // namespace vycisti
