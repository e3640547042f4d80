// Opening the connection: the list of nodes, one node's connect and login, and the short
// second connection that cancels a statement.

#include "db/connection.h"

#include "db/cancelreport.h"
#include "db/characterset.h"
#include "db/clientlibrary.h"
#include "db/connectiondrive.h"
#include "db/databaseerror.h"
#include "db/serverwait.h"
#include "db/tls.h"
#include "text/encoding.h"

#include <errmsg.h>

#include <stdexcept>
#include <variant>

namespace vycisti {
namespace {

using namespace std::chrono_literals;

constexpr unsigned mysqlDefaultPort = 3306;
// The second connection that cancels a statement.
constexpr unsigned killTimeoutSeconds = 5;

// A node named with a port of its own is reached over TCP at that port, also on the local
// machine, where the client library would otherwise take its local socket and so perhaps
// another server.  A node without one keeps the library's choice.
void choosePath(MYSQL* handle, const Node& node) {
    if (node.ownPort) {
        const unsigned protocol = MYSQL_PROTOCOL_TCP;
        client().mysql_options(handle, MYSQL_OPT_PROTOCOL, &protocol);
    }
}

// "host:port", an IPv6 address in brackets.
std::string nodeName(const Node& node) {
    return (node.host.find(':') != std::string::npos ? "[" + node.host + "]" : node.host) + ":" +
           std::to_string(node.port);
}

} // namespace

void Connection::open(std::size_t firstNode) {
    const unsigned defaultPort = m_port == 0 ? mysqlDefaultPort : static_cast<unsigned>(m_port);
    auto parsed = parseNodeList(m_hostName, defaultPort);
    if (const std::string* problem = std::get_if<std::string>(&parsed))
        throw DatabaseError("SQL Error: IP: " + *problem);
    m_nodes = std::get<std::vector<Node>>(std::move(parsed));
    if (firstNode >= m_nodes.size())
        firstNode = 0;
    m_tlsCaArgument =
        m_tls == TlsMode::Verified && !m_tlsCaFile.empty() ? caFileArgument(m_tlsCaFile) : std::string();

    acquireClientLibrary(m_libraryLocation);
    if (const int code = client().mysql_library_init(0, nullptr, nullptr); code != 0) {
        releaseClientLibrary();
        throw std::runtime_error("Could not initialize the MySQL / MariaDB client library. Error No: " +
                                 std::to_string(code));
    }
    if (m_tls != TlsMode::Default)
        if (const auto problem = tlsUnavailable()) {
            client().mysql_library_end();
            releaseClientLibrary();
            throw std::runtime_error(*problem);
        }
    m_blocking = m_blockingAsked || (m_tls != TlsMode::Default && tlsOnlyInBlockingCalls());
    std::optional<DatabaseError> lastError;
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        m_currentNode = (firstNode + i) % m_nodes.size();
        try {
            m_handle = openNode(m_nodes[m_currentNode]);
            return;
        } catch (const DatabaseError& error) {
            lastError = error;
            if (m_nodeObserver && i + 1 < m_nodes.size()) {
                std::string_view text = error.what();
                if (text.starts_with("SQL Error: "))
                    text.remove_prefix(11);
                m_nodeObserver(nodeName(m_nodes[m_currentNode]), std::string(text));
            }
        } catch (...) {
            client().mysql_library_end();
            releaseClientLibrary();
            throw;
        }
    }
    client().mysql_library_end();
    releaseClientLibrary();
    m_nextNode = 0;
    throw *lastError;
}

