/*
 * Carries a stop request through one event, which serves as both the handle to wait on and the
 * handle to set, so it is closed once.
 */
#include "db/cancellation.h"

#include <windows.h>

#include <stdexcept>

#include "text/windowstext.h"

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
    m_wait = m_notify = reinterpret_cast<std::intptr_t>(event);
}

Cancellation::~Cancellation() {
    ::CloseHandle(eventOf(m_wait));
}

void Cancellation::request(int signal) noexcept {
    // The first signal that is not zero is kept: after 2 and then 15, it stays 2. It is stored
    // before the event is set, so a thread woken by the event finds it.
    if (signal != 0 && m_signal == 0)
        m_signal = signal;
    ::SetEvent(eventOf(m_notify));
}

bool Cancellation::requested() const {
    return ::WaitForSingleObject(eventOf(m_wait), 0) == WAIT_OBJECT_0;
}

} // namespace vycisti
