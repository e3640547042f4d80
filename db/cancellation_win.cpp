#include "db/cancellation.h"

#include <windows.h>

#include <stdexcept>

#include "settings/windowstext.h"

namespace vycisti {

namespace {

HANDLE eventOf(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

Cancellation::Cancellation() {
    // Manual reset: once requested, it stays requested.
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr)
        throw std::runtime_error("Cannot create an event: " + systemMessage(::GetLastError()));
    m_wait = m_signal = reinterpret_cast<std::intptr_t>(event);
}

Cancellation::~Cancellation() {
    ::CloseHandle(eventOf(m_wait));
}

void Cancellation::request() noexcept {
    ::SetEvent(eventOf(m_signal));
}

void Cancellation::setDeadline(Clock::time_point deadline, std::string message) {
    m_deadline = deadline;
    m_deadlineMessage = std::move(message);
}

std::optional<std::string> Cancellation::reason() const {
    if (::WaitForSingleObject(eventOf(m_wait), 0) == WAIT_OBJECT_0)
        return std::string("interrupted");
    if (m_deadline && Clock::now() >= *m_deadline)
        return m_deadlineMessage;
    return std::nullopt;
}

} // namespace vycisti
