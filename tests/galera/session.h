#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct st_mysql;

namespace vycisti::test {

// A server error of a test's own session, with the server's error number.
class SessionError : public std::runtime_error {
public:
    SessionError(const std::string& message, unsigned code) : std::runtime_error(message), m_code(code) {}
    unsigned code() const { return m_code; }

private:
    unsigned m_code;
};

// One connection of the test's own that stays open, so that it can hold a transaction and
// its locks while the program runs.  Not the code under test: plain libmariadb.
class Session {
public:
    struct Login {
        std::string host = "127.0.0.1"; // ignored when socket is set
        int port = 0;
        std::string socket;
        std::string user = "root";
        std::string password;
        std::string database;
    };
    explicit Session(const Login& login);
    ~Session();
    Session(Session&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    Session& operator=(Session&&) = delete;

    // Runs the statements of the text and returns the rows they affected; throws SessionError.
    std::uint64_t execute(const std::string& sql);
    using Row = std::vector<std::optional<std::string>>;
    std::vector<Row> select(const std::string& sql);
    // The first column of the first row; empty when there is no row or it is NULL.
    std::string value(const std::string& sql);
    std::int64_t number(const std::string& sql);
    // The server's id of this session, for KILL and the process list.
    std::uint64_t threadId() const;

private:
    st_mysql* m_handle = nullptr;
};

} // namespace vycisti::test
