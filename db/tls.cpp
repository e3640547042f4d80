/*
 * Covers the TLS settings from their text to the messages about a failed session. The mode is
 * parsed and the CA file checked without the client library; requestTls then sets the options on a
 * handle, which has to happen before it connects. After that, failures are explained in two ways:
 * from the library's error text where the connection failed, and from its verify status where it
 * was accepted all the same. Both share the same sentence pieces, so a given fault reads alike
 * either way.
 */
#include "db/tls.h"

#include "db/clientlibrary.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace vycisti {
namespace {

namespace fs = std::filesystem;

// Changes ASCII letters only, whatever the locale; the bytes of UTF-8 text pass unchanged.
std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return result;
}

bool mentions(const std::string& text, std::initializer_list<std::string_view> phrases) {
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](std::string_view phrase) { return text.find(phrase) != std::string::npos; });
}

// u8string yields char8_t, which does not convert to std::string, so the bytes are copied over.
// The messages thus hold paths as UTF-8 on each platform.
std::string pathText(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A CA file larger than this is not a file of certificates.
constexpr std::uintmax_t kLargestCaFile = 16 * 1024 * 1024;

// MARIADB_TLS_VERIFY_STATUS and its flags, from Connector/C 3.4.1 on; an older library answers
// the question with an error.
constexpr auto kTlsVerifyStatus = static_cast<enum mariadb_value>(37);
// Bits of one status word, so several can be set together.
constexpr unsigned kVerifyTrust = 1, kVerifyHost = 2, kVerifyPeriod = 8;

// Begins a sentence that one of the pieces below completes, hence the blank at its end.
std::string certificateOf(std::string_view node) {
    return "SQL Error: the certificate of the server on '" + std::string(node) + "' ";
}

std::string notMadeOutTo(std::string_view host) {
    return "is not made out to the name '" + std::string(host) + "'";
}

constexpr std::string_view kOutOfPeriod = "has expired or is not valid yet";

std::string notSignedBy(const std::filesystem::path& caFile) {
    return "is not signed by " +
           (caFile.empty() ? std::string("a CA this system trusts") : "the CA in " + pathText(caFile));
}

// The loaded client library's TLS implementation in lower case ("openssl 3.0.x", "schannel",
// "off"); empty where the library does not say.
std::string tlsLibrary() {
    // The question concerns the library, not a session, so no handle is passed.
    const char* library = nullptr;
    if (client().mariadb_get_infov(nullptr, MARIADB_TLS_LIBRARY, &library) != 0 || library == nullptr)
        return {};
    return lowered(library);
}

} // namespace

// Case does not matter but blanks do: "Required" is accepted, "required " is not. An empty text is
// the default mode, while nullopt means an unknown word.
std::optional<TlsMode> parseTlsMode(std::string_view text) {
    const std::string value = lowered(text);
    if (value.empty())
        return TlsMode::Default;
    if (value == "required")
        return TlsMode::Required;
    if (value == "verified")
        return TlsMode::Verified;
    return std::nullopt;
}

std::optional<std::string> caFileProblem(const fs::path& file) {
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    // Asked before the error code, because a missing file can set that too and deserves the
    // plainer message.
    if (status.type() == fs::file_type::not_found)
        return "the file " + pathText(file) + " does not exist";
    if (error)
        return "the file " + pathText(file) + " cannot be read (" + error.message() + ")";
    if (status.type() == fs::file_type::directory)
        return pathText(file) + " is a folder, not a file of certificates";
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // Saved at once, before building the message can change errno.
        const int code = errno;
        return "the file " + pathText(file) + " cannot be read (" +
               (code != 0 ? std::generic_category().message(code) : std::string("cannot be opened")) + ")";
    }
    std::string text;
    std::array<char, 65536> buffer;
    // The last block is usually short: read then fails, but gcount is above 0 and its bytes are
    // still taken. The next round reads nothing and ends the loop.
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
        // Checked while reading, so that memory stays bounded even where the path is a device or a
        // file that keeps growing.
        if (text.size() > kLargestCaFile)
            return "the file " + pathText(file) + " is too large for a file of certificates";
    }
    // The loop ends the same way at the end of the file and on a read error; only bad() tells them
    // apart.
    if (in.bad())
        return "the file " + pathText(file) + " cannot be read (a read error)";
    // Looks for the marker only. A damaged certificate passes here and shows up when the library
    // loads the file.
    if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        return "the file " + pathText(file) + " holds no certificate in PEM form";
    return std::nullopt;
}

