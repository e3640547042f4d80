#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/cancelreport.h"
#include "db/nodelist.h"
#include "db/tls.h"

struct st_mysql;

namespace vycisti {

class Cancellation;
class DatabaseError;

// The program's one connection to the MySQL or MariaDB server, over the client library.
// Setting a value only stores it for the next opening.  The connection opens itself on the
// first statement while it is closed, with the values stored at that moment, and closes
// when the object is destroyed.
//
// The host name may be a list of nodes ("db1,db2:3307,[::1]:3307"): the connection opens the
// first that accepts the login, in the order given.  A statement that fails in a way the
// server asks to be retried (deadlock, lock wait, node not ready, connection lost) is sent
// again up to retries() times; the statements of this program are idempotent.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setHostName(std::string value) { m_hostName = std::move(value); }
    void setPassword(std::string value) { m_password = std::move(value); }
    void setUser(std::string value) { m_user = std::move(value); }
    void setPort(std::int32_t value) { m_port = value; }
    void setDatabase(std::string value) { m_database = std::move(value); }
    // The client library's file, relative to the working directory: loaded from there on
    // Windows; on Linux the library is linked and the value only stored.
    void setLibraryLocation(std::string value) { m_libraryLocation = std::move(value); }
    // Seconds that opening one node (connect and login) may take; 0: no limit.
    void setConnectTimeout(int seconds) { m_connectTimeout = seconds; }
    // How many times a failed statement is sent again; 0: never.
    void setRetries(int value) { m_retries = value; }
    // Told before a statement is sent again: the number of the coming try and why it is needed
    // (the server's error and the node, or the lost connection).
    using RetryObserver = std::function<void(int nextTry, const std::string& cause)>;
    void setRetryObserver(RetryObserver observer) { m_retryObserver = std::move(observer); }
    // Encryption asked of every opening, and of the connection that cancels a statement; the
    // CA file counts for TlsMode::Verified, empty for the system's trusted roots.
    void setTls(TlsMode mode, std::filesystem::path caFile = {}) {
        m_tls = mode;
        m_tlsCaFile = std::move(caFile);
    }
    // Takes the client library's blocking calls, each watched from a thread of its own, instead
    // of its non-blocking ones.  The connection does so by itself where TLS is asked for and the
    // library's TLS (Schannel) works only in the blocking calls.
    void setBlockingCalls(bool value) { m_blockingAsked = value; }
    // Told when a node of the list fails to open and the next is tried: the node and why.
    using NodeObserver = std::function<void(const std::string& node, const std::string& cause)>;
    void setNodeObserver(NodeObserver observer) { m_nodeObserver = std::move(observer); }
    // Watched while waiting on the server; null: nothing stops a wait but the server.
    void setCancellation(const Cancellation* cancellation) { m_cancellation = cancellation; }

    const std::string& hostName() const { return m_hostName; }
    const std::string& password() const { return m_password; }
    const std::string& user() const { return m_user; }
    std::int32_t port() const { return m_port; }
    const std::string& database() const { return m_database; }
    const std::string& libraryLocation() const { return m_libraryLocation; }
    int connectTimeout() const { return m_connectTimeout; }
    int retries() const { return m_retries; }
    TlsMode tls() const { return m_tls; }

    bool connected() const { return m_handle != nullptr; }
    // The node of the open connection.
    std::optional<Node> currentNode() const;
    // The TLS protocol version of the open connection ("TLSv1.3"); nothing when it is plain.
    std::optional<std::string> tlsVersion() const { return m_handle ? m_tlsVersion : std::nullopt; }

    // Opens the connection if it is closed, sends the text as one plain query and returns the
    // number of rows it affected (or returned).  Throws DatabaseError, CancelledError or
    // std::runtime_error.
    std::uint64_t execute(std::string_view sql);
    // The same for a query that returns one number: its first column of the first row.
    std::uint64_t executeNumber(std::string_view sql);
    // How many times the last statement was sent.
    int lastTries() const { return m_tries; }

private:
    enum class Phase { Opening, Statement };
    using Clock = std::chrono::steady_clock;

    std::uint64_t run(std::string_view sql, bool number);
    std::uint64_t sendOnce(const std::string& text, bool number);
    void open(std::size_t firstNode);
    st_mysql* openNode(const Node& node);
    class Watch;

    template <typename Start, typename Continue>
    void drive(st_mysql* handle, Phase phase, std::optional<Clock::time_point> bound, Start start,
               Continue resume);
    template <typename Blocking, typename Start, typename Continue>
    void step(st_mysql* handle, Blocking blocking, Start start, Continue resume);
    void settleCancel(st_mysql* handle, bool cut);
    int await(st_mysql* handle, int status, Phase phase, std::optional<Clock::time_point> bound);
    void killQuery() noexcept;
    [[noreturn]] void endCancelled(StatementEnd end, std::string failure = {});
    void pause(int attempt);
    void reportRetry(int nextTry, const DatabaseError& error, bool opening) const;
    void throwIfCancelled();
    // Raises the handle's last error as a DatabaseError.
    [[noreturn]] void fail();
    void close(bool abrupt = false) noexcept;
    static void discard(st_mysql* handle) noexcept;

    std::string m_hostName;
    std::string m_password;
    std::string m_user;
    std::int32_t m_port = 0;
    std::string m_database;
    std::string m_libraryLocation;
    int m_connectTimeout = 10;
    int m_retries = 0;
    const Cancellation* m_cancellation = nullptr;
    RetryObserver m_retryObserver;
    TlsMode m_tls = TlsMode::Default;
    std::filesystem::path m_tlsCaFile;
    NodeObserver m_nodeObserver;
    bool m_blockingAsked = false;

    st_mysql* m_handle = nullptr;
    std::string m_characterSet;
    // Whether this opening takes the blocking calls.
    bool m_blocking = false;
    // The CA file as the client library takes it, for this opening.
    std::string m_tlsCaArgument;
    std::optional<std::string> m_tlsVersion;
    std::vector<Node> m_nodes;
    std::size_t m_currentNode = 0;
    // Where the next opening starts: the first node, or the one after a node that failed.
    std::size_t m_nextNode = 0;
    int m_tries = 0;
    // Set once the statement in progress is being cancelled on the server: what is known of it
    // so far, and how long its end is awaited.
    std::optional<CancelOutcome> m_cancel;
    Clock::time_point m_cancelWaitEnd;
};

} // namespace vycisti
