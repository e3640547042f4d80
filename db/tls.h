#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct st_mysql;

namespace vycisti {

// What the settings ask of the connection's encryption.
enum class TlsMode {
    // The client library's own default: no option is set at all.
    Default,
    // Encrypted, or the connection is refused before any statement.
    Required,
    // Encrypted, the server's certificate chain checked against the CA file or the system's
    // trusted roots, and its name matched to the host connected to.
    Verified,
};

// "required" or "verified" in any letter case, or empty for the default; nothing for any other
// text.
std::optional<TlsMode> parseTlsMode(std::string_view text);

// Why the file cannot serve as the CA file (missing, a folder, unreadable, holding no PEM
// certificate), or nothing when it can.
std::optional<std::string> caFileProblem(const std::filesystem::path& file);

// The CA file's name as the client library opens it: the path's own bytes on Linux, the
// system's code page on Windows (or the short name where the long one has characters the code
// page lacks).  Throws std::runtime_error where no such name exists.
std::string caFileArgument(const std::filesystem::path& file);

// Sets the handle's options for the mode, before it connects; the default sets none.
void requestTls(st_mysql* handle, TlsMode mode, const std::string& caFile);

// Why the loaded client library cannot give the program an encrypted connection (it was built
// without TLS), or nothing where it can.
std::optional<std::string> tlsUnavailable();

// Whether the loaded client library's TLS works only in its blocking calls.  Connector/C built
// with Schannel (the Windows build) bypasses its TLS layer in the non-blocking ones.
bool tlsOnlyInBlockingCalls();

// The protocol version of an encrypted session ("TLSv1.3"); nothing when it travels in the clear.
std::optional<std::string> sessionTlsVersion(st_mysql* handle);

// The message for a connection that failed while TLS was asked for: the library's text turned
// into what an administrator can act on (no TLS offered, the certificate not signed by the CA,
// the name not matching), with the library's own text after it.  `node` names the server as
// "host:port"; `caFile` is the CA file, empty where the system's roots count.
std::string tlsFailureMessage(std::string_view libraryText, std::string_view node, std::string_view host,
                              const std::filesystem::path& caFile);

// Why a session that "verified" asked for is not verified by the client library's own account,
// or nothing.  Connector/C 3.4 accepts a certificate that no trusted CA signed when the server
// proves it knows the login's password hash: that authenticates the server by the password,
// not by its chain and name as "verified" promises.  Older libraries, which never do so, report
// nothing here.
std::optional<std::string> unverifiedSessionMessage(st_mysql* handle, std::string_view node,
                                                    std::string_view host,
                                                    const std::filesystem::path& caFile);

// The message for a session that logged in without encryption although TLS was asked for.
std::string tlsMissingMessage(std::string_view node);

} // namespace vycisti
