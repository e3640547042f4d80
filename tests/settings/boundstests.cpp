/*
 * Tests how the settings code treats a file it must not or cannot read: something other than a
 * regular file, one over 1 MiB, or one without read permission. Parameterized cases plant such a
 * thing and check that reads, saves and the problem query all report it. The remaining tests cover
 * the largest size accepted, a pipe with data waiting, and missing files. Work that might hang or
 * needs another user runs through helpers that return "ok" on success, so failures inside it are
 * thrown as exceptions.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "settings/formstorage.h"
#include "settings/profilefile.h"
#include "tests/settings/testfiles.h"

namespace fs = std::filesystem;

namespace vycisti {
namespace {

using test::PrintTo;

constexpr std::size_t mebibyte = 1024 * 1024;

// A settings file of exactly size bytes whose first lines name a server.
std::string fileOfSize(std::size_t size) {
    // The padding follows a semicolon and so forms one long comment line. The prefix takes 21
    // bytes, so a size below 22 would cut it. For 1048577 bytes the text is padded to 1048576 and
    // the newline makes up the last one.
    std::string bytes = "[MySql]\nIP=10.0.0.5\n;";
    bytes.resize(size - 1, 'x');
    return bytes + "\n";
}

// Used inside the bodies given to runWithin and runAs, where a failure has to leave as an
// exception to show in the returned text.
void check(bool ok, const std::string& what) {
    if (!ok)
        throw std::runtime_error(what);
}

struct HostileCase {
    const char* name;
    // Puts something in the settings file's place.
    std::function<void(const fs::path& file)> plant;
    // The reason alone, as settingsFileProblem returns it; the read errors put the file's name in
    // front.
    std::string problem;
};

class HostileSettingsFile : public testing::TestWithParam<HostileCase> {};

// Whatever lies there, no read stands in for it with a default: each read fails promptly,
// naming the file and the reason.  Saves are refused, and the thing is left as it was.
TEST_P(HostileSettingsFile, ReadsFailNamingTheReasonAndSavesAreRefused) {
    test::TempFolder folder;
    const auto file = folder / "vycisti.INI";
    GetParam().plant(file);
    // is_regular_file follows links, so the devices and the pipe are never read here, where
    // /dev/zero would not end and a pipe without a writer would block. For them the text stays
    // empty and the comparison of bytes below is skipped.
    const std::string before = fs::is_regular_file(file) ? test::readBytes(file) : "";
    const std::string message =
        "The settings file " + file.string() + " cannot be read: " + GetParam().problem;

    // Runs under a limit of 20, so a read that blocks or never ends becomes a failed test instead
    // of a hung one.
    const std::string outcome = test::runWithin(20, [&] {
        FormStorage storage(file);
        storage.setIniSection("MySql");
        const auto readFails = [&](const std::function<void()>& read, const std::string& what) {
            try {
                read();
                // Throws a plain runtime_error, which the handler below does not catch, so a read
                // that succeeds fails the test.
                check(false, what + " read from it");
            } catch (const SettingsReadError& e) {
                check(e.what() == message, e.what());
            }
        };
        readFails([&] { storage.ReadString("IP", "localhost"); }, "IP");
        readFails([&] { storage.ReadInteger("Port", 3306); }, "Port");
        storage.setIniSection("");
        readFails([&] { storedDayCount(storage); }, "the day count");
        try {
            storage.WriteValues({{"Edit1_Text", "30"}});
            check(false, "the save went through");
        } catch (const ProfileWriteError& e) {
            // Unlike the read errors, the save's message gives no reason.
            check(e.what() == "Unable to write to " + file.string(), e.what());
        }
        check(settingsFileProblem(file) == GetParam().problem,
              "problem: " + settingsFileProblem(file).value_or("none"));
    });
    EXPECT_EQ(outcome, "ok");
    if (!before.empty()) {
        EXPECT_EQ(test::readBytes(file), before);
    }
    // The listing also shows that the refused save left no other file behind.
    EXPECT_EQ(test::folderListing(folder.path()), "vycisti.INI\n");
}

// Each planted thing would go wrong differently if simply opened: /dev/zero never ends, /dev/null
// looks like an empty file, and a pipe without a writer blocks. The last case is a single byte
// over the limit, the counterpart of the test below that accepts exactly 1 MiB. The names become
// part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileSettingsFile,
    testing::Values(
        HostileCase{"LinkToDevZero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
                    "it is not a regular file"},
        HostileCase{"LinkToDevNull", [](const fs::path& file) { fs::create_symlink("/dev/null", file); },
                    "it is not a regular file"},
        HostileCase{"Fifo", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0); },
                    "it is not a regular file"},
        HostileCase{"Folder", [](const fs::path& file) { fs::create_directory(file); },
                    "it is not a regular file"},
        HostileCase{"TwoMebibytes",
                    [](const fs::path& file) { test::writeBytes(file, fileOfSize(2 * mebibyte)); },
                    "it is larger than 1 MiB"},
        HostileCase{"OneByteTooLarge",
                    [](const fs::path& file) { test::writeBytes(file, fileOfSize(mebibyte + 1)); },
                    "it is larger than 1 MiB"}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(BoundedSettingsFile, LargestFileIsReadAndSaveMayNotGrowItPastTheLimit) {
    test::TempFolder folder;
    const auto file = folder / "vycisti.INI";
    // Exactly 1048576 bytes, which is still accepted.
    const std::string before = fileOfSize(mebibyte);
    test::writeBytes(file, before);
    FormStorage storage(file);
    storage.setIniSection("MySql");
    EXPECT_EQ(storage.ReadString("IP", "localhost"), "10.0.0.5");
    EXPECT_EQ(settingsFileProblem(file), std::nullopt);

    storage.WriteValues({{"IP", "10.0.0.6"}}); // same length
    EXPECT_EQ(storage.ReadString("IP", "localhost"), "10.0.0.6");
    // A save that would leave a file the program no longer reads is refused.
    EXPECT_THROW(storage.WriteValues({{"IP", "10.0.0.16"}}), ProfileWriteError);
    EXPECT_EQ(storage.ReadString("IP", "localhost"), "10.0.0.6");
}

TEST(BoundedSettingsFile, FifoWithAWriterIsNotReadFrom) {
    test::TempFolder folder;
    const auto file = folder / "vycisti.INI";
    ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
    // Held open for reading and writing, so that the pipe has a writer and data waiting.
    const int pipe = ::open(file.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    // The 13 bytes are 8 for the section line and 5 for the key line. With them waiting, a read of
    // the pipe would succeed at once, so a time limit alone would not reveal it.
    ASSERT_EQ(::write(pipe, "[MySql]\nIP=x\n", 13), 13);

    EXPECT_EQ(test::runWithin(20,
                              [&] {
                                  try {
                                      ProfileFile(file).readString("MySql", "IP");
                                      check(false, "read from it");
                                  } catch (const SettingsReadError&) {
                                  }
                              }),
              "ok");

    char buffer[32];
    // Getting all 13 bytes back proves that nothing was consumed. The descriptor is non-blocking,
    // so if they were gone this would fail rather than hang.
    EXPECT_EQ(::read(pipe, buffer, sizeof buffer), 13) << "the waiting data was taken";
    ::close(pipe);
}

TEST(BoundedSettingsFile, MissingFileIsNoProblemAndUnreadableOneSaysWhy) {
    test::TempFolder folder;
    EXPECT_EQ(settingsFileProblem(folder / "vycisti.INI"), std::nullopt);
    // A missing folder counts the same as a missing file.
    EXPECT_EQ(settingsFileProblem(folder / "missing" / "vycisti.INI"), std::nullopt);

    const std::optional<test::OtherUser> user = test::unprivilegedUser();
    if (!user)
        GTEST_SKIP() << "no unprivileged user \"nobody\" on this system";
    test::writeBytes(folder / "vycisti.INI", "[MySql]\nIP=x\n");
    // Mode 0200 lets the owner write and nobody read. The check runs as another user because root
    // would pass the permission test regardless of the mode.
    ASSERT_EQ(::chmod((folder / "vycisti.INI").c_str(), 0200), 0);
    EXPECT_EQ(test::runAs(*user,
                          [&] {
                              check(settingsFileProblem(folder / "vycisti.INI") == "Permission denied",
                                    settingsFileProblem(folder / "vycisti.INI").value_or("none"));
                          }),
              "ok");
}

} // namespace
} // namespace vycisti
