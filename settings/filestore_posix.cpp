#include "settings/filestore.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "settings/signaldeferral.h"

namespace fs = std::filesystem;

namespace vycisti {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    bool close() {
        const bool ok = m_fd < 0 || ::close(m_fd) == 0;
        m_fd = -1;
        return ok;
    }

private:
    int m_fd;
};

std::string reasonOf(int error) {
    return std::strerror(error);
}

// Reads at most limit + 1 bytes, so that a file that grew past the limit since its size was
// looked at is noticed without reading all of it.
bool readUpTo(int fd, std::size_t limit, std::string& bytes) {
    char buffer[16384];
    while (bytes.size() <= limit) {
        const std::size_t want = std::min(sizeof buffer, limit + 1 - bytes.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

bool writeAt(int fd, std::string_view bytes, off_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

mode_t currentUmask() {
    // Reading the mask without changing it; /proc has it since Linux 4.7.
    if (FileDescriptor status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC)); status.valid()) {
        std::string text;
        if (readUpTo(status.get(), 16384, text)) {
            const std::size_t at = text.find("\nUmask:");
            if (at != std::string::npos)
                return static_cast<mode_t>(std::strtoul(text.c_str() + at + 7, nullptr, 8));
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Whether user belongs to group, by its primary group or the group's member list.
bool memberOf(uid_t user, gid_t group) {
    std::vector<char> buffer(16384);
    passwd account{};
    passwd* foundAccount = nullptr;
    if (::getpwuid_r(user, &account, buffer.data(), buffer.size(), &foundAccount) != 0 || !foundAccount)
        return false;
    if (account.pw_gid == group)
        return true;
    const std::string name = account.pw_name;
    std::vector<char> groupBuffer(65536);
    struct group entry {};
    struct group* foundGroup = nullptr;
    if (::getgrgid_r(group, &entry, groupBuffer.data(), groupBuffer.size(), &foundGroup) != 0 || !foundGroup)
        return false;
    for (char** member = entry.gr_mem; *member; ++member)
        if (name == *member)
            return true;
    return false;
}

// A replacement that only root could give the old owner may belong to the saving user instead
// where nobody gains or loses by it: the group and the mode stay, the group already had every
// right the owner had (so the saving user, who may write the file, had them too), and the old
// owner, being root or in that group, keeps them.  That is the shared folder of the operators'
// group.  Anything else stays with the old owner and is rewritten where it is.
bool ownerMayBecomeTheSaver(int fd, const struct stat& old) {
    const mode_t ownerBits = (old.st_mode >> 6) & 07;
    const mode_t groupBits = (old.st_mode >> 3) & 07;
    if ((old.st_mode & (S_ISUID | S_ISGID)) != 0 || (groupBits & ownerBits) != ownerBits)
        return false;
    if (old.st_uid != 0 && !memberOf(old.st_uid, old.st_gid))
        return false;
    return ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
}

void syncFolder(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}

enum class Atomic {
    Done,
    Failed,    // the new file could not be written; the old one is as it was
    NoNewFile, // no new file can take the old one's place
};

Atomic replaceAtomically(const fs::path& target, const struct stat* old, std::string_view bytes) {
    const fs::path folder = target.parent_path();
    std::string name = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid())
        return Atomic::NoNewFile;
    const auto discard = [&](Atomic outcome) {
        fd.close();
        ::unlink(name.c_str());
        return outcome;
    };

    if (old) {
        if (::fchown(fd.get(), old->st_uid, old->st_gid) != 0 && !ownerMayBecomeTheSaver(fd.get(), *old))
            return discard(Atomic::NoNewFile);
        if (::fchmod(fd.get(), old->st_mode & 07777) != 0)
            return discard(Atomic::NoNewFile);
    } else if (::fchmod(fd.get(), 0666 & ~currentUmask()) != 0) {
        return discard(Atomic::Failed);
    }
    if (!writeAt(fd.get(), bytes, 0) || ::fsync(fd.get()) != 0 || !fd.close())
        return discard(Atomic::Failed);
    // A file that cannot be renamed over (a mount point of its own, for one) can still be
    // rewritten where it is.
    if (::rename(name.c_str(), target.c_str()) != 0)
        return discard(Atomic::NoNewFile);
    syncFolder(folder);
    return Atomic::Done;
}

// Space for length bytes of the open file, taken before any byte changes, so that the rewrite
// cannot stop part-way for want of space or quota.
bool reserve(int fd, std::size_t oldLength, std::size_t length) {
    if (length <= oldLength)
        return true;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) == 0)
        return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    // A file system without reservations: the part beyond the old end goes on first, and is
    // cut off again where it does not fit.  The old bytes are not touched by it.
    const off_t end = static_cast<off_t>(oldLength);
    if (writeAt(fd, std::string_view(std::string(length - oldLength, '\0')), end) && ::fsync(fd) == 0)
        return true;
    [[maybe_unused]] const int cut = ::ftruncate(fd, end);
    return false;
}

// Overwrites the file where it is: used where its folder cannot take a new file.
bool rewriteInPlace(const fs::path& target, const struct stat& old, std::string_view oldBytes,
                    std::string_view bytes) {
    FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat now {};
    // Only the very file that was read, as long as it still has the length it had.
    if (!fd.valid() || ::fstat(fd.get(), &now) != 0 || now.st_dev != old.st_dev || now.st_ino != old.st_ino ||
        static_cast<std::size_t>(now.st_size) != oldBytes.size())
        return false;
    if (!reserve(fd.get(), oldBytes.size(), bytes.size()))
        return false;
    if (writeAt(fd.get(), bytes, 0) && ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) == 0 &&
        ::fsync(fd.get()) == 0)
        return fd.close();
    // An I/O error part-way: the old content goes back over the new.
    if (writeAt(fd.get(), oldBytes, 0) && ::ftruncate(fd.get(), static_cast<off_t>(oldBytes.size())) == 0)
        ::fsync(fd.get());
    return false;
}

} // namespace

