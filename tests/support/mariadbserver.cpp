/*
 * Runs a private mariadbd for tests and opens SQL sessions on it. The constructor makes a
 * temporary folder, sets a Reaper to guard it, copies a cached data folder there, launches the
 * server and creates an admin login. launch, stop, reapServer and discard share m_pid, which is
 * above zero just while there is a child to signal or wait for. SQL goes through connectRoot,
 * which opens a new root session on each call, so session settings do not carry over.
 */
#include "tests/support/mariadbserver.h"
#include "tests/support/process.h"

#include <mysql.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vycisti::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* serverBinary = "/usr/sbin/mariadbd";
constexpr const char* adminUser = "vycisti_admin";
constexpr auto startTimeout = 120s;
constexpr auto stopTimeout = 60s;
constexpr auto pollInterval = 20ms;

// Small buffers and no durability: the server starts in a fraction of a second and its data
// lives only as long as the test.  The same values build the template, so that its files fit.
const std::vector<std::string> kServerTuning = {
    "--innodb-buffer-pool-size=16M",
    "--innodb-log-file-size=8M",
    "--innodb-temp-data-file-path=ibtmp1:1M:autoextend",
    "--innodb-flush-log-at-trx-commit=0",
    "--innodb-doublewrite=0",
    "--innodb-buffer-pool-load-at-startup=0",
    "--innodb-buffer-pool-dump-at-shutdown=0",
    "--skip-log-bin",
    "--performance-schema=0",
};

bool runningAsRoot() {
    return geteuid() == 0;
}

// A file that cannot be opened gives an empty string, not an exception, so callers can put a log
// into an error message unchecked, and createSalesDatabase takes empty text as a failed read.
std::string readFile(const fs::path& path, std::uintmax_t from = 0) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::uintmax_t fileSize(const fs::path& path) {
    std::error_code ignored;
    const auto size = fs::file_size(path, ignored);
    return ignored ? 0 : size;
}

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("MariaDB test server: " + what);
}

// A fresh data folder takes a second to build; it is built once per build tree and copied for
// each server.  The lock keeps test processes that run in parallel from building it twice.
fs::path templateDataDir() {
    struct stat server {};
    // Modification time and size tell server binaries apart without running them: time 1700000000
    // and size 25000000 give datadir-1700000000-25000000.
    if (stat(serverBinary, &server) != 0)
        fail(std::string(serverBinary) + " not found; install mariadb-server");
    const fs::path base = fs::path(VYCISTI_TEST_BUILD_DIR) / "mariadb-template";
    // A new server version gets a template of its own.
    const fs::path ready =
        base / ("datadir-" + std::to_string(server.st_mtime) + "-" + std::to_string(server.st_size));
    fs::create_directories(base);

    // The lock belongs to the open file, so closing the descriptor gives it up on a return as well
    // as when fail throws.
    struct Lock {
        int fd;
        ~Lock() { close(fd); } // releases the lock
    } lock{open((base / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)};
    if (lock.fd < 0 || flock(lock.fd, LOCK_EX) != 0)
        fail("cannot lock " + (base / "lock").string());

    // Checked with the lock held: a process that waited for another's build finds the finished
    // folder here.
    if (fs::exists(ready))
        return ready;
    // Built under another name and renamed at the end. The rename is atomic, so the ready folder
    // is a complete one, and an interrupted build leaves a staging folder that the next run
    // deletes.
    const fs::path staging = base / "staging";
    const fs::path log = base / "install.log";
    fs::remove_all(staging);
    // spawn appends to its output file; without this a failure would show the text of earlier runs
    // too.
    fs::remove(log);
    std::vector<std::string> args = {
        "mariadb-install-db", "--no-defaults",       "--auth-root-authentication-method=normal",
        "--skip-test-db",     "--skip-name-resolve", "--datadir=" + staging.string()};
    if (runningAsRoot())
        args.push_back("--user=root");
    args.insert(args.end(), kServerTuning.begin(), kServerTuning.end());
    const int status = waitExit(spawn(args, log.string()));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("mariadb-install-db failed:\n" + readFile(log));
    fs::rename(staging, ready);
    return ready;
}

struct HandleCloser {
    void operator()(MYSQL* handle) const { mysql_close(handle); }
};
using Handle = std::unique_ptr<MYSQL, HandleCloser>;

// A root session over the socket; null with the client's text in `error` when it fails.
Handle connectRoot(const std::string& socket, const std::string& database, std::string* error = nullptr) {
    Handle handle(mysql_init(nullptr));
    if (!handle)
        fail("mysql_init failed");
    // With the host localhost and a socket path the client uses the Unix socket, so port 0 does
    // not matter. CLIENT_MULTI_STATEMENTS lets execute send a whole script in one call.
    if (mysql_real_connect(handle.get(), "localhost", "root", "",
                           database.empty() ? nullptr : database.c_str(), 0, socket.c_str(),
                           CLIENT_MULTI_STATEMENTS) == nullptr) {
        // launch passes an error string because refusals are expected until the server is up;
        // other callers need the session, so for them a failure throws.
        if (error == nullptr)
            fail(std::string("cannot connect: ") + mysql_error(handle.get()));
        *error = mysql_error(handle.get());
        return nullptr;
    }
    return handle;
}

void check(MYSQL* handle, bool ok, const std::string& sql) {
    if (!ok)
        fail(std::string(mysql_error(handle)) + " (" + std::to_string(mysql_errno(handle)) + ") in: " + sql);
}

// A string literal or a quoted name for the statements of the tests' own sessions.
std::string literal(const std::string& text) {
    std::string result = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\')
            result += c;
        result += c;
    }
    return result + "'";
}

