#include "db/connection.h"

#include "db/cancellation.h"
#include "db/cancelreport.h"
#include "db/characterset.h"
#include "db/clientlibrary.h"
#include "db/connectiondrive.h"
#include "db/databaseerror.h"
#include "db/retryrule.h"
#include "db/secondstext.h"
#include "db/serverwait.h"
#include "text/encoding.h"

#include <algorithm>
#include <charconv>
#include <thread>

namespace vycisti {
namespace {

using namespace std::chrono_literals;

int pollMilliseconds(std::optional<std::chrono::steady_clock::time_point> until) {
    if (!until)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 24 * 3600 * 1000));
}

template <typename T> std::optional<T> earliest(std::optional<T> a, std::optional<T> b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

} // namespace

Connection::~Connection() {
    close();
}

std::optional<Node> Connection::currentNode() const {
    if (m_handle == nullptr || m_currentNode >= m_nodes.size())
        return std::nullopt;
    return m_nodes[m_currentNode];
}

std::uint64_t Connection::execute(std::string_view sql) {
    return run(sql, false);
}

std::uint64_t Connection::executeNumber(std::string_view sql) {
    return run(sql, true);
}

std::uint64_t Connection::run(std::string_view sql, bool number) {
    m_tries = 0;
    for (int attempt = 0;; ++attempt) {
        throwIfCancelled();
        if (m_handle == nullptr) {
            try {
                open(m_nextNode);
            } catch (const DatabaseError& error) {
                // While a statement is retried, no node accepting yet (a node restarting, a
                // cluster reforming) uses up a try as well.
                if (attempt == 0 || attempt >= m_retries)
                    throw;
                reportRetry(m_tries + 1, error, true);
                pause(attempt);
                continue;
            }
        }
        const std::string text = toCharacterSet(sql, m_characterSet);
        try {
            ++m_tries;
            const std::uint64_t rows = sendOnce(text, number);
            // A later opening starts again from the first node.
            m_nextNode = 0;
            return rows;
        } catch (const DatabaseError& error) {
            const std::optional<unsigned> code = error.errorCode();
            const Retry retry = code && attempt < m_retries ? retryFor(*code) : Retry::Never;
            if (retry == Retry::Never) {
                // The next opening, whenever it comes, starts again from the first node.
                m_nextNode = 0;
                throw;
            }
            if (retry == Retry::NextNode)
                close();
            // A node that failed is the last to be asked again.
            m_nextNode = m_nodes.empty() ? 0 : (m_currentNode + 1) % m_nodes.size();
            reportRetry(m_tries + 1, error, false);
        }
        pause(attempt);
    }
}

std::uint64_t Connection::sendOnce(const std::string& text, bool number) {
    MYSQL* handle = m_handle;
    int ret = 0;
    step(
        handle, [&] { ret = client().mysql_real_query(handle, text.data(), text.size()); },
        [&] { return client().mysql_real_query_start(&ret, handle, text.data(), text.size()); },
        [&](int ready) { return client().mysql_real_query_cont(&ret, handle, ready); });
    if (ret != 0)
        fail();

    if (client().mysql_field_count(handle) == 0) {
        if (number)
            throw DatabaseError("SQL Error: the query returned no number");
        return client().mysql_affected_rows(handle);
    }

    // The statement returned rows: count them (or read the number) and drain every result,
    // so that the handle is ready for the next statement.
    MYSQL_RES* result = nullptr;
    step(
        handle, [&] { result = client().mysql_store_result(handle); },
        [&] { return client().mysql_store_result_start(&result, handle); },
        [&](int ready) { return client().mysql_store_result_cont(&result, handle, ready); });
    if (result == nullptr)
        fail();
    std::uint64_t rows = client().mysql_num_rows(result);
    if (number) {
        const MYSQL_ROW row = client().mysql_fetch_row(result);
        const unsigned long* lengths = row ? client().mysql_fetch_lengths(result) : nullptr;
        std::uint64_t value = 0;
        const bool ok =
            row && row[0] && lengths && std::from_chars(row[0], row[0] + lengths[0], value).ec == std::errc();
        client().mysql_free_result(result);
        if (!ok)
            throw DatabaseError("SQL Error: the query returned no number");
        rows = value;
    } else {
        client().mysql_free_result(result);
    }
    int next = 0;
    while (true) {
        step(
            handle, [&] { next = client().mysql_next_result(handle); },
            [&] { return client().mysql_next_result_start(&next, handle); },
            [&](int ready) { return client().mysql_next_result_cont(&next, handle, ready); });
        if (next != 0)
            break;
        result = nullptr;
        step(
            handle, [&] { result = client().mysql_store_result(handle); },
            [&] { return client().mysql_store_result_start(&result, handle); },
            [&](int ready) { return client().mysql_store_result_cont(&result, handle, ready); });
        client().mysql_free_result(result);
    }
    if (next > 0)
        fail();
    return rows;
}

