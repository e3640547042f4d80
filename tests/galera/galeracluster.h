#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/galera/session.h"
#include "tests/support/process.h"

namespace vycisti::test {

// A real three-node MariaDB Galera cluster of the test process's own, every node on 127.0.0.1
// with its own client, group, IST and state transfer ports, in a temporary folder that goes
// with the process (an aborted test leaves no server behind).
//
// All three nodes start from one data folder: a bootstrap node writes the cluster's state
// once and stops, and each node gets a copy, so a joining node only catches up on the few
// events since (IST) instead of copying a whole server.  A node that is restarted after it was
// killed recovers its position from its own data first, as the Debian service does, and then
// catches up the same way.  The state transfer itself is mariabackup streamed over socat:
// it runs as the server's user, also as root, where the rsync method's daemon gives up its
// rights and can write nothing.
class GaleraCluster {
public:
    static constexpr int nodeCount = 3;

    // Why this machine cannot run a cluster (a missing package), or empty when it can.
    static std::string unavailable();

    GaleraCluster();
    ~GaleraCluster();
    GaleraCluster(const GaleraCluster&) = delete;
    GaleraCluster& operator=(const GaleraCluster&) = delete;

    // Nodes are numbered from 0.
    int port(int node) const { return m_nodes.at(node).clientPort; }
    std::string address(int node) const { return "127.0.0.1:" + std::to_string(port(node)); }
    pid_t pid(int node) const { return m_nodes.at(node).pid; }
    bool running(int node) const { return m_nodes.at(node).pid > 0; }

    // A login with every right over TCP from 127.0.0.1, present on every node.
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    // root over the node's socket.
    Session root(int node, const std::string& database = {}) const;
    // The login above over TCP to the node.
    Session session(int node, const std::string& database = {}) const;
    std::string status(int node, const std::string& variable) const;

    // SIGKILL, as a crash or a pulled plug would.
    void kill(int node);
    // Cut off from the others: the node keeps its clients but is no longer in the primary
    // component, and answers statements with "WSREP has not yet prepared node for application
    // use" until it is let back.
    void isolate(int node);
    // Every node running, in the primary component and synced: a killed node is restarted
    // and an isolated one let back in.
    void makeWhole(std::chrono::seconds bound = std::chrono::seconds(150));

    // The end of every node's error log, for the message of a failing test.
    std::string diagnostics() const;

private:
    struct Node {
        std::string dir;
        std::string socket;
        std::string config;
        int clientPort = 0;
        int groupPort = 0;
        int istPort = 0;
        int sstPort = 0;
        pid_t pid = -1;
        bool isolated = false;
    };

    void writeConfig(const Node& node, int index) const;
    pid_t spawnServer(const Node& node, const std::vector<std::string>& extra);
    void startNode(int node, const std::vector<std::string>& extra);
    void restartNode(int node);
    void reap(pid_t pid);
    // A server that ends by itself, killed if it has not within the bound.
    void awaitEnd(pid_t pid, std::chrono::seconds bound);
    void waitAccepting(int node, std::chrono::seconds bound);
    void waitSynced(std::chrono::seconds bound);
    void discard() noexcept;

    std::string m_dir;
    std::vector<Node> m_nodes;
    std::string m_user = "vycisti_admin";
    std::string m_password = "pw-vycisti_admin";
    std::optional<Reaper> m_reaper;
};

} // namespace vycisti::test
