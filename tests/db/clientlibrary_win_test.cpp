// The messages of a client library that cannot be used, byte for byte as they are fixed: the
// first with its line feed and carriage return in that order.

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "db/clientlibrary.h"

namespace vycisti {
namespace {

namespace fs = std::filesystem;

// The library is looked for in the working directory: a folder of the test's own, made current.
class LibraryFolder : public testing::Test {
protected:
    void SetUp() override {
        m_previous = fs::current_path();
        m_folder = fs::temp_directory_path() / ("vycisti-library-" + std::to_string(::GetCurrentProcessId()));
        fs::remove_all(m_folder);
        fs::create_directory(m_folder);
        fs::current_path(m_folder);
    }
    void TearDown() override {
        fs::current_path(m_previous);
        fs::remove_all(m_folder);
    }

    static std::string messageOf(const std::string& location) {
        try {
            acquireClientLibrary(location);
            releaseClientLibrary();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(loaded)";
    }

    fs::path m_previous;
    fs::path m_folder;
};

TEST_F(LibraryFolder, MessagesAreTheFixedTextsByteForByte) {
    const std::string missing =
        "None of the dynamic libraries can be found or is not loadable: .\\libmySQL50.dll !"
        "\x0a\x0d"
        "Use TZConnection.LibraryLocation if the location is invalid.";
    const std::string notLoadable = "Client-Library .\\libmySQL50.dll found but could not be loaded. "
                                    "Check compile-target and library compatibility!";
    EXPECT_EQ(messageOf(".\\libmySQL50.dll"), missing);
    fs::create_directory(m_folder / "libmySQL50.dll");
    EXPECT_EQ(messageOf(".\\libmySQL50.dll"), missing) << "a folder of that name";
    fs::remove(m_folder / "libmySQL50.dll");
    std::ofstream(m_folder / "libmySQL50.dll", std::ios::binary) << "not a library";
    EXPECT_EQ(messageOf(".\\libmySQL50.dll"), notLoadable);
}

} // namespace
} // namespace vycisti