// Once a call of a statement has returned: where the statement was being cancelled, the run
// ends here whatever the server answered, and the answer tells what became of the statement.
// `cut`: the socket was shut under the call, so that no answer came.
void Connection::settleCancel(MYSQL* handle, bool cut) {
    if (!m_cancel)
        return;
    if (cut)
        endCancelled(StatementEnd::NoAnswer);
    // The server's answer to a statement stopped by KILL QUERY.
    constexpr unsigned queryInterrupted = 1317;
    const unsigned code = client().mysql_errno(handle);
    if (code == 0)
        endCancelled(StatementEnd::Completed);
    if (code == queryInterrupted)
        endCancelled(StatementEnd::Interrupted);
    endCancelled(StatementEnd::Failed,
                 "SQL Error: " + fromCharacterSet(trimControl(client().mysql_error(handle)), m_characterSet));
}

void Connection::endCancelled(StatementEnd end, std::string failure) {
    CancelOutcome outcome = std::move(*m_cancel);
    m_cancel.reset();
    outcome.end = end;
    outcome.failure = std::move(failure);
    if (end == StatementEnd::NoAnswer)
        outcome.waited = outcome.killFailure ? refusedWait : cancelGrace;
    close(true);
    m_nextNode = 0;
    throw CancelledError(cancelReport(outcome));
}

// Waits for what the client library waits for, and for the run's cancellation.  Returns the
// events for the library's next step.  During an opening the library's own timeouts count
// (connect, read and write set to ConnectTimeout), bounded once more by `bound`; during a
// statement nothing but a cancellation ends the wait: a server may work on it for hours.
int Connection::await(MYSQL* handle, int status, Phase phase, std::optional<Clock::time_point> bound) {
    const auto now = Clock::now();
    std::optional<Clock::time_point> libraryTimeout;
    if (phase == Phase::Opening && (status & MYSQL_WAIT_TIMEOUT))
        libraryTimeout = now + std::chrono::milliseconds(client().mysql_get_timeout_value_ms(handle));

    while (true) {
        const bool watching = m_cancellation != nullptr && !m_cancel;
        auto until = earliest(libraryTimeout, phase == Phase::Opening ? bound : std::nullopt);
        if (m_cancel)
            until = earliest<Clock::time_point>(until, m_cancelWaitEnd);
        if (watching)
            until = earliest(until, m_cancellation->deadline());

        const int ready = waitForSocket(client().mysql_get_socket(handle), status,
                                        watching ? m_cancellation : nullptr, pollMilliseconds(until));
        if (ready >= 0)
            return ready;
        if (watching) {
            if (auto reason = m_cancellation->reason()) {
                if (phase == Phase::Opening)
                    throw CancelledError(*reason);
                // The statement is cancelled on the server, over a connection of its own, and
                // its answer awaited: InnoDB rolls it back before it answers.
                m_cancel.emplace();
                m_cancel->reason = std::move(*reason);
                killQuery();
                m_cancelWaitEnd = Clock::now() + (m_cancel->killFailure ? refusedWait : cancelGrace);
                continue;
            }
        }
        const auto later = Clock::now();
        if (m_cancel && later >= m_cancelWaitEnd)
            endCancelled(StatementEnd::NoAnswer);
        if (libraryTimeout && later >= *libraryTimeout)
            return MYSQL_WAIT_TIMEOUT;
        if (phase == Phase::Opening && bound && later >= *bound)
            throw DatabaseError("SQL Error: Can't connect to server on '" + m_nodes[m_currentNode].host +
                                    "' (no answer within " + secondsText(m_connectTimeout) + ")",
                                2013);
    }
}

// A short pause before a statement is sent again, longer after each try.
void Connection::pause(int attempt) {
    const auto length = std::chrono::milliseconds(250) * (1 << std::min(attempt, 4));
    const auto until = Clock::now() + length;
    while (Clock::now() < until) {
        throwIfCancelled();
        waitForRequest(m_cancellation,
                       pollMilliseconds(earliest<Clock::time_point>(
                           until, m_cancellation ? m_cancellation->deadline() : std::nullopt)));
    }
    throwIfCancelled();
}

void Connection::reportRetry(int nextTry, const DatabaseError& error, bool opening) const {
    if (m_retryObserver)
        m_retryObserver(
            nextTry, retryCause(error.errorCode().value_or(0), error.what(),
                                m_currentNode < m_nodes.size() ? &m_nodes[m_currentNode] : nullptr, opening));
}

void Connection::throwIfCancelled() {
    if (m_cancellation)
        if (auto reason = m_cancellation->reason())
            throw CancelledError(*reason);
}

void Connection::fail() {
    const unsigned code = client().mysql_errno(m_handle);
    DatabaseError error(
        "SQL Error: " + fromCharacterSet(trimControl(client().mysql_error(m_handle)), m_characterSet), code);
    // A lost connection is dropped, so that the next statement opens a new one instead of
    // failing the same way for the rest of the program's life.
    if (connectionGone(code))
        close();
    throw error;
}

void Connection::close(bool abrupt) noexcept {
    if (m_handle == nullptr)
        return;
    if (abrupt)
        discard(m_handle);
    else
        client().mysql_close(m_handle);
    m_handle = nullptr;
    client().mysql_library_end();
    releaseClientLibrary();
}

// Closes a handle that may be in the middle of an exchange: the socket is shut first, so that
// the closing never waits on a peer that does not answer.
void Connection::discard(MYSQL* handle) noexcept {
    shutDownSocket(client().mysql_get_socket(handle));
    client().mysql_close(handle);
}

} // namespace vycisti
