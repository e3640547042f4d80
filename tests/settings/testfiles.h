#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vycisti::test {

// A fresh folder under the temporary folder, removed with its content at the end.  Others
// may enter it, so that a test can act as an unprivileged user inside.
class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

std::string readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, std::string_view bytes);
// A file of tests/data/settings.
std::string fixture(std::string_view name);

// The files in a folder, by name: shows temporary files left behind.
std::string folderListing(const std::filesystem::path& folder);

#ifndef _WIN32
// The user that the tests of refused writes act as: "nobody" when the tests run as root,
// the current user otherwise.
struct OtherUser {
    uid_t uid;
    gid_t gid;
    bool switches;                  // the tests run as root, so a child process switches to this user
    std::vector<gid_t> groups = {}; // supplementary groups, where it switches
};
std::optional<OtherUser> unprivilegedUser();

// Runs work in a child process as the user and returns its result: "ok", or the message of
// the exception that escaped.
std::string runAs(const OtherUser& user, const std::function<void()>& work);
// The same for work that reports what it found: its text, or the message of the exception.
std::string reportAs(const OtherUser& user, const std::function<std::string()>& work);

// Runs work in a child process and returns its result as runAs does; a child still running
// after the given seconds is killed, and the result says so.
std::string runWithin(int seconds, const std::function<void()>& work);
// The same for work that reports what it found: its text, or the message of the exception.
std::string reportWithin(int seconds, const std::function<std::string()>& work);
#endif

// A table row prints as its name in failure messages (bring it in with "using test::PrintTo").
template <typename Row>
requires requires(const Row& row) {
    row.name;
}
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

} // namespace vycisti::test
