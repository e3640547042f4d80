#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vycisti {

// Why a run must stop now: a request (from a signal handler) or a deadline.  The connection
// watches it while it waits on the server, and cancels the statement in progress on the
// server when it fires.
class Cancellation {
public:
    using Clock = std::chrono::steady_clock;

    Cancellation();
    ~Cancellation();
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    // Async-signal-safe: only writes one byte to a pipe (on Windows: sets an event, from the
    // thread of a console's control handler or of a window's message loop).
    void request() noexcept;
    void setDeadline(Clock::time_point deadline, std::string message);

    // Ready once a request was made: the read end of a pipe, or on Windows an event handle.
    std::intptr_t waitHandle() const { return m_wait; }
    std::optional<Clock::time_point> deadline() const { return m_deadline; }

    // The message of the stop, once it is due: "interrupted" for a request, the deadline's
    // message when that has passed.
    std::optional<std::string> reason() const;

private:
    std::intptr_t m_wait = -1;
    std::intptr_t m_signal = -1;
    std::optional<Clock::time_point> m_deadline;
    std::string m_deadlineMessage;
};

} // namespace vycisti
