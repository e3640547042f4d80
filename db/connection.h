#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct st_mysql;

namespace vycisti {

// The program's one connection to the MySQL or MariaDB server, over the client library.
// Setting a value only stores it for the next opening.  The connection opens itself on the
// first statement while it is closed, with the values stored at that moment, and closes
// when the object is destroyed.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setHostName(std::string value) { m_hostName = std::move(value); }
    void setPassword(std::string value) { m_password = std::move(value); }
    void setUser(std::string value) { m_user = std::move(value); }
    void setPort(std::int32_t value) { m_port = value; }
    void setDatabase(std::string value) { m_database = std::move(value); }
    // Stored for compatibility with existing settings; the client library is linked.
    void setLibraryLocation(std::string value) { m_libraryLocation = std::move(value); }

    const std::string& hostName() const { return m_hostName; }
    const std::string& password() const { return m_password; }
    const std::string& user() const { return m_user; }
    std::int32_t port() const { return m_port; }
    const std::string& database() const { return m_database; }
    const std::string& libraryLocation() const { return m_libraryLocation; }

    bool connected() const { return m_handle != nullptr; }

    // Opens the connection if it is closed, sends the text as one plain query and returns the
    // number of rows it affected (or returned).  Throws DatabaseError or std::runtime_error.
    std::uint64_t execute(std::string_view sql);

private:
    void open();
    void close() noexcept;
    // Raises the handle's last error as a DatabaseError.
    [[noreturn]] void fail();

    std::string m_hostName;
    std::string m_password;
    std::string m_user;
    std::int32_t m_port = 0;
    std::string m_database;
    std::string m_libraryLocation;
    st_mysql* m_handle = nullptr;
    std::string m_characterSet;
};

} // namespace vycisti
