#pragma once

#include <mysql.h>

#include <string>

namespace vycisti {

// Every function of the client library the program calls.
#define VYCISTI_CLIENT_ENTRY_POINTS(X)                                                                       \
    X(mysql_server_init)                                                                                     \
    X(mysql_server_end)                                                                                      \
    X(mysql_init)                                                                                            \
    X(mysql_options)                                                                                         \
    X(mysql_character_set_name)                                                                              \
    X(mysql_real_connect)                                                                                    \
    X(mysql_real_connect_start)                                                                              \
    X(mysql_real_connect_cont)                                                                               \
    X(mysql_real_query)                                                                                      \
    X(mysql_real_query_start)                                                                                \
    X(mysql_real_query_cont)                                                                                 \
    X(mysql_store_result)                                                                                    \
    X(mysql_store_result_start)                                                                              \
    X(mysql_store_result_cont)                                                                               \
    X(mysql_next_result)                                                                                     \
    X(mysql_next_result_start)                                                                               \
    X(mysql_next_result_cont)                                                                                \
    X(mysql_field_count)                                                                                     \
    X(mysql_affected_rows)                                                                                   \
    X(mysql_num_rows)                                                                                        \
    X(mysql_fetch_row)                                                                                       \
    X(mysql_fetch_lengths)                                                                                   \
    X(mysql_free_result)                                                                                     \
    X(mysql_get_timeout_value_ms)                                                                            \
    X(mysql_get_socket)                                                                                      \
    X(mysql_thread_id)                                                                                       \
    X(mariadb_get_infov)                                                                                     \
    X(mysql_errno)                                                                                           \
    X(mysql_error)                                                                                           \
    X(mysql_close)

// The client library's entry points, named as the library names them.  The library is loaded
// at run time and the table filled from it: on Linux by its soname, on Windows from the
// connection's library location.
struct ClientLibrary {
#define VYCISTI_CLIENT_ENTRY_MEMBER(name) decltype(&::name) name = nullptr;
    VYCISTI_CLIENT_ENTRY_POINTS(VYCISTI_CLIENT_ENTRY_MEMBER)
#undef VYCISTI_CLIENT_ENTRY_MEMBER
};

// The library for one opening, until the matching releaseClientLibrary.  On Windows only the
// location is tried, relative to the working directory, and a failure throws
// std::runtime_error with one of the two messages:
//   "None of the dynamic libraries can be found or is not loadable: <location> !\n\r"
//   "Use TZConnection.LibraryLocation if the location is invalid."
//   "Client-Library <location> found but could not be loaded. Check compile-target and
//   library compatibility!"
// On Linux the location has no effect; a library that cannot be loaded throws
// std::runtime_error naming it and the loader's reason.
const ClientLibrary& acquireClientLibrary(const std::string& location);
// The library last acquired, while any acquisition lasts.
const ClientLibrary& client();
// Lets the library go again once nothing uses it.
void releaseClientLibrary() noexcept;

// What each platform does for the functions above, which count the users.
namespace platform {
// The library loaded and every entry point found, or std::runtime_error as described above.
void* loadClientLibrary(const std::string& location, ClientLibrary& entries);
// Lets go of what loadClientLibrary gave, once its last user has gone (on Windows: nothing, the
// library stays loaded).
void unloadClientLibrary(void* library) noexcept;
} // namespace platform

} // namespace vycisti
