#pragma once

#include <mysql.h>

namespace vycisti {

class Cancellation;

// Waits until the socket is ready for what the client library waits for (its MYSQL_WAIT_READ,
// MYSQL_WAIT_WRITE and MYSQL_WAIT_EXCEPT in status), a request reaches watch (where given), or
// milliseconds have passed (-1: no limit).  Returns the library's flags for what the socket
// reported, possibly 0, or -1 where it reported nothing.  Throws std::runtime_error where the
// system cannot wait.
int waitForSocket(my_socket socket, int status, const Cancellation* watch, int milliseconds);

// Waits until a request reaches watch (where given) or milliseconds have passed.
void waitForRequest(const Cancellation* watch, int milliseconds);

// A peer that vanished (a host switched off, a cable pulled) leaves no trace on the socket:
// keepalive probes notice it within about a minute.  A live server answers the probes however
// long its statement runs, so a slow statement is never cut by this.
void watchForVanishedPeer(my_socket socket);

// Puts the socket in non-blocking mode.  The client library leaves an encrypted session's
// socket blocking after the login, and its TLS layer then reads from it without returning to
// the caller, so that nothing could cancel a statement that waits on the server.
void makeNonBlocking(my_socket socket);

// Makes a blocking call that waits on the socket in another thread return: the socket is shut
// both ways, and on Windows its pending reads and writes are cancelled as well.
void interruptSocket(my_socket socket);

// Shuts the socket both ways, so that closing the handle never waits on a peer that does not
// answer.
void shutDownSocket(my_socket socket);

} // namespace vycisti
