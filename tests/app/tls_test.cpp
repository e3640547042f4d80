// The built program with TLS asked for in its settings, against servers of the test's own: one
// without TLS, and one with a CA and a certificate for 127.0.0.1 made for the test.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/support/mariadbserver.h"
#include "tests/support/programrun.h"

namespace vycisti {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::MariaDbServer;
using test::Outcome;

const std::regex kEncrypted(R"(connection: encrypted \(TLSv1\.[23]\)\n)");

class TlsProgram : public testing::Test {
protected:
    void SetUp() override {
        m_folder =
            test::freshTestFolder("tls", testing::UnitTest::GetInstance()->current_test_info()->name());
        m_program = m_folder / "vycisti";
        fs::copy_file(VYCISTI_PROGRAM, m_program);
        use(MariaDbServer::tlsInstance());
    }
    void TearDown() override {
        if (m_server == &MariaDbServer::tlsInstance())
            m_server->execute("set global require_secure_transport = off");
        fs::remove_all(m_folder);
    }

    // The server the settings point at: a database and a login of the test's own there, with
    // rows of which the run deletes two in each kitchen table and one in uctenkynakl.
    void use(MariaDbServer& server) {
        m_server = &server;
        m_database = server.createSalesDatabase();
        m_user = server.createUser("tls");
        server.insertSalesRows(m_database, {30, 25, 0});
    }

    std::string node(const std::string& host = "127.0.0.1") const {
        return host + ":" + std::to_string(m_server->port());
    }
    fs::path ini() const { return m_folder / "vycisti.INI"; }

    void writeSettings(const std::string& tls, const std::string& ip = {}) {
        std::ofstream(ini()) << "[MySql]\r\nIP=" << (ip.empty() ? node() : ip) << "\r\nUser=" << m_user
                             << "\r\nPassword=pw-" << m_user << "\r\nDatabase=" << m_database
                             << "\r\nConnectTimeout=20\r\n"
                             << tls << "\r\n[TForm1]\r\nEdit1_Text=21\r\n";
    }

    // The program without a display, from the root folder: a relative TLSCA must not be looked
    // for in the working directory.
    Outcome run(std::vector<std::string> args) {
        args.insert(args.begin(), m_program.string());
        const Outcome outcome = test::runProgram(test::ProgramStart(std::move(args)));
        if (outcome.timedOut)
            ADD_FAILURE() << "the run did not end within 120 s";
        return outcome;
    }

    std::int64_t count(const std::string& table) {
        return m_server->scalar("select count(*) from " + table, m_database);
    }
    // Nothing deleted, and the server saw no statement of the program's login.
    void expectUntouched() {
        EXPECT_EQ(count("kuchyne"), 3);
        EXPECT_EQ(count("kuchynenap"), 3);
        EXPECT_EQ(count("uctenkynakl"), 1);
        for (const auto& entry : m_server->generalLog(m_user))
            EXPECT_NE(entry.commandType, "Query") << entry.argument;
    }
    void expectCleaned() {
        EXPECT_EQ(count("kuchyne"), 1);
        EXPECT_EQ(count("kuchynenap"), 1);
        EXPECT_EQ(count("uctenkynakl"), 0);
    }
    // A copy of one of the server's CA files beside the settings.
    void caBeside(const std::string& source, const std::string& name) {
        fs::copy_file(source, m_folder / name, fs::copy_options::overwrite_existing);
    }