std::string identifier(const std::string& name) {
    std::string result = "`";
    for (const char c : name) {
        if (c == '`')
            result += c;
        result += c;
    }
    return result + "`";
}

} // namespace

MariaDbServer& MariaDbServer::instance() {
    // Made by the first call and destroyed at a normal exit, which runs discard. If the
    // constructor throws, the next call tries again.
    static MariaDbServer server(false);
    return server;
}

MariaDbServer& MariaDbServer::tlsInstance() {
    static MariaDbServer server(true);
    return server;
}

MariaDbServer::MariaDbServer(bool tls) : m_tls(tls) {
    // mkdtemp replaces the six X in place, so the length is final here. A pattern of 80 characters
    // gives a socket path of 80 + 14 = 94, which fits the 108 bytes Linux allows.
    std::string pattern = (fs::temp_directory_path() / "vycisti-mariadb-XXXXXX").string();
    // A socket path must fit in sockaddr_un.
    if (pattern.size() > 80)
        pattern = "/tmp/vycisti-mariadb-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        fail("cannot create " + pattern + ": " + std::strerror(errno));
    m_tempDir = pattern;
    m_dataDir = m_tempDir + "/data";
    m_socket = m_tempDir + "/mariadbd.sock";
    m_errorLog = m_tempDir + "/error.log";

    // Made before any server is started, so that a test process killed later on still has its
    // folder and server cleaned up.
    m_reaper.emplace(m_tempDir);

    // The destructor does not run when a constructor throws, so cleanup is called by hand.
    try {
        // Has to come before launch, which puts the certificate paths on the command line.
        if (m_tls)
            makeCertificates();
        fs::copy(templateDataDir(), m_dataDir, fs::copy_options::recursive);
        // launch leaves m_pid at -1 when the port was taken, and the loop tries another. Attempts
        // count from 0, so the sixth such failure gives up; other failures throw out of launch at
        // once.
        for (int attempt = 0; m_pid < 0; ++attempt) {
            m_port = freePort();
            if (!launch() && attempt == 5)
                fail("no free port after " + std::to_string(attempt + 1) + " attempts:\n" +
                     readFile(m_errorLog));
        }
        m_user = adminUser;
        m_password = "pw-" + m_user;
        execute("CREATE USER " + literal(m_user) + "@'127.0.0.1' IDENTIFIED BY " + literal(m_password) +
                "; GRANT ALL PRIVILEGES ON *.* TO " + literal(m_user) + "@'127.0.0.1' WITH GRANT OPTION");
    } catch (...) {
        discard();
        throw;
    }
}

