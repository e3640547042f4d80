#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vycisti {

// The largest settings file the program reads.  Anything larger is not a settings file that
// anyone wrote by hand, and reading it would cost every run its time and memory.
inline constexpr std::size_t maxSettingsFileSize = 1024 * 1024;

// What a save needs to know of the file as it was read.
struct FileStatus {
    // Nobody may write it: it has no write bit at all (POSIX), or the read-only attribute.
    bool readOnly = false;
    // Where the system has them (POSIX): the file's identity, which a rewrite in place checks,
    // and its owner, group and mode, which a replacement keeps.  On Windows the system itself
    // carries the old file's access rights and attributes over to its replacement.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0; // the permission bits, with set-user-ID, set-group-ID and sticky
};

// The whole content of a file, read with bounds: only a regular file (links followed) of at
// most maxSettingsFileSize bytes is read; a device, a FIFO or a larger file is not opened for
// reading at all, so that nothing there can hang the program or fill its memory.
struct BoundedRead {
    enum class Outcome {
        Read,
        Missing,    // no such file, or no such folder
        Unreadable, // problem says why
    };
    Outcome outcome = Outcome::Missing;
    std::string bytes;
    std::string problem;
    FileStatus status; // of the file read
};
BoundedRead readBounded(const std::filesystem::path& file);

// The path with every symbolic link followed, also a dangling one at the end, so that the
// link's target is what gets replaced.
std::filesystem::path resolveLinks(const std::filesystem::path& path);

// Whether the process may write the existing file, and create a file in the folder: the
// checks the system's own access rules make, before anything is changed.
bool mayWriteFile(const std::filesystem::path& file);
bool mayCreateFileIn(const std::filesystem::path& folder);

enum class Replaced {
    Done,
    Refused, // nothing changed
};

// Puts bytes in place of the file at target (links already resolved), so that whatever fails
// (no space, no inodes, a quota, an I/O error, a signal) the file is either the old or the new
// one, whole.  old is the status of the file as it was read, or null where there is none yet.
//
// The new content is written to a file beside it that then takes its place.  That file keeps
// the old owner, group and mode; where only root could keep the owner, the saving user becomes
// the owner when nobody loses by it (see filestore_posix.cpp).  On Windows the new file takes
// the old one's place by ReplaceFileW, which keeps the old file's access rights and attributes.
// Where the folder takes no new file, the file is rewritten where it is, as long as it is the
// file that was read with the bytes it had then, after the space for the new content has been
// reserved.  SIGTERM, SIGINT and SIGHUP (on Windows the console's events) wait until the file
// is whole again.
Replaced replaceFile(const std::filesystem::path& target, const FileStatus* old, std::string_view oldBytes,
                     std::string_view bytes);

} // namespace vycisti
