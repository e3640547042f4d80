/*
 * Runs SQL over one libmariadb connection and turns client and server errors into exceptions. The
 * constructor connects or throws, so a constructed session has an open connection until it is
 * moved from or destroyed. Text results build on each other: number reads through value, which
 * takes the first cell of what select returns, while execute is for statements whose rows are not
 * wanted.
 */
#include "tests/galera/session.h"
#include "tests/support/mariadbserver.h"

#include <mysql.h>

#include <memory>

namespace vycisti::test {

namespace {

[[noreturn]] void raise(MYSQL* handle, const std::string& what) {
    // The text and number are copied out of the handle at once, because its next call overwrites
    // them.
    throw SessionError(std::string(mysql_error(handle)) + " (" + std::to_string(mysql_errno(handle)) +
                           ") in: " + what,
                       mysql_errno(handle));
}

} // namespace

Session::Session(const Login& login) : m_handle(mysql_init(nullptr)) {
    if (m_handle == nullptr)
        throw std::runtime_error("mysql_init failed");
    // Bounded, so that a test never hangs on a node that stopped answering.
    const unsigned timeout = 30;
    // These options take effect only if set before the connect. The read limit also covers a
    // statement waiting for a lock: one that is silent for over 30 seconds fails on the client.
    mysql_options(m_handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(m_handle, MYSQL_OPT_READ_TIMEOUT, &timeout);
    mysql_options(m_handle, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
    const char* host = login.socket.empty() ? login.host.c_str() : "localhost";
    if (mysql_real_connect(
            m_handle, host, login.user.c_str(), login.password.c_str(),
            login.database.empty() ? nullptr : login.database.c_str(), static_cast<unsigned>(login.port),
            login.socket.empty() ? nullptr : login.socket.c_str(), CLIENT_MULTI_STATEMENTS) == nullptr) {
        // The error is copied before the close frees it. The close is needed here because the
        // destructor does not run when a constructor throws.
        const std::string message = mysql_error(m_handle);
        const unsigned code = mysql_errno(m_handle);
        mysql_close(m_handle);
        throw SessionError("cannot connect: " + message, code);
    }
}

Session::~Session() {
    // A moved-from session has a null handle and closes nothing.
    if (m_handle != nullptr)
        mysql_close(m_handle);
}

std::uint64_t Session::execute(const std::string& sql) {
    if (mysql_real_query(m_handle, sql.data(), sql.size()) != 0)
        raise(m_handle, sql);
    // Every result of a text of several statements, so that the session is ready for the next.
    std::uint64_t affected = 0;
    int next = 0;
    do {
        // A statement without rows, such as an INSERT, gives a null result, which is harmless to
        // free. Only the error number tells that from a failure.
        mysql_free_result(mysql_store_result(m_handle));
        if (mysql_errno(m_handle) != 0)
            raise(m_handle, sql);
        // All bits set is the library's mark for no count, and adds 0. Two INSERTs of 3 rows and 1
        // row return 4.
        affected += mysql_affected_rows(m_handle) == ~0ULL ? 0 : mysql_affected_rows(m_handle);
    } while ((next = mysql_next_result(m_handle)) == 0);
    // -1 means no more results, while a positive value means a later statement failed. The ones
    // before it have already run.
    if (next > 0)
        raise(m_handle, sql);
    return affected;
}

std::vector<Session::Row> Session::select(const std::string& sql) {
    if (mysql_real_query(m_handle, sql.data(), sql.size()) != 0)
        raise(m_handle, sql);
    // The owner frees the result even if turning it into rows throws.
    const std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(mysql_store_result(m_handle),
                                                                  mysql_free_result);
    // A statement that yields no result set, such as an UPDATE, also ends up here, although it has
    // run.
    if (!result)
        raise(m_handle, sql);
    return rowsOf(result.get());
}

std::string Session::value(const std::string& sql) {
    const std::vector<Row> rows = select(sql);
    // No rows, no columns and NULL all give an empty string, just as a stored empty text does.
    if (rows.empty() || rows.front().empty() || !rows.front().front())
        return {};
    return *rows.front().front();
}

std::int64_t Session::number(const std::string& sql) {
    const std::string text = value(sql);
    if (text.empty())
        throw std::runtime_error("no number from: " + sql);
    return std::stoll(text);
}

std::uint64_t Session::threadId() const {
    return mysql_thread_id(m_handle);
}

} // namespace vycisti::test
