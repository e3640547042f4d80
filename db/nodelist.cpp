/*
 * Turns a host setting into nodes, or into one sentence saying what is wrong with it. Text without
 * a comma, a bracket or exactly one colon takes a short way and becomes a single node; all other
 * text is cut at its commas and read entry by entry. Each entry has its blanks trimmed and is
 * sorted by its first character and its colons. The first bad entry ends the parse, so nodes and
 * an error are never returned together. No name is looked up here: the checks concern the written
 * form only.
 */
#include "db/nodelist.h"

#include <algorithm>
#include <charconv>

namespace vycisti {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The whole text must be digits: from_chars takes no sign or leading blank, and the end check
// refuses "3307x". A number too large for unsigned comes back as an error. port is written only on
// success, so a failed call leaves the caller's default in place.
bool parsePort(std::string_view text, unsigned& port) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > 65535)
        return false;
    port = value;
    return true;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Each of the four rounds takes one number off the front, after a dot in all but the first, so
// "10.0.0" fails for want of the fourth and "10.0.0.1.2" for what is left over.
bool isIpv4Address(std::string_view text) {
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.')
                return false;
            text.remove_prefix(1);
        }
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        const auto digits = static_cast<std::size_t>(end - text.data());
        // The digit limit refuses "0001", which the value check alone would let through.
        if (error != std::errc() || digits == 0 || digits > 3 || value > 255)
            return false;
        text.remove_prefix(digits);
    }
    return text.empty();
}

// A numeric IPv6 address in any of its written forms ("::1", "fd00::5", "::ffff:10.0.0.1"),
// with an optional zone ("fe80::1%eth0").  More than one colon in a host means such an address:
// a host name never holds one, and "db:3307:5" is a slip, not a host.
bool isIpv6Address(std::string_view text) {
    if (const auto zone = text.find('%'); zone != std::string_view::npos) {
        if (zone + 1 == text.size())
            return false;
        text = text.substr(0, zone);
    }
    const auto gap = text.find("::");
    // The search starts one character after the gap, not two, so that ":::" is refused as well as
    // "1::2::3".
    if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos)
        return false;
    int groups = 0;
    bool ipv4 = false;
    // Adds the groups of one side of the gap to the shared count. An empty side is fine, as in
    // "::1", but an empty group inside a side is not, so "1:" fails.
    const auto countGroups = [&](std::string_view part) {
        if (part.empty())
            return true;
        while (true) {
            const auto colon = part.find(':');
            const std::string_view group = part.substr(0, colon);
            if (colon == std::string_view::npos && group.find('.') != std::string_view::npos) {
                if (!isIpv4Address(group))
                    return false;
                ipv4 = true;
                groups += 2;
                return true;
            }
            if (group.empty() || group.size() > 4)
                return false;
            for (const char c : group)
                if (!isHexDigit(c))
                    return false;
            ++groups;
            if (colon == std::string_view::npos)
                return true;
            part.remove_prefix(colon + 1);
        }
    };
    // Without a gap all eight groups must be written out; this also refuses an empty text, which
    // counts none.
    if (gap == std::string_view::npos)
        return countGroups(text) && groups == 8;
    // An IPv4 tail before the gap would not be at the end of the address.
    if (!countGroups(text.substr(0, gap)) || ipv4)
        return false;
    // The gap stands for at least one group, so at most seven may be written.
    return countGroups(text.substr(gap + 2)) && groups < 8;
}

std::string notAHost(std::string_view entry) {
    return "\"" + std::string(entry) +
           "\" is not a host: a host with a port is written host:port, an IPv6 address [address]:port";
}

std::string noPort(std::string_view entry) {
    return "\"" + std::string(entry) + "\" has no valid port (1 to 65535)";
}

} // namespace

std::variant<std::vector<Node>, std::string> parseNodeList(std::string_view text, unsigned defaultPort) {
    std::vector<Node> nodes;
    const auto colons = std::count(text.begin(), text.end(), ':');
    // One host without a comma or a port is passed on untouched, as before the list existed.
    if (text.find(',') == std::string_view::npos && text.find('[') == std::string_view::npos && colons != 1) {
        // Only the check and the message use the trimmed text; the node keeps the blanks. An empty
        // text has no colon and becomes one node with an empty host.
        if (colons > 1 && !isIpv6Address(trimmed(text)))
            return notAHost(trimmed(text));
        nodes.push_back({std::string(text), defaultPort});
        return nodes;
    }
    while (true) {
        const auto comma = text.find(',');
        const std::string_view entry = trimmed(text.substr(0, comma));
        Node node{std::string(entry), defaultPort};
        // Catches "db1,,db2" and also a trailing comma, which leaves an empty last entry for one
        // more round.
        if (entry.empty())
            return std::string("an empty host name");
        if (entry.front() == '[') {
            // For "[::1]:3307" close is 4, the address is the three characters "::1" and rest is
            // ":3307". Brackets without a port keep the default port.
            const auto close = entry.find(']');
            if (close == std::string_view::npos || !isIpv6Address(entry.substr(1, close - 1)))
                return notAHost(entry);
            node.host = std::string(entry.substr(1, close - 1));
            const std::string_view rest = entry.substr(close + 1);
            if (!rest.empty()) {
                if (rest.front() != ':' || !parsePort(rest.substr(1), node.port))
                    return noPort(entry);
                node.ownPort = true;
            }
        } else if (const auto colon = entry.find(':'); colon != std::string_view::npos) {
            // Two or more colons without brackets can only be an address, so no port is split off.
            if (colon != entry.rfind(':')) {
                if (!isIpv6Address(entry))
                    return notAHost(entry);
            } else {
                node.host = std::string(entry.substr(0, colon));
                if (node.host.empty() || !parsePort(entry.substr(colon + 1), node.port))
                    return noPort(entry);
                node.ownPort = true;
            }
        }
        nodes.push_back(std::move(node));
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return nodes;
}

} // namespace vycisti
