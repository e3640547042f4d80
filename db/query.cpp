/*
 * Keeps the statement as lines and sends their joined text through the connection, whose figures
 * it copies after success.
 */
#include "db/query.h"

#include "db/connection.h"
#include "db/databaseerror.h"

#include <algorithm>

namespace vycisti {

void Query::setSQL(std::string line) {
    m_lines.clear();
    m_lines.push_back(std::move(line));
}

std::string Query::text() const {
    std::string result;
    for (const std::string& line : m_lines) {
        result += line;
        result += "\r\n";
    }
    return result;
}

void Query::ExecSQL() {
    const std::string sql = text();
    if (std::all_of(sql.begin(), sql.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
        throw DatabaseError("SQL Query is empty");
    // Cleared first, so that a statement that throws does not show the tries of the one before.
    m_tries = 0;
    m_rowsAffected = m_connection.execute(sql);
    m_tries = m_connection.lastTries();
}

} // namespace vycisti
