#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vycisti {

class Connection;

// A statement holder bound to a connection.  The statement text is a list of lines; the
// text sent is the lines, each followed by CR LF.
class Query {
public:
    explicit Query(Connection& connection) : m_connection(connection) {}

    // Replaces the statement text by the one line given.
    void setSQL(std::string line);
    void clearSQL() { m_lines.clear(); }
    const std::vector<std::string>& SQL() const { return m_lines; }
    std::string text() const;

    // Executes the statement, which returns no rows; opens the connection first where it is
    // closed.  An empty text fails with "SQL Query is empty".
    void ExecSQL();
    std::uint64_t RowsAffected() const { return m_rowsAffected; }
    // How many times the last statement was sent (more than once after a retry).
    int Tries() const { return m_tries; }

private:
    Connection& m_connection;
    std::vector<std::string> m_lines;
    std::uint64_t m_rowsAffected = 0;
    int m_tries = 0;
};

} // namespace vycisti
