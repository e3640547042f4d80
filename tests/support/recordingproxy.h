#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vycisti::test {

// A TCP relay on 127.0.0.1 in front of a server port that records what clients send: the
// server's general log shows statements without their trailing white space, the wire shows
// them byte for byte.  Clients connect to port(); connections are served one after another.
// The relay forwards to the server on 127.0.0.1.
class RecordingProxy {
public:
    // listenAddress: an IPv4 or IPv6 address of this host where clients reach the relay.
    explicit RecordingProxy(int serverPort, const std::string& listenAddress = "127.0.0.1");
    ~RecordingProxy();
    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;

    int port() const { return m_port; }

    // The commands the clients sent after their login, in order: each packet that opens a
    // command (sequence number 0), its command byte first ('\x03' and the text for a query,
    // '\x01' for the quit).
    std::vector<std::string> commands() const;
    // When each of commands() reached the relay.
    std::vector<std::chrono::steady_clock::time_point> commandTimes() const;
    // Waits until every client so far has closed its connection; false after a minute.
    bool waitForDisconnect();

    // The next query a client sends does not reach the server: the relay answers it with the
    // server's error packet of that number and text, as a server shutting down or dropping the
    // session does, and then closes the connection (or, with keepOpen, goes on relaying).
    // Number 0 sends nothing and closes the connection, as a node killed during the query.
    void failNextQuery(unsigned code, std::string sqlState, std::string message, bool keepOpen = false);

private:
    void relay();
    void record(std::string& pending, std::string_view received);
    void setConnected(bool connected);

    int m_serverPort;
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_commands;
    std::vector<std::chrono::steady_clock::time_point> m_commandTimes;
    bool m_clientConnected = false;
    struct Injected {
        unsigned code;
        std::string sqlState;
        std::string message;
        bool keepOpen;
    };
    std::vector<Injected> m_failures;
    std::thread m_thread;
};

} // namespace vycisti::test
