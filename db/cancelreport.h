#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vycisti {

// How a statement ended after the run asked the server to cancel it.
enum class StatementEnd {
    Interrupted, // with the server's "interrupted" error: rolled back
    Completed,   // it had finished after all: its changes stay
    Failed,      // with another error
    NoAnswer,    // not within the wait: it may still complete on the server
};

// What the run learnt while stopping a statement in progress.
struct CancelOutcome {
    // Why the run stops: "interrupted by SIGTERM", the time limit's message.
    std::string reason;
    // Set where the server was not asked (no second connection) or refused: what it said.
    std::optional<std::string> killFailure;
    bool killRefused = false;
    StatementEnd end = StatementEnd::Interrupted;
    // For Failed: the error the statement ended with.
    std::string failure;
    // For NoAnswer: how long the run waited.
    std::chrono::seconds waited{0};
};

// The message of a cancelled run: says whether the statement in progress was really cancelled,
// and where it was not, why and what became of it as far as is known.
std::string cancelReport(const CancelOutcome& outcome);

} // namespace vycisti
