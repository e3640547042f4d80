#pragma once

// The two ways a call of the client library is waited for, shared by the opening of a node and
// the statements: the loop over the library's non-blocking calls, and a blocking call watched
// from a thread of its own.  Templates, so that each call stays inline.

#include "db/characterset.h"
#include "db/clientlibrary.h"
#include "db/connection.h"
#include "text/encoding.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vycisti {

// A cancelled statement is given this long to roll back and answer before the connection is
// dropped without its answer.
inline constexpr std::chrono::seconds cancelGrace{15};
// Where the server refused the cancel, the statement goes on: the run waits this long to tell
// whether it completed, then leaves it to the server.
inline constexpr std::chrono::seconds refusedWait{5};

// Watches the run's cancellation while the run's thread is inside one blocking call on the
// handle.  When the run is to stop, the statement is cancelled on the server over a connection
// of its own, as on the non-blocking path, and its answer awaited; where none comes in time,
// the socket is shut so that the call returns.
class Connection::Watch {
public:
    Watch(Connection& connection, st_mysql* handle);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Ends the watch once the call has returned: true where the socket was shut under it.
    bool end();

private:
    void run();

    Connection& m_connection;
    st_mysql* m_handle;
    std::mutex m_mutex;
    std::condition_variable m_returned;
    bool m_done = false;
    bool m_cut = false;
    std::thread m_thread;
};

template <typename Start, typename Continue>
void Connection::drive(MYSQL* handle, Phase phase, std::optional<Clock::time_point> bound, Start start,
                       Continue resume) {
    int status = start();
    while (status != 0)
        status = resume(await(handle, status, phase, bound));
    if (phase == Phase::Statement)
        settleCancel(handle, false);
}

// One call of a statement's exchange: `blocking` under a watch where this opening takes the
// blocking calls, the non-blocking pair `start` and `resume` otherwise.
template <typename Blocking, typename Start, typename Continue>
void Connection::step(MYSQL* handle, Blocking blocking, Start start, Continue resume) {
    if (!m_blocking) {
        drive(handle, Phase::Statement, std::nullopt, start, resume);
        return;
    }
    Watch watch(*this, handle);
    blocking();
    settleCancel(handle, watch.end());
}

} // namespace vycisti
