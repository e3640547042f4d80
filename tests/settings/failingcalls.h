#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vycisti::test {

// The calls with which a save changes a file (write, pwrite, fallocate, ftruncate, fsync),
// seen and failed from outside the file store: the settings tests define these functions
// themselves and pass them on to the C library.  While an object of this class lives, every
// such call on the one file it watches (by device and inode) is logged in order, and the calls
// it was told to fail fail.  Calls on any other file, and all calls while no object lives, go
// straight through.  One object at a time, on one thread.
class FailingCalls {
public:
    explicit FailingCalls(const std::filesystem::path& file);
    ~FailingCalls();
    FailingCalls(const FailingCalls&) = delete;
    FailingCalls& operator=(const FailingCalls&) = delete;

    // The call at this place of the log (counted from 1) fails with the error.  A write of more
    // than one byte there breaks off part-way: it writes the first half of its bytes and says
    // so, and the write that follows it fails.
    void failCall(std::size_t number, int error);
    // Every fallocate fails with the error (EOPNOTSUPP: a file system without reservations).
    void failReservations(int error);

    // One line a call, such as "fallocate 0+4321 keep-size", "pwrite 0+4321", "write +12",
    // "ftruncate 4321" or "fsync"; a failed call ends with ": " and the reason, a write cut
    // short with ": 2160 written".
    std::vector<std::string> log() const;
};

} // namespace vycisti::test
