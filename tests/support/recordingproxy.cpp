/*
 * A background thread takes one client at a time, opens a connection to the server for it and
 * copies bytes both ways, cutting the client's side into packets on the way and keeping those that
 * open a command. The test's threads read the kept commands, queue failures and wait for a
 * disconnect. These lists and the connection flag are shared with the relay thread under one
 * mutex. A pipe that carries no data ends the thread: closing its write end wakes whichever poll
 * the relay is in.
 */
#include "tests/support/recordingproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace vycisti::test {
namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// One send may take only part of the data, so the loop moves on by what went out. MSG_NOSIGNAL
// turns a peer that has gone into a false result; without it SIGPIPE could end the whole test
// process.
bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

} // namespace

RecordingProxy::RecordingProxy(int serverPort, const std::string& listenAddress) : m_serverPort(serverPort) {
    sockaddr_storage address{};
    socklen_t length = 0;
    // Both pointers view the same zeroed storage, and the family set below decides which one holds
    // from then on.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, listenAddress.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, listenAddress.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        length = sizeof *v6;
    } else {
        throw std::runtime_error("recording proxy: not an IP address: " + listenAddress);
    }
    m_listener = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is still 0 here, so bind has the system pick a free one; getsockname writes it back
    // into the same storage, where m_port is read from.
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(m_listener, 4) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("recording proxy: ") + std::strerror(errno));
    m_port = ntohs(address.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    // Started last, because relay() uses the listener and the wake pipe at once and neither may
    // change under it.
    m_thread = std::thread([this] { relay(); });
}

RecordingProxy::~RecordingProxy() {
    // The order matters: the closed write end makes relay() return, join waits for that, and only
    // then are the descriptors closed that the thread was polling.
    close(m_wake[1]);
    m_thread.join();
    close(m_wake[0]);
    close(m_listener);
}

std::vector<std::string> RecordingProxy::commands() const {
    const std::lock_guard lock(m_mutex);
    return m_commands;
}

std::vector<std::chrono::steady_clock::time_point> RecordingProxy::commandTimes() const {
    const std::lock_guard lock(m_mutex);
    return m_commandTimes;
}

bool RecordingProxy::waitForDisconnect() {
    std::unique_lock lock(m_mutex);
    // The flag is tested before the first wait, so a client already gone, or none yet connected,
    // gives true at once.
    return m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return !m_clientConnected; });
}

void RecordingProxy::failNextQuery(unsigned code, std::string sqlState, std::string message, bool keepOpen) {
    const std::lock_guard lock(m_mutex);
    m_failures.push_back({code, std::move(sqlState), std::move(message), keepOpen});
}

void RecordingProxy::setConnected(bool connected) {
    const std::lock_guard lock(m_mutex);
    m_clientConnected = connected;
    m_changed.notify_all();
}

// The client's bytes, cut into packets: 3 bytes of length, the sequence number, the body.
void RecordingProxy::record(std::string& pending, std::string_view received) {
    pending.append(received);
    // One read may bring several packets or a piece of one; an unfinished packet stays in
    // `pending` until the next call completes it.
    while (pending.size() >= 4) {
        // The cast through unsigned char keeps a byte of 0x80 or more from turning into a huge
        // size_t where char is signed.
        const auto byte = [&](size_t i) {
            return static_cast<size_t>(static_cast<unsigned char>(pending[i]));
        };
        // The lowest byte comes first: 05 01 00 is 5 + 256 = 261 bytes of body.
        const size_t size = byte(0) | byte(1) << 8 | byte(2) << 16;
        if (pending.size() < 4 + size)
            break;
        // The bytes 01 00 00 00 01 are a body of one byte with number 0, so "\x01" is stored. A
        // packet with another number, such as the client's login reply, is dropped unrecorded.
        // Command and time are added under one lock, so that the same index means the same command
        // in both lists.
        if (byte(3) == 0) {
            const std::lock_guard lock(m_mutex);
            m_commands.push_back(pending.substr(4, size));
            m_commandTimes.push_back(std::chrono::steady_clock::now());
        }
        pending.erase(0, 4 + size);
    }
}

void RecordingProxy::relay() {
    for (;;) {
        pollfd waiting[] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        poll(waiting, 2, -1);
        // A hangup is reported although only POLLIN was asked for, so any event on the pipe means
        // the end. It is tested before accept4, which would block if no client were waiting.
        if (waiting[1].revents != 0)
            return;
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(m_serverPort);
        if (client < 0 || server < 0 ||
            connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(client);
            close(server);
            continue;
        }

        setConnected(true);
        // Kept per connection: half a packet from one client must not run into the next one's
        // bytes.
        std::string pending;
        bool open = true;
        while (open) {
            pollfd fds[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            poll(fds, 3, -1);
            if (fds[2].revents != 0) {
                close(client);
                close(server);
                return;
            }
            for (int from = 0; from < 2 && open; ++from) {
                // A hangup or an error passes this test too; recv then gives 0 or less, which
                // clears `open` below.
                if (fds[from].revents == 0)
                    continue;
                char buffer[16384];
                const ssize_t got = recv(fds[from].fd, buffer, sizeof buffer, 0);
                if (got > 0 && from == 0)
                    record(pending, std::string_view(buffer, static_cast<size_t>(got)));
                // A query (sequence 0, command 3, sent in one piece by the client library)
                // answered by the relay with an error packet: 0xFF, the number, "#" and the state.
                if (got > 4 && from == 0 && buffer[3] == 0 && buffer[4] == 3) {
                    std::unique_lock lock(m_mutex);
                    if (!m_failures.empty()) {
                        // Copied before the erase, which would leave a reference to the front
                        // dangling. Each query uses up one queued failure, in the order they were
                        // queued.
                        const Injected failure = m_failures.front();
                        m_failures.erase(m_failures.begin());
                        lock.unlock();
                        std::string body = "\xff";
                        // The number goes low byte first: 1053 is 0x041D, sent as 1D 04.
                        body += static_cast<char>(failure.code & 0xff);
                        body += static_cast<char>(failure.code >> 8);
                        body += "#" + failure.sqlState + failure.message;
                        std::string packet;
                        packet += static_cast<char>(body.size() & 0xff);
                        packet += static_cast<char>((body.size() >> 8) & 0xff);
                        packet += static_cast<char>(body.size() >> 16);
                        // The answer takes the number after the query's 0; the client would reject
                        // another one as out of order.
                        packet += '\x01';
                        packet += body;
                        // Number 0: no answer at all, the connection cut as by a node killed.
                        if (failure.code != 0)
                            sendAll(client, packet.data(), packet.size());
                        // This goes on to the server's descriptor and past the forwarding below:
                        // the query stays with the relay and `open` stays true.
                        if (failure.keepOpen)
                            continue;
                        open = false;
                        break;
                    }
                }
                // Recorded before it is passed on: once the server has answered, the test sees it.
                open = got > 0 && sendAll(fds[1 - from].fd, buffer, static_cast<size_t>(got));
            }
        }
        // Both sockets are closed before the flag is cleared, so a waiter that wakes finds the
        // connection wholly gone.
        close(client);
        close(server);
        setConnected(false);
    }
}

} // namespace vycisti::test