BoundedRead readBounded(const fs::path& file) {
    BoundedRead result;
    const auto unreadable = [&](std::string problem) {
        result.outcome = BoundedRead::Outcome::Unreadable;
        result.problem = std::move(problem);
        result.bytes.clear();
        return result;
    };
    const auto checkStatus = [&](const struct stat& status) -> std::string {
        if (!S_ISREG(status.st_mode))
            return "it is not a regular file";
        if (static_cast<std::uintmax_t>(status.st_size) > maxSettingsFileSize)
            return "it is larger than 1 MiB";
        return {};
    };

    // Looked at before it is opened: opening a device can have effects of its own.
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return result;
        return unreadable(reasonOf(errno));
    }
    if (std::string problem = checkStatus(status); !problem.empty())
        return unreadable(problem);

    // Non-blocking, so that a named pipe put there since cannot hang the program.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return result;
        return unreadable(reasonOf(errno));
    }
    if (::fstat(fd.get(), &result.status) != 0)
        return unreadable(reasonOf(errno));
    if (std::string problem = checkStatus(result.status); !problem.empty())
        return unreadable(problem);
    if (!readUpTo(fd.get(), maxSettingsFileSize, result.bytes))
        return unreadable(reasonOf(errno));
    if (result.bytes.size() > maxSettingsFileSize)
        return unreadable("it is larger than 1 MiB");
    result.outcome = BoundedRead::Outcome::Read;
    return result;
}

// The access check of the effective user, which is what open() and rename() go by.
bool mayWriteFile(const fs::path& file) {
    return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0;
}

bool mayCreateFileIn(const fs::path& folder) {
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

fs::path resolveLinks(const fs::path& path) {
    std::error_code ec;
    fs::path current = fs::absolute(path, ec);
    if (ec)
        current = path;
    for (int hops = 0; hops < 40 && fs::is_symlink(current, ec); ++hops) {
        const fs::path link = fs::read_symlink(current, ec);
        if (ec)
            break;
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    fs::path resolved = fs::weakly_canonical(current, ec);
    return ec ? current : resolved;
}

Replaced replaceFile(const fs::path& target, const struct stat* old, std::string_view oldBytes,
                     std::string_view bytes) {
    // From the first file created to the last byte written, a signal must not end the program
    // with a temporary file left or the file half rewritten.
    const SignalDeferral deferral;
    switch (replaceAtomically(target, old, bytes)) {
    case Atomic::Done:
        return Replaced::Done;
    case Atomic::NoNewFile:
        if (old && rewriteInPlace(target, *old, oldBytes, bytes))
            return Replaced::Done;
        return Replaced::Refused;
    case Atomic::Failed:
        break;
    }
    return Replaced::Refused;
}

} // namespace vycisti
