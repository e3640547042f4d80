#include "db/nodelist.h"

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

bool parsePort(std::string_view text, unsigned& port) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > 65535)
        return false;
    port = value;
    return true;
}

} // namespace

std::variant<std::vector<Node>, std::string> parseNodeList(std::string_view text, unsigned defaultPort) {
    std::vector<Node> nodes;
    // One host without a comma is passed on untouched, as before the list existed.
    const bool onePort = text.find(':') != std::string_view::npos && text.find(':') == text.rfind(':');
    if (text.find(',') == std::string_view::npos && text.find('[') == std::string_view::npos && !onePort) {
        nodes.push_back({std::string(text), defaultPort});
        return nodes;
    }
    while (true) {
        const auto comma = text.find(',');
        const std::string_view entry = trimmed(text.substr(0, comma));
        Node node{std::string(entry), defaultPort};
        if (entry.empty())
            return std::string("an empty host name");
        if (entry.front() == '[') {
            const auto close = entry.find(']');
            if (close == std::string_view::npos || close == 1)
                return "\"" + std::string(entry) + "\" is not a host";
            node.host = std::string(entry.substr(1, close - 1));
            const std::string_view rest = entry.substr(close + 1);
            if (!rest.empty() && (rest.front() != ':' || !parsePort(rest.substr(1), node.port)))
                return "\"" + std::string(entry) + "\" has no valid port (1 to 65535)";
        } else if (const auto colon = entry.find(':');
                   colon != std::string_view::npos && colon == entry.rfind(':')) {
            node.host = std::string(entry.substr(0, colon));
            if (node.host.empty() || !parsePort(entry.substr(colon + 1), node.port))
                return "\"" + std::string(entry) + "\" has no valid port (1 to 65535)";
        }
        nodes.push_back(std::move(node));
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return nodes;
}

} // namespace vycisti
