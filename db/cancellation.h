#pragma once

#include <chrono>
#include <csignal>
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

    // Async-signal-safe: only notes the signal and writes one byte to a pipe.  The signal, where
    // one is given, is named in the reason.
    void request(int signal = 0) noexcept;
    void setDeadline(Clock::time_point deadline, std::string message);

    // Readable once a request was made.
    int fd() const { return m_pipe[0]; }
    std::optional<Clock::time_point> deadline() const { return m_deadline; }

    // The message of the stop, once it is due: "interrupted" for a request ("interrupted by
    // SIGTERM" for one made by that signal), the deadline's message when that has passed.
    std::optional<std::string> reason() const;

private:
    int m_pipe[2] = {-1, -1};
    volatile std::sig_atomic_t m_signal = 0;
    std::optional<Clock::time_point> m_deadline;
    std::string m_deadlineMessage;
};

} // namespace vycisti
