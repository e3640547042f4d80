// The watch over a blocking call of the client library: what the non-blocking path does while
// it waits on the socket, done from a thread of its own.

#include "db/cancellation.h"
#include "db/clientlibrary.h"
#include "db/connectiondrive.h"
#include "db/serverwait.h"

namespace vycisti {
namespace {

using namespace std::chrono_literals;

// How soon the watch sees a stop request or a passed deadline.
constexpr auto slice = 50ms;

} // namespace

Connection::Watch::Watch(Connection& connection, MYSQL* handle) : m_connection(connection), m_handle(handle) {
    if (connection.m_cancellation != nullptr)
        m_thread = std::thread([this] { run(); });
}

Connection::Watch::~Watch() {
    end();
}

bool Connection::Watch::end() {
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_returned.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    return m_cut;
}

void Connection::Watch::run() {
    const Cancellation& cancellation = *m_connection.m_cancellation;
    std::unique_lock lock(m_mutex);
    std::optional<std::string> reason;
    while (!m_done && !(reason = cancellation.reason()))
        m_returned.wait_for(lock, slice);
    if (m_done)
        return;
    lock.unlock();

    // The run's thread waits inside the call and touches nothing until the watch has ended.
    std::optional<CancelOutcome>& cancel = m_connection.m_cancel;
    cancel.emplace();
    cancel->reason = std::move(*reason);
    m_connection.killQuery();
    const auto until = Clock::now() + (cancel->killFailure ? refusedWait : cancelGrace);

    lock.lock();
    if (!m_returned.wait_until(lock, until, [this] { return m_done; })) {
        interruptSocket(client().mysql_get_socket(m_handle));
        m_cut = true;
    }
}

} // namespace vycisti
