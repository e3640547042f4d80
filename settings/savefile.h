#pragma once

// The steps of a save are written once (filestore.cpp), over the file operations that each
// platform supplies (filestore_posix.cpp, filestore_win.cpp).

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "settings/filestore.h"

namespace vycisti {

// An open file as a save uses it.  Each call says whether it succeeded.
class SaveFile {
public:
    enum class Allocation {
        Done,
        Unsupported, // the file system keeps no reservations
        Failed,      // no space, or no quota
    };

    virtual ~SaveFile() = default;
    // The content from the start: all of it, or the first limit + 1 bytes of a longer file.
    virtual bool read(std::string& bytes, std::size_t limit) = 0;
    virtual bool writeAt(std::string_view bytes, std::size_t offset) = 0;
    // Space for length bytes, taken without changing the file's length or content.
    virtual Allocation allocate(std::size_t length) = 0;
    virtual bool setLength(std::size_t length) = 0;
    // Every byte on the medium.
    virtual bool flush() = 0;
    virtual bool close() = 0;
};

// What became of a new file meant to take the old one's place.
enum class NewFile {
    Placed,
    Failed,    // nothing changed, and the save is refused
    NoNewFile, // the folder takes no new file that could take the old one's place
};

// The platform's operations.
//
// A new, empty file beside target, under a name nothing else uses, that can take target's
// place (on POSIX with old's owner and mode); or null, with outcome saying why.
std::unique_ptr<SaveFile> createBeside(const std::filesystem::path& target, const FileStatus* old,
                                       std::filesystem::path& name, NewFile& outcome);
// The new file, written and closed, in target's place.
NewFile putInPlace(const std::filesystem::path& name, const std::filesystem::path& target,
                   const FileStatus* old);
void removeNewFile(const std::filesystem::path& name);
// The file that was read, opened to be rewritten where it is, with nobody else writing to it
// meanwhile where the system can keep them off; null where it cannot be opened so, or where it
// is another file by now.
std::unique_ptr<SaveFile> openToRewrite(const std::filesystem::path& target, const FileStatus& old);

// The outcome of readBounded for a file that is there but cannot be read, and why.
BoundedRead unreadable(std::string problem);

// The shared step of the rewrite in place: only over the very bytes that were read, after the
// space for the new ones is reserved, and with the old bytes, at their old length, back where
// anything fails part-way.  Whether the file holds the new bytes.
bool rewriteInPlace(SaveFile& file, std::string_view oldBytes, std::string_view bytes);

} // namespace vycisti