    fs::path m_folder;
    fs::path m_program;
    MariaDbServer* m_server = nullptr;
    std::string m_database;
    std::string m_user;
};

TEST_F(TlsProgram, RequiredAgainstAServerWithoutTlsFailsBeforeAnyStatement) {
    use(MariaDbServer::instance());
    for (const char* mode : {"required", "verified"}) {
        SCOPED_TRACE(mode);
        writeSettings(std::string("TLS=") + mode);
        const Outcome outcome = run({"--no-window", "-v"});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_TRUE(
            outcome.err.starts_with("vycisti: SQL Error: the server on '" + node() +
                                    "' offers no TLS, and the settings ask for an encrypted connection"))
            << outcome.err;
        EXPECT_EQ(outcome.out, "");
        expectUntouched();
    }
}

// The server's own view: with require_secure_transport it refuses a plain session (which on
// MariaDB 10.11 reads like a wrong password); the same login with TLS=required runs, and says so.
TEST_F(TlsProgram, RequiredRunsEncryptedWhereTheServerRefusesPlainSessions) {
    m_server->execute("set global require_secure_transport = on");
    writeSettings("");
    Outcome outcome = run({"--no-window"});
    EXPECT_EQ(outcome.status, 2);
    const bool deniedAsIfByPassword = outcome.err.find("Access denied for user") != std::string::npos &&
                                      outcome.err.find("(using password: YES)") != std::string::npos;
    const bool deniedForTransport =
        outcome.err.find("Connections using insecure transport are prohibited") != std::string::npos;
    EXPECT_TRUE(deniedAsIfByPassword || deniedForTransport) << outcome.err;
    expectUntouched();

    writeSettings("TLS=Required");
    outcome = run({"--dry-run"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.starts_with("kuchyne: 2 rows would be deleted\n")) << outcome.out;
    std::smatch match;
    EXPECT_TRUE(std::regex_search(outcome.out, match, kEncrypted) && match.suffix().length() == 0)
        << outcome.out;

    outcome = run({"--no-window", "-v"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(std::regex_search(outcome.out, match, kEncrypted) && match.suffix().length() == 0)
        << outcome.out;
    EXPECT_EQ(outcome.err, "");
    expectCleaned();
}

// A relative TLSCA is the settings file's neighbour; the program runs from "/".
TEST_F(TlsProgram, VerifiedWithTheServersCaRuns) {
    m_server->execute("set global require_secure_transport = on");
    caBeside(m_server->caFile(), "company-ca.pem");
    writeSettings("TLS=verified\r\nTLSCA=company-ca.pem");
    const Outcome outcome = run({"-v"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(std::regex_search(outcome.out, kEncrypted)) << outcome.out;
    expectCleaned();
}

struct VerifyFailure {
    const char* name;
    const char* ca;       // beside the settings, or none: the system's roots
    const char* host;     // how IP names the server
    const char* expected; // after "vycisti: SQL Error: the certificate of the server on '<node>' "
};

class TlsVerifyFailure : public TlsProgram, public testing::WithParamInterface<VerifyFailure> {};

TEST_P(TlsVerifyFailure, FailsWithItsOwnMessageAndDeletesNothing) {
    const VerifyFailure& c = GetParam();
    std::string settings = "TLS=verified";
    if (*c.ca) {
        caBeside(std::string(c.ca) == "other" ? m_server->otherCaFile() : m_server->caFile(), "ca.pem");
        settings += "\r\nTLSCA=ca.pem";
    }
    writeSettings(settings, node(c.host));
    const Outcome outcome = run({"--no-window"});
    EXPECT_EQ(outcome.status, 2);
    std::string expected = c.expected;
    if (const auto at = expected.find("<folder>"); at != std::string::npos)
        expected.replace(at, 8, m_folder.string());
    EXPECT_TRUE(outcome.err.starts_with("vycisti: SQL Error: the certificate of the server on '" +
                                        node(c.host) + "' " + expected))
        << outcome.err;
    expectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Cases, TlsVerifyFailure,
                         testing::Values(VerifyFailure{"AnotherCa", "other", "127.0.0.1",
                                                       "is not signed by the CA in <folder>/ca.pem ("},
                                         VerifyFailure{"NoCaAndNoSystemRootForIt", "", "127.0.0.1",
                                                       "is not signed by a CA this system trusts ("},
                                         VerifyFailure{"AnotherName", "right", "localhost",
                                                       "is not made out to the name 'localhost' ("}),
                         [](const auto& info) { return std::string(info.param.name); });

// A node whose certificate fails is passed over like any node that fails to open; -v says why.
TEST_F(TlsProgram, ANodeWithABadCertificateIsPassedOverForTheNext) {
    caBeside(m_server->caFile(), "ca.pem");
    writeSettings("TLS=verified\r\nTLSCA=ca.pem", node("localhost") + "," + node());
    const Outcome outcome = run({"-v"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.starts_with("node " + node("localhost") +
                                        " passed over: the certificate of the server on '" +
                                        node("localhost") + "' is not made out to the name 'localhost' ("))
        << outcome.out;
    EXPECT_TRUE(std::regex_search(outcome.out, kEncrypted)) << outcome.out;
    expectCleaned();
}

// Settings that cannot be right end the run before any login, naming key, value and file.
TEST_F(TlsProgram, BadTlsSettingsEndTheRunBeforeAnyLogin) {
    fs::create_directory(m_folder / "folder.pem");
    std::ofstream(m_folder / "key.pem") << "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
    const std::string file = " in [MySql] of " + ini().string() + ": ";
    const std::string folder = m_folder.string() + "/";
    struct Case {
        std::string settings;
        std::string message;
    };
    std::vector<Case> cases = {
        {"TLS=yes", "TLS=yes" + file + "not one of required, verified or empty"},
        {"TLS=require", "TLS=require" + file + "not one of required, verified or empty"},
        {"TLS=1", "TLS=1" + file + "not one of required, verified or empty"},
        {"TLS=required\r\nTLSCA=ca.pem", "TLSCA=ca.pem" + file + "a CA file is used only with TLS=verified"},
        {"TLSCA=ca.pem", "TLSCA=ca.pem" + file + "a CA file is used only with TLS=verified"},
        {"TLS=verified\r\nTLSCA=missing.pem",
         "TLSCA=missing.pem" + file + "the file " + folder + "missing.pem does not exist"},
        {"TLS=verified\r\nTLSCA=folder.pem",
         "TLSCA=folder.pem" + file + folder + "folder.pem is a folder, not a file of certificates"},
        {"TLS=verified\r\nTLSCA=key.pem",
         "TLSCA=key.pem" + file + "the file " + folder + "key.pem holds no certificate in PEM form"},
    };
    // Root reads whatever the mode says.
    if (geteuid() != 0) {
        caBeside(m_server->caFile(), "locked.pem");
        fs::permissions(m_folder / "locked.pem", fs::perms::none);
        cases.push_back(
            {"TLS=verified\r\nTLSCA=locked.pem", "TLSCA=locked.pem" + file + "the file " + folder +
                                                     "locked.pem cannot be read (Permission denied)"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        writeSettings(c.settings);
        const Outcome outcome = run({"--no-window"});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err, "vycisti: " + c.message + ".\n");
    }
    EXPECT_TRUE(m_server->generalLog(m_user).empty());
    expectUntouched();
}

// The statement cancelled at the time limit is cancelled over a second connection that is
// encrypted too: the server takes no other.
TEST_F(TlsProgram, TheCancellingConnectionIsEncryptedLikeTheRunsOwn) {
    m_server->execute("set global require_secure_transport = on");
    writeSettings("TLS=required");
    MariaDbServer& server = *m_server;
    const std::string database = m_database;
    std::thread holder([&] {
        try {
            server.execute("lock tables kuchyne write; do sleep(12); unlock tables", database);
        } catch (...) {
        }
    });
    for (int i = 0;
         i < 500 && server.scalar("select count(*) from information_schema.PROCESSLIST where INFO like "
                                  "'lock tables kuchyne write%' or INFO like 'do sleep(12)%'") == 0;
         ++i)
        std::this_thread::sleep_for(20ms);
    const Outcome outcome = run({"--timeout=3", "--no-window"});
    holder.join();
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "vycisti: the run was cancelled after its time limit of 3 seconds (--timeout): the "
              "statement in progress was cancelled on the server.\n");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(count("kuchyne"), 3);
}

} // namespace
} // namespace vycisti
