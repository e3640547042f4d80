#include "db/connection.h"

#include "db/characterset.h"
#include "db/databaseerror.h"

#include <mysql.h>

#include <stdexcept>

namespace vycisti {
namespace {

constexpr unsigned kDefaultPort = 3306;

// Errors after which the handle is of no more use: every client-side error, and the server's
// shutdown (1053), killed connection (1927) and idle disconnection (4031).
bool connectionGone(unsigned code) {
    return (code >= 2000 && code <= 2999) || code == 1053 || code == 1927 || code == 4031;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

Connection::~Connection() {
    close();
}

std::uint64_t Connection::execute(std::string_view sql) {
    if (m_handle == nullptr)
        open();

    const std::string text = toCharacterSet(sql, m_characterSet);
    if (mysql_real_query(m_handle, text.data(), text.size()) != 0)
        fail();

    if (mysql_field_count(m_handle) == 0)
        return mysql_affected_rows(m_handle);

    // The statement returned rows: count them and drain every result, so that the handle is
    // ready for the next statement.
    MYSQL_RES* result = mysql_store_result(m_handle);
    if (result == nullptr)
        fail();
    const std::uint64_t rows = mysql_num_rows(result);
    mysql_free_result(result);
    int next;
    while ((next = mysql_next_result(m_handle)) == 0)
        mysql_free_result(mysql_store_result(m_handle));
    if (next > 0)
        fail();
    return rows;
}

void Connection::open() {
    if (const int code = mysql_library_init(0, nullptr, nullptr); code != 0)
        throw std::runtime_error("Could not initialize the MySQL / MariaDB client library. Error No: " +
                                 std::to_string(code));
    MYSQL* handle = mysql_init(nullptr);
    if (handle == nullptr) {
        mysql_library_end();
        throw std::runtime_error("Could not finish the call to mysql_init. Not enough memory?");
    }
    m_characterSet = mysql_character_set_name(handle);

    const unsigned port = m_port == 0 ? kDefaultPort : static_cast<unsigned>(m_port);
    if (mysql_real_connect(handle, m_hostName.c_str(), m_user.c_str(), m_password.c_str(), m_database.c_str(),
                           port, nullptr, 0) == nullptr) {
        const unsigned code = mysql_errno(handle);
        const std::string_view message = trimmed(mysql_error(handle));
        DatabaseError error =
            code != 0 && !message.empty()
                ? DatabaseError("SQL Error: " + fromCharacterSet(message, m_characterSet), code)
                : DatabaseError("Cannot connect to SQL server",
                                code != 0 ? std::optional(code) : std::nullopt);
        mysql_close(handle);
        mysql_library_end();
        throw error;
    }
    m_handle = handle;
}

void Connection::fail() {
    const unsigned code = mysql_errno(m_handle);
    DatabaseError error("SQL Error: " + fromCharacterSet(trimmed(mysql_error(m_handle)), m_characterSet),
                        code);
    // A lost connection is dropped, so that the next statement opens a new one instead of
    // failing the same way for the rest of the program's life.
    if (connectionGone(code))
        close();
    throw error;
}

void Connection::close() noexcept {
    if (m_handle == nullptr)
        return;
    mysql_close(m_handle);
    m_handle = nullptr;
    mysql_library_end();
}

} // namespace vycisti
