#include "tests/galera/galeracluster.h"
#include "tests/support/process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vycisti::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* serverProgram = "/usr/sbin/mariadbd";
// Tried in this order by provider(); the first path that exists goes into the nodes'
// configuration.
const std::vector<std::string> galeraProviders = {"/usr/lib/galera/libgalera_smm.so",
                                                  "/usr/lib/libgalera_smm.so"};

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("Galera test cluster: " + what);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Walks back from the end until it has met one newline more than asked for, because the file's
// closing newline counts too. With "a\nb\nc\n" and 1 line it stops at the newline after b and
// returns "\nc\n". A shorter file comes back whole, a missing one as an empty string.
std::string tail(const fs::path& path, std::size_t lines) {
    const std::string text = readFile(path);
    std::size_t start = text.size();
    for (std::size_t seen = 0; start > 0 && seen <= lines;)
        if (text[--start] == '\n')
            ++seen;
    return text.substr(start);
}

// Looks through PATH as a shell would, with a fixed default when it is unset. Empty entries, which
// would mean the current folder, are skipped.
bool inPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((fs::path(dir) / program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// An empty result means that no provider is installed; unavailable() turns that into its reason.
std::string provider() {
    for (const std::string& path : galeraProviders)
        if (fs::exists(path))
            return path;
    return {};
}

// Tests the condition before the clock, so it is tried at least once, and the bound can be overrun
// by as long as one call takes. The condition may throw to end the wait early, as the node checks
// do when a server has died. The diagnostics are gathered only on a timeout.
void waitUntil(const std::function<bool()>& done, std::chrono::seconds bound, const std::string& what,
               const std::function<std::string()>& diagnostics) {
    const auto deadline = SteadyClock::now() + bound;
    while (!done()) {
        if (SteadyClock::now() > deadline)
            fail(what + " did not happen within " + std::to_string(bound.count()) + " s\n" + diagnostics());
        std::this_thread::sleep_for(50ms);
    }
}

} // namespace

// Gives the first thing found missing, or an empty string when a cluster can be built. main() asks
// this before constructing one, to skip the tests rather than fail them.
std::string GaleraCluster::unavailable() {
    if (!fs::exists(serverProgram))
        return std::string(serverProgram) + " is missing (Debian package mariadb-server)";
    if (provider().empty())
        return "the Galera provider libgalera_smm.so is missing (Debian package galera-4)";
    for (const char* program : {"mariadb-install-db", "wsrep_sst_mariabackup", "mariabackup", "socat"})
        if (!inPath(program))
            return std::string(program) +
                   " is not on PATH (Debian packages mariadb-server, mariadb-backup, socat)";
    return {};
}

GaleraCluster::GaleraCluster() {
    // Short: the socket paths must fit in sockaddr_un.
    std::string pattern = "/tmp/vycisti-galera-XXXXXX";
    // mkdtemp writes the generated name over the X characters in place, so the pattern is the real
    // path afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        fail("cannot create " + pattern + ": " + std::strerror(errno));
    m_dir = pattern;

    // Must exist before the first server starts, since spawnServer() hands it every pid.
    m_reaper.emplace(m_dir);

    // The destructor does not run for an object whose constructor threw, so servers and folder
    // have to be cleared away here.
    try {
        m_nodes.resize(nodeCount);
        for (int i = 0; i < nodeCount; ++i) {
            Node& node = m_nodes[i];
            node.dir = m_dir + "/n" + std::to_string(i + 1);
            node.socket = node.dir + "/sock";
            node.config = node.dir + "/my.cnf";
            node.clientPort = freePort();
            node.groupPort = freePort();
            node.istPort = freePort();
            node.sstPort = freePort();
            fs::create_directories(node.dir);
        }
        // A second loop, because every configuration lists the group ports of all nodes, and these
        // are known only once the first loop is done.
        for (int i = 0; i < nodeCount; ++i)
            writeConfig(m_nodes[i], i);

        // The common data folder: a fresh server, and the cluster's identity written into it
        // by one bootstrap that stops cleanly.
        const std::string seed = m_dir + "/seed";
        std::vector<std::string> install = {
            "mariadb-install-db", "--no-defaults",       "--auth-root-authentication-method=normal",
            "--skip-test-db",     "--skip-name-resolve", "--innodb-log-file-size=16M",
            "--datadir=" + seed};
        // mariadbd refuses to run as root unless told so by name; writeConfig() does the same for
        // the nodes.
        if (geteuid() == 0)
            install.push_back("--user=root");
        const int status = waitExit(spawn(install, m_dir + "/install.log"));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail("mariadb-install-db failed:\n" + readFile(m_dir + "/install.log"));

        // The seed server borrows the first node's configuration, and the command line overrides
        // its data folder. Its pid is kept in the node so that waitAccepting() notices an early
        // end and discard() can kill it.
        m_nodes[0].pid = spawnServer(m_nodes[0], {"--datadir=" + seed, "--wsrep-new-cluster"});
        waitAccepting(0, 120s);
        root(0).execute("SHUTDOWN");
        awaitEnd(m_nodes[0].pid, 60s);
        m_nodes[0].pid = -1;
        // Galera refuses --wsrep-new-cluster on a data folder without this mark, and the first
        // node is about to start that way on a copy. A server that awaitEnd() had to kill does not
        // leave it.
        if (readFile(seed + "/grastate.dat").find("safe_to_bootstrap: 1") == std::string::npos)
            fail("the bootstrap node did not stop cleanly:\n" + tail(m_nodes[0].dir + "/error.log", 30));

        // Each node writes a ring buffer of its own.
        fs::remove(seed + "/galera.cache");
        // Copied while no server runs on the seed, so the files are consistent, and every node
        // starts with the same cluster identity and position.
        for (Node& node : m_nodes)
            fs::copy(seed, node.dir + "/data", fs::copy_options::recursive);
        // The others need a running member to join, so the first node founds the cluster and must
        // answer before they start.
        startNode(0, {"--wsrep-new-cluster"});
        waitAccepting(0, 120s);
        for (int i = 1; i < nodeCount; ++i)
            startNode(i, {});
        waitSynced(150s);

        // One node is enough: Galera replicates account statements to the others. This comes after
        // waitSynced() so that they are there to receive it.
        root(0).execute("CREATE USER '" + m_user + "'@'127.0.0.1' IDENTIFIED BY '" + m_password + "'");
        root(0).execute("GRANT ALL PRIVILEGES ON *.* TO '" + m_user + "'@'127.0.0.1' WITH GRANT OPTION");
    } catch (...) {
        discard();
        throw;
    }
}

GaleraCluster::~GaleraCluster() {
    discard();
}

// Serves both the destructor and a constructor that failed halfway, so nodes may have no process.
// The test for a positive pid matters: kill() with -1 would signal every process the user may
// signal.
void GaleraCluster::discard() noexcept {
    // The reaper is told nothing more: it ends when the pipe closes.
    for (Node& node : m_nodes)
        if (node.pid > 0) {
            ::kill(node.pid, SIGKILL);
            // Waited for before the folder is removed, so that no server is still writing into it.
            waitExit(node.pid);
            node.pid = -1;
        }
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
    m_reaper.reset();
}

void GaleraCluster::writeConfig(const Node& node, int index) const {
    std::string peers;
    for (const Node& other : m_nodes)
        peers += (peers.empty() ? "" : ",") + std::string("127.0.0.1:") + std::to_string(other.groupPort);
    const std::string group = std::to_string(node.groupPort);
    std::ofstream cnf(node.config);
    cnf << "[mysqld]\n"
        << "datadir=" << node.dir << "/data\n"
        << "socket=" << node.socket << "\n"
        << "port=" << node.clientPort << "\n"
        << "bind-address=127.0.0.1\n"
        << "pid-file=" << node.dir << "/mariadbd.pid\n"
        << "log-error=" << node.dir << "/error.log\n"
        << "tmpdir=" << node.dir << "\n"
        << (geteuid() == 0 ? "user=root\n" : "")
        << "skip-name-resolve\n"
        // Small and without durability: the data lives only as long as the test.
        << "innodb-buffer-pool-size=64M\n"
        << "innodb-log-file-size=16M\n"
        << "innodb-flush-log-at-trx-commit=0\n"
        << "innodb-doublewrite=0\n"
        << "performance-schema=0\n"
        << "skip-log-bin\n"
        // What Galera requires.
        << "binlog-format=ROW\n"
        << "innodb-autoinc-lock-mode=2\n"
        << "wsrep-on=ON\n"
        << "wsrep-provider=" << provider()
        << "\n"
        // MariaDB 11 turns the provider's options into variables of their own, which leave out
        // gmcast.isolate and refuse the option string that sets it; "loose-" keeps older
        // servers, which have no such plugin, from refusing the line.
        << "loose-plugin-wsrep-provider=OFF\n"
        << "wsrep-cluster-name=vycisti-test-" << getpid() << "\n"
        << "wsrep-cluster-address=gcomm://" << peers << "\n"
        << "wsrep-node-name=node" << index + 1 << "\n"
        << "wsrep-node-address=127.0.0.1:" << group << "\n"
        << "wsrep-node-incoming-address=127.0.0.1:" << node.clientPort
        << "\n"
        // The ring buffer holds the largest test's changes, so that a node that was killed
        // catches up from the others' without a full copy.  Its own buffer is not read back
        // after a kill: IST comes from the donor's, and reading back a torn buffer can take
        // minutes.  The group's timeouts stay the defaults: a busy machine starves a node
        // for seconds.
        << "wsrep-provider-options=\"gmcast.listen_addr=tcp://127.0.0.1:" << group
        << ";ist.recv_addr=127.0.0.1:" << node.istPort << ";gcache.size=96M;gcache.recover=no\"\n"
        << "wsrep-sst-method=mariabackup\n"
        << "wsrep-sst-auth=root:\n"
        << "wsrep-sst-receive-address=127.0.0.1:" << node.sstPort << "\n"
        << "\n[sst]\n"
        // Its logs stay in the node's folder instead of a shared one in /tmp.
        << "sst-log-archive=0\n";
    // A file that could not be opened shows up here too, since the stream keeps its failed state
    // through the writes.
    if (!cnf.flush())
        fail("cannot write " + node.config);
}

// --defaults-file has to be the first option, and the extra ones after it override the file. The
// pid is returned and not stored, because the recovery run in restartNode() is not the node
// itself.
pid_t GaleraCluster::spawnServer(const Node& node, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {serverProgram, "--defaults-file=" + node.config};
    args.insert(args.end(), extra.begin(), extra.end());
    const pid_t pid = spawn(args, node.dir + "/mariadbd.out");
    m_reaper->watch(pid);
    return pid;
}

void GaleraCluster::startNode(int index, const std::vector<std::string>& extra) {
    Node& node = m_nodes.at(index);
    node.pid = spawnServer(node, extra);
    // Isolation was set at run time with SET GLOBAL, so a new process starts without it.
    node.isolated = false;
}

void GaleraCluster::reap(pid_t pid) {
    if (pid <= 0)
        return;
    // Waiting comes before forget(): once the process is reaped, the system may give its pid to
    // another one, which the reaper must not take for a server.
    waitExit(pid);
    if (m_reaper)
        m_reaper->forget(pid);
}

// Gives a server time to end by itself and kills it after the bound, so callers judge success by
// what it left behind: grastate.dat or the recovery log.
void GaleraCluster::awaitEnd(pid_t pid, std::chrono::seconds bound) {
    const auto deadline = SteadyClock::now() + bound;
    // Qualified because the class has a running() of its own, which takes a node's index instead
    // of a pid.
    while (test::running(pid) && SteadyClock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ::kill(pid, SIGKILL);
    reap(pid);
}

// Any value of wsrep_ready will do, even OFF: the node answers queries but need not be synced yet.
void GaleraCluster::waitAccepting(int index, std::chrono::seconds bound) {
    waitUntil(
        [&] {
            int exitStatus = 0;
            if (waitpid(m_nodes[index].pid, &exitStatus, WNOHANG) == m_nodes[index].pid) {
                m_reaper->forget(m_nodes[index].pid);
                // The waitpid() above has already reaped the process, so the pid is cleared before
                // throwing; otherwise discard() would signal and wait for a number no longer ours.
                m_nodes[index].pid = -1;
                fail("node " + std::to_string(index + 1) + " ended while starting\n" + diagnostics());
            }
            try {
                return !status(index, "wsrep_ready").empty();
            } catch (const SessionError&) {
                return false;
            }
        },
        bound, "node " + std::to_string(index + 1) + " taking connections", [&] { return diagnostics(); });
}

// Needs every node started, as one without a process keeps the condition false until the bound.
// The nodes must pass in the same round, each counting the full cluster, so a node that sees only
// part of it does not pass.
void GaleraCluster::waitSynced(std::chrono::seconds bound) {
    waitUntil(
        [&] {
            for (int i = 0; i < nodeCount; ++i) {
                Node& node = m_nodes[i];
                int exitStatus = 0;
                if (node.pid <= 0)
                    return false;
                if (waitpid(node.pid, &exitStatus, WNOHANG) == node.pid) {
                    m_reaper->forget(node.pid);
                    node.pid = -1;
                    fail("node " + std::to_string(i + 1) + " ended\n" + diagnostics());
                }
                try {
                    if (status(i, "wsrep_local_state_comment") != "Synced" ||
                        status(i, "wsrep_cluster_size") != std::to_string(nodeCount) ||
                        status(i, "wsrep_ready") != "ON")
                        return false;
                } catch (const SessionError&) {
                    // A refused connection is normal while a server starts, so it means "not yet"
                    // and the next round asks again.
                    return false;
                }
            }
            return true;
        },
        bound, "all nodes synced in one primary component", [&] { return diagnostics(); });
}

// Goes through the node's socket, so it works before the test account exists; the constructor
// creates that account this way.
Session GaleraCluster::root(int node, const std::string& database) const {
    Session::Login login;
    login.socket = m_nodes.at(node).socket;
    login.database = database;
    return Session(login);
}

// Connects over the client port with the account made at the end of the constructor.
Session GaleraCluster::session(int node, const std::string& database) const {
    Session::Login login;
    login.port = port(node);
    login.user = m_user;
    login.password = m_password;
    login.database = database;
    return Session(login);
}

// Opens a new session for each call, so a server that is down shows as a SessionError, while a
// missing row or a NULL gives an empty string.
std::string GaleraCluster::status(int node, const std::string& variable) const {
    const auto rows = root(node).select("SHOW GLOBAL STATUS LIKE '" + variable + "'");
    return rows.empty() || rows[0].size() < 2 || !rows[0][1] ? std::string() : *rows[0][1];
}

// SIGKILL leaves the server no chance to say goodbye to the cluster or to save its state. A second
// call does nothing, since the pid is then -1.
void GaleraCluster::kill(int index) {
    Node& node = m_nodes.at(index);
    if (node.pid <= 0)
        return;
    ::kill(node.pid, SIGKILL);
    reap(node.pid);
    node.pid = -1;
}

// Returns once both sides have noticed: the node has left the primary component, and the others
// count one less, 2 of 3, and are synced. The others must therefore be up beforehand.
void GaleraCluster::isolate(int index) {
    root(index).execute("SET GLOBAL wsrep_provider_options='gmcast.isolate=1'");
    // Set before the wait, so that makeWhole() lets the node back in even if the wait times out.
    m_nodes.at(index).isolated = true;
    waitUntil(
        [&] {
            if (status(index, "wsrep_cluster_status") == "Primary")
                return false;
            for (int i = 0; i < nodeCount; ++i)
                if (i != index && running(i) &&
                    (status(i, "wsrep_cluster_size") != std::to_string(nodeCount - 1) ||
                     status(i, "wsrep_local_state_comment") != "Synced"))
                    return false;
            return true;
        },
        60s, "node " + std::to_string(index + 1) + " leaving the primary component",
        [&] { return diagnostics(); });
}

void GaleraCluster::restartNode(int index) {
    Node& node = m_nodes.at(index);
    // The position the node's data reached, as the Debian service finds it before a start: a
    // killed node's state file no longer says, and without it the node would copy a whole
    // server instead of catching up.
    const std::string recoverLog = node.dir + "/recover.log";
    // The search below takes the first match, so a position left from an earlier restart would win
    // over the new one.
    fs::remove(recoverLog);
    awaitEnd(spawnServer(node, {"--wsrep-recover", "--log-error=" + recoverLog}), 120s);
    std::smatch match;
    // Kept in a variable because the match holds iterators into this string.
    const std::string log = readFile(recoverLog);
    std::vector<std::string> extra;
    // A line ending in "<uuid>:1234" gives --wsrep-start-position=<uuid>:1234. Without a match the
    // node starts with no position given.
    if (std::regex_search(log, match, std::regex("Recovered position: ([0-9a-f-]+:-?[0-9]+)")))
        extra.push_back("--wsrep-start-position=" + match[1].str());
    startNode(index, extra);
}

// Brings back killed and isolated nodes, and on a whole cluster just confirms the sync. Restarted
// nodes join and never bootstrap, so some node must still be in the primary component.
void GaleraCluster::makeWhole(std::chrono::seconds bound) {
    for (int i = 0; i < nodeCount; ++i) {
        if (!running(i))
            restartNode(i);
        else if (m_nodes[i].isolated) {
            root(i).execute("SET GLOBAL wsrep_provider_options='gmcast.isolate=0'");
            m_nodes[i].isolated = false;
        }
    }
    waitSynced(bound);
}

// Reads log files instead of asking the servers, so it can also report on a node that has ended.
// Errors are picked from the whole log because the cause may lie well before its last 25 lines.
std::string GaleraCluster::diagnostics() const {
    std::string text;
    for (int i = 0; i < nodeCount; ++i) {
        const std::string log = m_nodes[i].dir + "/error.log";
        text += "--- node " + std::to_string(i + 1) + " (" + (running(i) ? "running" : "stopped") +
                "), the errors in its log:\n";
        std::istringstream lines(readFile(log));
        for (std::string line; std::getline(lines, line);)
            if (line.find("[ERROR]") != std::string::npos)
                text += line + "\n";
        text += "--- and its end:\n" + tail(log, 25);
    }
    return text;
}

} // namespace vycisti::test