MariaDbServer::~MariaDbServer() {
    discard();
}

// Its data is thrown away: no need for a clean shutdown.
void MariaDbServer::discard() noexcept {
    // The server must be dead and waited for before its folder goes, or it could still write
    // there. The reaper goes last: it has forgotten the pid by then, so closing its pipe just
    // makes it remove what is left of the folder.
    if (m_pid > 0)
        kill(m_pid, SIGKILL);
    reapServer();
    std::error_code ignored;
    fs::remove_all(m_tempDir, ignored);
    m_reaper.reset();
}

bool MariaDbServer::launch() {
    // --no-defaults has to be the first option. The general log goes to a table because generalLog
    // reads it with SELECT.
    std::vector<std::string> args = {serverBinary,
                                     "--no-defaults",
                                     "--datadir=" + m_dataDir,
                                     "--socket=" + m_socket,
                                     "--port=" + std::to_string(m_port),
                                     "--bind-address=" + m_host,
                                     "--skip-name-resolve",
                                     "--general-log=1",
                                     "--log-output=TABLE",
                                     "--pid-file=" + m_tempDir + "/mariadbd.pid",
                                     "--log-error=" + m_errorLog,
                                     "--tmpdir=" + m_tempDir};
    if (runningAsRoot())
        args.push_back("--user=root");
    args.insert(args.end(), kServerTuning.begin(), kServerTuning.end());
    if (m_tls) {
        const std::string dir = m_tempDir + "/tls/";
        args.insert(args.end(), {"--ssl-ca=" + m_caFile, "--ssl-cert=" + dir + "server-cert.pem",
                                 "--ssl-key=" + dir + "server-key.pem"});
    } else {
        // Without it MariaDB 11.4 and later offer TLS with a certificate they make themselves.
        args.push_back("--skip-ssl");
    }

    // The error log grows over restarts. Reading from its present size keeps an "Address already
    // in use" of an earlier start out of the search below.
    const std::uintmax_t logStart = fileSize(m_errorLog);
    m_pid = spawn(args, m_tempDir + "/mariadbd.out");
    m_reaper->watch(m_pid);

    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    std::string error;
    // A successful connection is the sign that the server is ready. Each refusal replaces the text
    // in error, so the timeout message shows the last one.
    while (!connectRoot(m_socket, {}, &error)) {
        int status = 0;
        // A pid returned here means the child is reaped and its number may be used again, so the
        // reaper must forget it and m_pid is cleared before the log is judged.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_reaper->forget(m_pid);
            m_pid = -1;
            const std::string log = readFile(m_errorLog, logStart);
            if (log.find("Address already in use") != std::string::npos)
                return false;
            fail("mariadbd ended while starting:\n" + log);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            reapServer();
            fail("mariadbd took no connection (" + error + "):\n" + readFile(m_errorLog, logStart));
        }
        std::this_thread::sleep_for(pollInterval);
    }
    return true;
}