// One node, connect and login within the connect timeout.  Throws DatabaseError.
MYSQL* Connection::openNode(const Node& node) {
    throwIfCancelled();
    MYSQL* handle = client().mysql_init(nullptr);
    if (handle == nullptr)
        throw std::runtime_error("Could not finish the call to mysql_init. Not enough memory?");
    m_characterSet = client().mysql_character_set_name(handle);
    if (!m_blocking)
        client().mysql_options(handle, MYSQL_OPT_NONBLOCK, nullptr);
    choosePath(handle, node);
    requestTls(handle, m_tls, m_tlsCaArgument);
    std::optional<Clock::time_point> bound;
    if (m_connectTimeout > 0) {
        const unsigned seconds = static_cast<unsigned>(m_connectTimeout);
        // The library bounds the connect, and every read and write until the login is done, by
        // this; on the blocking path it then lifts the bound, so that a statement may take as
        // long as the server needs.
        client().mysql_options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
        if (!m_blocking) {
            client().mysql_options(handle, MYSQL_OPT_READ_TIMEOUT, &seconds);
            client().mysql_options(handle, MYSQL_OPT_WRITE_TIMEOUT, &seconds);
            // The library bounds each step; this bounds them together, a little later.
            bound = Clock::now() + std::chrono::seconds(m_connectTimeout) + 2s;
        }
    }

    MYSQL* connected = nullptr;
    try {
        if (m_blocking) {
            // Nothing but the library's bounds ends a blocking opening: a stop that came in the
            // meantime counts once it is over.
            connected =
                client().mysql_real_connect(handle, node.host.c_str(), m_user.c_str(), m_password.c_str(),
                                            m_database.c_str(), node.port, nullptr, 0);
            throwIfCancelled();
        } else {
            drive(
                handle, Phase::Opening, bound,
                [&] {
                    return client().mysql_real_connect_start(&connected, handle, node.host.c_str(),
                                                             m_user.c_str(), m_password.c_str(),
                                                             m_database.c_str(), node.port, nullptr, 0);
                },
                [&](int ready) { return client().mysql_real_connect_cont(&connected, handle, ready); });
        }
    } catch (...) {
        discard(handle);
        throw;
    }
    if (connected == nullptr) {
        const unsigned code = client().mysql_errno(handle);
        const std::string_view message = trimControl(client().mysql_error(handle));
        DatabaseError error =
            code != 0 && !message.empty()
                ? DatabaseError("SQL Error: " + fromCharacterSet(message, m_characterSet), code)
                : DatabaseError("Cannot connect to SQL server",
                                code != 0 ? std::optional(code) : std::nullopt);
        if (m_tls != TlsMode::Default && code == CR_SSL_CONNECTION_ERROR)
            error = DatabaseError(tlsFailureMessage(fromCharacterSet(message, m_characterSet), nodeName(node),
                                                    node.host, m_tlsCaFile),
                                  code);
        client().mysql_close(handle);
        throw error;
    }
    // The library may log in without TLS although it was asked to insist on it: such a session
    // ends here, before it carries any statement.
    m_tlsVersion = sessionTlsVersion(handle);
    if (m_tls != TlsMode::Default && !m_tlsVersion) {
        client().mysql_close(handle);
        throw DatabaseError(tlsMissingMessage(nodeName(node)), CR_SSL_CONNECTION_ERROR);
    }
    if (m_tls == TlsMode::Verified)
        if (auto problem = unverifiedSessionMessage(handle, nodeName(node), node.host, m_tlsCaFile)) {
            client().mysql_close(handle);
            throw DatabaseError(std::move(*problem), CR_SSL_CONNECTION_ERROR);
        }
    if (m_tlsVersion && !m_blocking)
        makeNonBlocking(client().mysql_get_socket(handle));
    watchForVanishedPeer(client().mysql_get_socket(handle));
    return handle;
}

// KILL QUERY over a second, short-lived connection to the same node: the run's own connection
// carries nothing but the statements.  Notes in m_cancel where the server could not be asked
// or refused.
void Connection::killQuery() noexcept {
    if (m_handle == nullptr || m_currentNode >= m_nodes.size())
        return;
    const Node& node = m_nodes[m_currentNode];
    MYSQL* killer = client().mysql_init(nullptr);
    if (killer == nullptr) {
        m_cancel->killFailure = "no memory for a second connection";
        return;
    }
    const unsigned seconds = killTimeoutSeconds;
    client().mysql_options(killer, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
    client().mysql_options(killer, MYSQL_OPT_READ_TIMEOUT, &seconds);
    client().mysql_options(killer, MYSQL_OPT_WRITE_TIMEOUT, &seconds);
    choosePath(killer, node);
    requestTls(killer, m_tls, m_tlsCaArgument);
    const auto message = [&] {
        try {
            return fromCharacterSet(trimControl(client().mysql_error(killer)), m_characterSet);
        } catch (...) {
            return std::string(trimControl(client().mysql_error(killer)));
        }
    };
    if (client().mysql_real_connect(killer, node.host.c_str(), m_user.c_str(), m_password.c_str(), nullptr,
                                    node.port, nullptr, 0) == nullptr) {
        m_cancel->killFailure = "SQL Error: " + message();
    } else if (m_tls != TlsMode::Default && !sessionTlsVersion(killer)) {
        m_cancel->killFailure = tlsMissingMessage(nodeName(node));
    } else if (auto problem = m_tls == TlsMode::Verified
                                  ? unverifiedSessionMessage(killer, nodeName(node), node.host, m_tlsCaFile)
                                  : std::nullopt) {
        m_cancel->killFailure = std::move(*problem);
    } else {
        const std::string sql = "KILL QUERY " + std::to_string(client().mysql_thread_id(m_handle));
        if (client().mysql_real_query(killer, sql.data(), sql.size()) != 0) {
            // A server error is a refusal (another definer's trigger running, for one); a
            // client error leaves it open whether the kill arrived.
            m_cancel->killRefused = client().mysql_errno(killer) < 2000;
            m_cancel->killFailure = m_cancel->killRefused ? message() : "SQL Error: " + message();
        }
    }
    client().mysql_close(killer);
}

} // namespace vycisti