void requestTls(MYSQL* handle, TlsMode mode, const std::string& caFile) {
    if (mode == TlsMode::Default)
        return;
    const my_bool on = 1;
    const my_bool verify = mode == TlsMode::Verified ? 1 : 0;
    client().mysql_options(handle, MYSQL_OPT_SSL_ENFORCE, &on);
    // Said either way: a newer library verifies by default, which "required" does not ask for.
    client().mysql_options(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
    // With no file named the option stays unset, and the library falls back on its own choice of
    // CAs. In "required" mode a CA file is ignored, as nothing is verified against it.
    if (mode == TlsMode::Verified && !caFile.empty())
        client().mysql_options(handle, MYSQL_OPT_SSL_CA, caFile.c_str());
}

std::optional<std::string> tlsUnavailable() {
    // An empty answer means the library did not say, and is not taken as a lack of TLS.
    if (tlsLibrary() == "off")
        return "TLS in [MySql] cannot be used with this client library: it was built without TLS";
    return std::nullopt;
}

bool tlsOnlyInBlockingCalls() {
    return tlsLibrary().starts_with("schannel");
}

std::optional<std::string> sessionTlsVersion(MYSQL* handle) {
    const char* version = nullptr;
    // Fails where the session has no TLS layer.
    if (client().mariadb_get_infov(handle, MARIADB_CONNECTION_TLS_VERSION, &version) != 0 ||
        version == nullptr)
        return std::nullopt;
    return std::string(version);
}

// Sorts the failure by phrases in the library's text, which differ between TLS implementations;
// the phrases must be in lower case, as the text is lowered first. The first group that matches
// wins, and the original text is kept in brackets at the end. "certificate has expired" for db1
// gives "SQL Error: the certificate of the server on 'db1' has expired or is not valid yet
// (certificate has expired)".
std::string tlsFailureMessage(std::string_view libraryText, std::string_view node, std::string_view host,
                              const std::filesystem::path& caFile) {
    const std::string text = lowered(libraryText);
    const std::string detail = " (" + std::string(libraryText) + ")";
    if (mentions(text, {"does not support it", "server does not support ssl"}))
        return tlsMissingMessage(node) + detail;
    if (mentions(text,
                 {"unable to get local issuer certificate", "unable to get issuer certificate",
                  "self-signed certificate", "self signed certificate",
                  "unable to verify the first certificate", "certificate signature failure", "untrusted_root",
                  "untrustedroot", "cert_e_chaining", "trust_e_cert_signature", "invalid ca certificate",
                  "peer certificate is not trusted", "certificate is not trusted"}))
        return certificateOf(node) + notSignedBy(caFile) + detail;
    if (mentions(text, {"certificate has expired", "certificate is not yet valid", "cert_expired",
                        "cert_e_expired", "not yet valid or expired"}))
        return certificateOf(node) + std::string(kOutOfPeriod) + detail;
    if (mentions(text, {"validation of ssl server certificate failed", "cn_no_match", "wrong_principal",
                        "hostname mismatch", "hostname verification failed", "name mismatch"}))
        return certificateOf(node) + notMadeOutTo(host) + detail;
    return "SQL Error: the encrypted connection to the server on '" + std::string(node) + "' failed" + detail;
}

std::optional<std::string> unverifiedSessionMessage(MYSQL* handle, std::string_view node,
                                                    std::string_view host,
                                                    const std::filesystem::path& caFile) {
    unsigned status = 0;
    // nullopt stands for a clean status and also for a library that cannot answer, so it does not
    // prove that the certificate was verified.
    if (client().mariadb_get_infov(handle, kTlsVerifyStatus, &status) != 0 || status == 0)
        return std::nullopt;
    const std::string detail = " (the client library accepted it on the password's proof alone)";
    // Only the first flag found is reported: a status of 3, trust and host together, speaks of the
    // signature alone. A status with none of the three flags, such as 4, ends in the general
    // message with its number.
    if (status & kVerifyTrust)
        return certificateOf(node) + notSignedBy(caFile) + detail;
    if (status & kVerifyHost)
        return certificateOf(node) + notMadeOutTo(host) + detail;
    if (status & kVerifyPeriod)
        return certificateOf(node) + std::string(kOutOfPeriod) + detail;
    return certificateOf(node) + "could not be verified (status " + std::to_string(status) + ")" + detail;
}

std::string tlsMissingMessage(std::string_view node) {
    return "SQL Error: the server on '" + std::string(node) +
           "' offers no TLS, and the settings ask for an encrypted connection (TLS in [MySql])";
}

} // namespace vycisti
