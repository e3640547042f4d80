#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace vycisti {

// An error of the database: the message is what the user sees; the client library's error
// number, where there is one, travels with it and is never shown.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const std::string& message, std::optional<unsigned> errorCode = std::nullopt)
        : std::runtime_error(message), m_errorCode(errorCode) {}

    std::optional<unsigned> errorCode() const { return m_errorCode; }

private:
    std::optional<unsigned> m_errorCode;
};

// The run was stopped by a signal or its time limit; the statement in progress was cancelled
// on the server.  The message says which.
class CancelledError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace vycisti
