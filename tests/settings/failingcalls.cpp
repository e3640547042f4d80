/*
 * Puts its own write, pwrite, fallocate, ftruncate and fsync in front of the C library's. Each
 * passes a call on an unwatched file straight on; a call on the watched file goes through logged
 * or loggedWrite, which find its place from the length of the log and then fail it or run the real
 * function. FailingCalls holds nothing itself: its constructor fills the global watch that these
 * functions read, and its destructor clears it.
 */
#include "tests/settings/failingcalls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vycisti::test {
namespace {

struct Watch {
    bool active = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::size_t failAt = 0; // a place in the log, from 1; 0: none
    int failError = 0;
    int reservationError = 0;
    bool nextWriteFails = false;
    std::vector<std::string> log;
};

// Constant-initialised, so that calls made before or after main find it inactive.
Watch watch;

// The C library's own function of that name, found past this program's definition.  Under the
// address sanitizer that is the sanitizer's interceptor, which then calls the library.
template <typename Function> Function next(const char* name) {
    void* found = ::dlsym(RTLD_NEXT, name);
    if (!found)
        ::abort();
    return reinterpret_cast<Function>(found);
}

bool watched(int fd) {
    if (!watch.active)
        return false;
    struct stat status {};
    // Comparing the file and not its path catches it through whatever descriptor it is open; a new
    // file renamed over it has another inode and is not watched.
    return ::fstat(fd, &status) == 0 && status.st_dev == watch.device && status.st_ino == watch.inode;
}

// Logs the call and fails it where it was asked; else does it.
template <typename Call> auto logged(std::string line, Call call) {
    // With three lines in the log this is call 4. A failed call adds its line as well, so a number
    // hits once and later calls, such as those that put old bytes back, go through.
    const bool failHere = watch.failAt == watch.log.size() + 1;
    if (failHere) {
        watch.log.push_back(line + ": " + std::strerror(watch.failError));
        errno = watch.failError;
        return decltype(call())(-1);
    }
    const auto result = call();
    // Adding the line may change errno, which the caller still has to read.
    const int error = errno;
    watch.log.push_back(result < 0 ? line + ": " + std::strerror(error) : line);
    errno = error;
    return result;
}

// A write, which may also break off part-way where it was asked to fail.
template <typename Write> ssize_t loggedWrite(std::string line, std::size_t length, Write write) {
    const int error = errno;
    if (watch.nextWriteFails) {
        watch.nextWriteFails = false;
        watch.log.push_back(line + ": " + std::strerror(watch.failError));
        errno = watch.failError;
        return -1;
    }
    // A single byte cannot be halved and fails outright in logged. Of 4321 bytes, 2160 are asked
    // for here.
    if (watch.failAt == watch.log.size() + 1 && length > 1) {
        const ssize_t done = write(length / 2);
        watch.log.push_back(line + ": " + std::to_string(done) + " written");
        // A caller that goes on with the rest of a short write would otherwise finish it.
        watch.nextWriteFails = done > 0;
        errno = error;
        return done;
    }
    return logged(std::move(line), [&] { return write(length); });
}

std::string span(off_t offset, std::size_t length) {
    return std::to_string(offset) + "+" + std::to_string(length);
}

} // namespace

FailingCalls::FailingCalls(const std::filesystem::path& file) {
    struct stat status {};
    // The file must exist; a refusal comes before watch is touched, so another living object keeps
    // its log.
    if (watch.active || ::stat(file.c_str(), &status) != 0)
        throw std::runtime_error("cannot watch " + file.string());
    watch = Watch{};
    watch.active = true;
    watch.device = status.st_dev;
    watch.inode = status.st_ino;
}

FailingCalls::~FailingCalls() {
    watch = Watch{};
}

void FailingCalls::failCall(std::size_t number, int error) {
    watch.failAt = number;
    watch.failError = error;
}

void FailingCalls::failReservations(int error) {
    watch.reservationError = error;
}

std::vector<std::string> FailingCalls::log() const {
    return watch.log;
}

} // namespace vycisti::test

using vycisti::test::watch;

extern "C" ssize_t write(int fd, const void* buffer, size_t length) {
    static const auto real = vycisti::test::next<ssize_t (*)(int, const void*, size_t)>("write");
    if (!vycisti::test::watched(fd))
        return real(fd, buffer, length);
    return vycisti::test::loggedWrite("write +" + std::to_string(length), length,
                                      [&](std::size_t part) { return real(fd, buffer, part); });
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t length, off_t offset) {
    static const auto real = vycisti::test::next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (!vycisti::test::watched(fd))
        return real(fd, buffer, length, offset);
    return vycisti::test::loggedWrite("pwrite " + vycisti::test::span(offset, length), length,
                                      [&](std::size_t part) { return real(fd, buffer, part, offset); });
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
    static const auto real = vycisti::test::next<int (*)(int, int, off_t, off_t)>("fallocate");
    if (!vycisti::test::watched(fd))
        return real(fd, mode, offset, length);
    std::string line = "fallocate " + vycisti::test::span(offset, static_cast<std::size_t>(length)) +
                       ((mode & FALLOC_FL_KEEP_SIZE) ? " keep-size" : "");
    return vycisti::test::logged(std::move(line), [&] {
        // A number set by failCall is looked at first, in logged; this error answers the calls it
        // lets through, and logged reads errno right after for its line.
        if (watch.reservationError == 0)
            return real(fd, mode, offset, length);
        errno = watch.reservationError;
        return -1;
    });
}

// noexcept matches the C library's own declaration, with which this one has to agree.
extern "C" int ftruncate(int fd, off_t length) noexcept {
    static const auto real = vycisti::test::next<int (*)(int, off_t)>("ftruncate");
    if (!vycisti::test::watched(fd))
        return real(fd, length);
    return vycisti::test::logged("ftruncate " + std::to_string(length), [&] { return real(fd, length); });
}

extern "C" int fsync(int fd) {
    static const auto real = vycisti::test::next<int (*)(int)>("fsync");
    if (!vycisti::test::watched(fd))
        return real(fd);
    // Failed by number, the real fsync is not run, yet the bytes written before it are in the
    // file.
    return vycisti::test::logged("fsync", [&] { return real(fd); });
}