void MariaDbServer::makeCertificates() {
    const fs::path dir = fs::path(m_tempDir) / "tls";
    fs::create_directories(dir);
    const std::string log = (dir / "openssl.log").string();
    const auto openssl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "openssl");
        const int status = waitExit(spawn(args, log));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail("openssl " + args[1] + " failed:\n" + readFile(log));
    };
    const auto makeCa = [&](const std::string& name) {
        openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
                 "/CN=vycisti test " + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                 "keyUsage=critical,keyCertSign,cRLSign", "-keyout", (dir / (name + "-key.pem")).string(),
                 "-out", (dir / (name + ".pem")).string()});
    };
    makeCa("ca");
    makeCa("other-ca");
    // The stream is a temporary, closed and flushed at the end of this statement, so openssl finds
    // the whole file.
    std::ofstream(dir / "server.ext") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                         "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                         "extendedKeyUsage=serverAuth\n";
    openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
             (dir / "server-key.pem").string(), "-out", (dir / "server.csr").string()});
    // Signed by ca alone, so a check of the server against other-ca fails. The extensions come
    // from server.ext, as the request carries none of them.
    openssl({"x509", "-req", "-days", "30", "-in", (dir / "server.csr").string(), "-CA",
             (dir / "ca.pem").string(), "-CAkey", (dir / "ca-key.pem").string(), "-set_serial", "2",
             "-extfile", (dir / "server.ext").string(), "-out", (dir / "server-cert.pem").string()});
    m_caFile = (dir / "ca.pem").string();
    m_otherCaFile = (dir / "other-ca.pem").string();
}

void MariaDbServer::reapServer() {
    // Waits without a limit, so the child must have ended or be about to. If stop has already
    // collected it, the second waitpid fails at once and only the bookkeeping is left to do.
    if (m_pid <= 0)
        return;
    waitExit(m_pid);
    if (m_reaper)
        m_reaper->forget(m_pid);
    m_pid = -1;
}

void MariaDbServer::stop() {
    if (m_pid <= 0)
        return;
    // SIGTERM lets mariadbd write its data out in order, which a later start relies on; SIGKILL
    // follows only after stopTimeout.
    kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + stopTimeout;
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(pollInterval);
    }
    reapServer();
}

void MariaDbServer::start() {
    if (m_pid > 0)
        return;
    // The port must stay the same over a restart, so unlike in the constructor a taken port is an
    // error.
    if (!launch())
        fail("port " + std::to_string(m_port) + " is taken:\n" + readFile(m_errorLog));
}

void MariaDbServer::execute(const std::string& sql, const std::string& database) {
    const Handle handle = connectRoot(m_socket, database);
    check(handle.get(), mysql_real_query(handle.get(), sql.data(), sql.size()) == 0, sql);
    int next = 0;
    do {
        // Each result has to be taken before the next can be read. mysql_store_result gives null
        // both for a statement without rows and for an error; the error number tells them apart,
        // and freeing null does nothing.
        mysql_free_result(mysql_store_result(handle.get()));
        check(handle.get(), mysql_errno(handle.get()) == 0, sql);
    } while ((next = mysql_next_result(handle.get())) == 0);
    // mysql_next_result returns 0 for another result, -1 for none left and more than 0 for an
    // error, so a script whose third statement fails is caught here.
    check(handle.get(), next < 0, sql);
}

std::vector<MariaDbServer::Row> MariaDbServer::select(const std::string& sql, const std::string& database) {
    const Handle handle = connectRoot(m_socket, database);
    check(handle.get(), mysql_real_query(handle.get(), sql.data(), sql.size()) == 0, sql);
    const std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(mysql_store_result(handle.get()),
                                                                  mysql_free_result);
    // A statement without a result set, such as an INSERT, fails here too.
    check(handle.get(), result != nullptr, sql);
    return rowsOf(result.get());
}

std::vector<MariaDbServer::Row> rowsOf(MYSQL_RES* result) {
    std::vector<MariaDbServer::Row> rows;
    const unsigned columns = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        // The lengths hold for the current row and keep values with zero bytes whole. An empty
        // string stays a value; a null pointer becomes nullopt.
        const unsigned long* lengths = mysql_fetch_lengths(result);
        MariaDbServer::Row& out = rows.emplace_back();
        for (unsigned i = 0; i < columns; ++i)
            out.push_back(row[i] ? std::optional<std::string>(std::in_place, row[i], lengths[i])
                                 : std::nullopt);
    }
    return rows;
}

