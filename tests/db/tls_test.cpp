/*
 * Checks two pure text functions, with no server or TLS library involved: one turns the settings
 * word into a TlsMode, the other rewrites a client library's TLS error for an administrator. The
 * second is driven by a table of library texts, each paired with the sentence it must become, plus
 * one separate case for a connection without a CA file.
 */
#include "db/tls.h"

#include <gtest/gtest.h>

namespace vycisti {
namespace {

TEST(TlsModeTest, TakesTheTwoWordsInAnyCaseOrNothing) {
    EXPECT_EQ(parseTlsMode(""), TlsMode::Default);
    EXPECT_EQ(parseTlsMode("required"), TlsMode::Required);
    EXPECT_EQ(parseTlsMode("Verified"), TlsMode::Verified);
    EXPECT_EQ(parseTlsMode("REQUIRED"), TlsMode::Required);
    // Apart from letter case the match is exact: the trailing blank in "required " and the list of
    // two valid words are refused too. Refusal is nullopt, distinct from the Default that an empty
    // setting gives, so a mistyped word can't pass for an absent one.
    for (const char* other :
         {"yes", "1", "on", "true", "require", "verify", "required ", "verified,required"})
        EXPECT_EQ(parseTlsMode(other), std::nullopt) << other;
}

struct FailureText {
    const char* name;
    const char* library; // the client library's text, from OpenSSL or from Schannel
    // Only the middle of the message: the test adds the "SQL Error: " prefix and the bracketed
    // library text itself.
    const char* expected;
};

class TlsFailureTextTest : public testing::TestWithParam<FailureText> {};

// The library's words become the administrator's, for both builds of the library; its own text
// follows in brackets.
TEST_P(TlsFailureTextTest, SaysWhatFailed) {
    // The node with its port and the bare host are passed separately because the sentences use
    // them differently: a name mismatch reads "the server on 'db1:3306' is not made out to the
    // name 'db1'", as a certificate names a host, not a port.
    const FailureText& c = GetParam();
    const std::string message = tlsFailureMessage(c.library, "db1:3306", "db1", "/etc/vycisti/ca.pem");
    EXPECT_EQ(message, std::string("SQL Error: ") + c.expected + " (" + c.library + ")");
}

// Several wordings lead to one sentence: four to the untrusted CA, three to the wrong name, two to
// the validity period. The OpenSslName text never mentions a name, so it has to be recognised by
// its whole phrase. Other stands for a text with no known cause, which still gets a general
// sentence.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsFailureTextTest,
    testing::Values(
        FailureText{"NoTlsOffered",
                    "SSL connection error: SSL is required, but the server does not support it",
                    "the server on 'db1:3306' offers no TLS, and the settings ask for an encrypted "
                    "connection (TLS in "
                    "[MySql])"},
        FailureText{
            "OpenSslUnknownIssuer", "SSL connection error: unable to get local issuer certificate",
            "the certificate of the server on 'db1:3306' is not signed by the CA in /etc/vycisti/ca.pem"},
        FailureText{
            "OpenSslSelfSigned", "SSL connection error: self-signed certificate in certificate chain",
            "the certificate of the server on 'db1:3306' is not signed by the CA in /etc/vycisti/ca.pem"},
        FailureText{
            "SchannelUntrustedRoot",
            "Server certificate validation failed. Error 0x800B0109(CERT_E_UNTRUSTEDROOT) A certificate "
            "chain processed, but terminated in a root certificate which is not trusted",
            "the certificate of the server on 'db1:3306' is not signed by the CA in /etc/vycisti/ca.pem"},
        FailureText{"OpenSslName", "SSL connection error: Validation of SSL server certificate failed",
                    "the certificate of the server on 'db1:3306' is not made out to the name 'db1'"},
        FailureText{
            "SchannelName",
            "Server certificate validation failed. Error 0x800B010F(CERT_E_CN_NO_MATCH) The certificate's CN "
            "name does not match the passed value",
            "the certificate of the server on 'db1:3306' is not made out to the name 'db1'"},
        FailureText{
            "ThreeFourUntrusted", "TLS/SSL error: Peer certificate is not trusted",
            "the certificate of the server on 'db1:3306' is not signed by the CA in /etc/vycisti/ca.pem"},
        FailureText{"ThreeFourName", "TLS/SSL error: Hostname verification failed",
                    "the certificate of the server on 'db1:3306' is not made out to the name 'db1'"},
        FailureText{"ThreeFourPeriod", "TLS/SSL error: Certificate not yet valid or expired",
                    "the certificate of the server on 'db1:3306' has expired or is not valid yet"},
        FailureText{"Expired", "SSL connection error: certificate has expired",
                    "the certificate of the server on 'db1:3306' has expired or is not valid yet"},
        FailureText{"Other",
                    "SSL connection error: error:0A000410:SSL routines::sslv3 alert handshake failure",
                    "the encrypted connection to the server on 'db1:3306' failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST can share the fixture's name because the parameterised suite is registered under
// the prefix Cases/. The empty last argument changes only the end of the sentence, from the CA
// file to the system's trust, and the IPv6 node keeps its brackets.
TEST(TlsFailureTextTest, WithoutACaFileNamesTheSystemsTrust) {
    EXPECT_EQ(
        tlsFailureMessage("SSL connection error: unable to get local issuer certificate", "[::1]:3307", "::1",
                          {}),
        "SQL Error: the certificate of the server on '[::1]:3307' is not signed by a CA this system trusts "
        "(SSL connection error: unable to get local issuer certificate)");
}

} // namespace
} // namespace vycisti
