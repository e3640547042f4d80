/*
 * Sorts error numbers into what to do next and words the reason for the report. Whether to retry
 * and whether the connection is gone are separate questions: 1927 ends the connection but is never
 * retried, while 1047 moves to the next node without counting as gone.
 */
#include "db/retryrule.h"

namespace vycisti {
namespace {

// The connection broke during the statement (the client's lost-connection errors) or before
// it (the server's idle limit).
bool connectionLost(unsigned code) {
    return code == 2006 || code == 2013 || code == 2055 || code == 4031;
}

} // namespace

Retry retryFor(unsigned code) {
    if (code == 1213 || code == 1205)
        return Retry::SameNode;
    if (code == 1047 || code == 1053 || code == 1180 || connectionLost(code))
        return Retry::NextNode;
    return Retry::Never;
}

bool connectionGone(unsigned code) {
    return (code >= 2000 && code <= 2999) || code == 1053 || code == 1927 || code == 4031;
}

std::string retryCause(unsigned code, std::string_view message, const Node* from, bool opening) {
    std::string node;
    if (from)
        node = (from->host.find(':') != std::string::npos ? "[" + from->host + "]" : from->host) + ":" +
               std::to_string(from->port);
    // The prefix is 11 characters long; the number is put in front instead, as in "error 1213 from
    // db1:3306: ...".
    if (message.starts_with("SQL Error: "))
        message.remove_prefix(11);
    const std::string error = "error " + std::to_string(code);
    // Tested before the lost-connection case, since a failed opening can carry the same numbers,
    // such as 2013.
    if (opening)
        return "no node accepted the connection (the last, " + node + ", with " + error + ": " +
               std::string(message) + ")";
    if (connectionLost(code))
        return "the connection to " + node + " was lost (" + error + ": " + std::string(message) + ")";
    return error + " from " + node + ": " + std::string(message);
}

} // namespace vycisti