std::int64_t MariaDbServer::scalar(const std::string& sql, const std::string& database) {
    const std::vector<Row> rows = select(sql, database);
    // No row or a NULL fails. std::stoll reads the leading number, so 12.5 gives 12, and text
    // without one throws std::invalid_argument.
    if (rows.empty() || rows.front().empty() || !rows.front().front())
        fail("no value from: " + sql);
    return std::stoll(*rows.front().front());
}

// One counter serves databases and users: a first createSalesDatabase and then createUser, both
// with default arguments, give prodej_1 and t2.
std::string MariaDbServer::nextName(const std::string& prefix) {
    return prefix + std::to_string(++m_names);
}

std::string MariaDbServer::createSalesDatabase(const std::string& name) {
    const std::string database = name.empty() ? nextName("prodej_") : name;
    execute("CREATE DATABASE " + identifier(database));
    const std::string schema = readFile(VYCISTI_SCHEMA_FILE);
    if (schema.empty())
        fail(std::string("cannot read ") + VYCISTI_SCHEMA_FILE);
    execute(schema, database);
    return database;
}

void MariaDbServer::insertSalesRows(const std::string& database, const std::vector<int>& daysOld) {
    // One VALUES list serves both tables: {0, 40} gives (now() - interval 0 day, '1', 'x'), (now()
    // - interval 40 day, '1', 'x'). daysOld needs at least one entry, as SQL takes no empty list.
    std::string rows;
    for (const int days : daysOld)
        rows += std::string(rows.empty() ? "" : ", ") + "(now() - interval " + std::to_string(days) +
                " day, '1', 'x')";
    for (const char* table : {"kuchyne", "kuchynenap"})
        execute(std::string("insert into ") + table + " (datum, stul, nazev) values " + rows, database);
    execute("insert into uctenkynakl (datum, cislo_uctenky, nazev) values (now(), 1, 'x')", database);
}

std::string MariaDbServer::createUser(const std::string& prefix) {
    const std::string user = nextName(prefix);
    const std::string login = literal(user) + "@'127.0.0.1'";
    execute("CREATE USER " + login + " IDENTIFIED BY " + literal("pw-" + user) +
            "; GRANT ALL PRIVILEGES ON *.* TO " + login);
    return user;
}

std::vector<MariaDbServer::LogEntry> MariaDbServer::generalLog(const std::string& user) {
    // A session's Connect row names its user in brackets only ("[u] @ ..."), the rows after it
    // as "u[u] @ ...".  Thread ids start again after a restart, so each Connect decides anew
    // whose thread it is.
    const std::string connectPrefix = "[" + user + "] @";
    // The closing bracket in both prefixes keeps user t1 from matching the rows of t10.
    const std::string sessionPrefix = user + "[" + user + "] @";
    std::vector<std::uint64_t> ours;
    const auto isOurs = [&](std::uint64_t thread) {
        return std::find(ours.begin(), ours.end(), thread) != ours.end();
    };

    std::vector<LogEntry> entries;
    for (const Row& row :
         select("SELECT thread_id, user_host, command_type, argument FROM mysql.general_log")) {
        LogEntry entry{std::stoull(row[0].value_or("0")), row[1].value_or(""), row[2].value_or(""),
                       row[3].value_or("")};
        bool mine = entry.userHost.starts_with(sessionPrefix);
        if (entry.commandType == "Connect") {
            mine = mine || entry.userHost.starts_with(connectPrefix);
            // For user t2, a Connect row "[t2] @ ..." on thread 8 adds 8, and later rows of thread
            // 8 then count whatever their user_host. If t3 connects on thread 8 after a restart, 8
            // is taken out again.
            std::erase(ours, entry.threadId);
            if (mine)
                ours.push_back(entry.threadId);
        } else {
            mine = mine || isOurs(entry.threadId);
        }
        if (mine)
            entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace vycisti::test
