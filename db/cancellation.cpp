/*
 * Words the reason for a stop and holds the deadline half of it: a request is reported by its
 * signal, a passed deadline by the message stored with it.
 */
#include "db/cancellation.h"

#include <csignal>

namespace vycisti {
namespace {

std::string interruption(int signal) {
    switch (signal) {
    case 0:
        return "interrupted";
    case SIGTERM:
        return "interrupted by SIGTERM";
    case SIGINT:
        return "interrupted by SIGINT";
#ifdef SIGHUP
    case SIGHUP:
        return "interrupted by SIGHUP";
#endif
    }
    return "interrupted by signal " + std::to_string(signal);
}

} // namespace

void Cancellation::setDeadline(Clock::time_point deadline, std::string message) {
    m_deadline = deadline;
    m_deadlineMessage = std::move(message);
}

std::optional<std::string> Cancellation::reason() const {
    // The request is tested first, so a run that was both interrupted and past its deadline
    // reports the interruption.
    if (requested())
        return interruption(m_signal);
    if (m_deadline && Clock::now() >= *m_deadline)
        return m_deadlineMessage;
    return std::nullopt;
}

} // namespace vycisti
