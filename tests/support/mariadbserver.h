#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/process.h"

struct st_mysql_res;

namespace vycisti::test {

// A throwaway MariaDB server of the test process's own: mariadbd in a temporary data folder,
// listening on 127.0.0.1 at a free port and on a socket in that folder, with the general log
// written to the table mysql.general_log.  Removed when the process ends.
class MariaDbServer {
public:
    // The server of this test process, started on first use.
    static MariaDbServer& instance();
    // A second server of the process that also offers TLS, with a certificate for the address
    // 127.0.0.1 only (so that "localhost" does not match it), signed by a CA made for it.
    static MariaDbServer& tlsInstance();

    // The TLS server's CA, and a CA that signed nothing of this server; empty without TLS.
    const std::string& caFile() const { return m_caFile; }
    const std::string& otherCaFile() const { return m_otherCaFile; }

    const std::string& host() const { return m_host; } // "127.0.0.1"
    int port() const { return m_port; }
    const std::string& socketPath() const { return m_socket; }
    // A login with every right, reached over TCP from 127.0.0.1, with a password.
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }

    // Statements run over a connection of the test's own (not the code under test).
    void execute(const std::string& sql, const std::string& database = {});
    using Row = std::vector<std::optional<std::string>>;
    std::vector<Row> select(const std::string& sql, const std::string& database = {});
    std::int64_t scalar(const std::string& sql, const std::string& database = {});

    // A new database of its own, with the name given or a unique one, holding the tables
    // kuchyne, kuchynenap and uctenkynakl of scripts/prodej.sql; returns its name.
    std::string createSalesDatabase(const std::string& name = {});
    // Rows of the sales database: in kuchyne and in kuchynenap one of each age in days (0: now),
    // and one in uctenkynakl dated now.
    void insertSalesRows(const std::string& database, const std::vector<int>& daysOld);
    // A new login with all rights, reached over TCP, so that a test can tell its own
    // sessions in the general log; returns the user name, the password is "pw-" + name.
    std::string createUser(const std::string& prefix = "t");

    struct LogEntry {
        std::uint64_t threadId;
        std::string userHost;
        std::string commandType; // "Connect", "Query", "Quit", "Init DB", ...
        std::string argument;
    };
    // The general log of every session of the given user, in order, from its Connect row on
    // (a refused login too).  The server logs a statement without its trailing white space;
    // RecordingProxy shows the bytes sent.
    std::vector<LogEntry> generalLog(const std::string& user);

    // A clean shutdown, and a start on the same data and port.
    void stop();
    void start();
    void restart() {
        stop();
        start();
    }

private:
    explicit MariaDbServer(bool tls);
    ~MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    // Starts mariadbd and waits until it takes connections; false when the port was taken.
    bool launch();
    // The CAs and the server's key and certificate, made with openssl in the temporary folder.
    void makeCertificates();
    void reapServer();
    void discard() noexcept;
    std::string nextName(const std::string& prefix);

    std::string m_host = "127.0.0.1";
    int m_port = 0;
    std::string m_socket;
    std::string m_dataDir;
    std::string m_user;
    std::string m_password;
    int m_pid = -1;
    std::string m_tempDir;
    std::string m_errorLog;
    bool m_tls = false;
    std::string m_caFile;
    std::string m_otherCaFile;
    std::optional<Reaper> m_reaper;
    unsigned m_names = 0;
};

// Every row of a result of a test's own session; a NULL is nothing.
std::vector<MariaDbServer::Row> rowsOf(st_mysql_res* result);

} // namespace vycisti::test
