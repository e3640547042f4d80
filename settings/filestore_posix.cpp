#include "settings/filestore.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "settings/savefile.h"

namespace fs = std::filesystem;

namespace vycisti {

namespace {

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

// A file of the save, over its descriptor.
class PosixFile : public SaveFile {
public:
    explicit PosixFile(int fd) : m_fd(fd) {}
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;
    ~PosixFile() override { close(); }

    bool valid() const { return m_fd >= 0; }
    int get() const { return m_fd; }

    bool read(std::string& bytes, std::size_t limit) override {
        bytes.clear();
        return ::lseek(m_fd, 0, SEEK_SET) == 0 && readUpTo(m_fd, limit, bytes);
    }
    bool writeAt(std::string_view bytes, std::size_t offset) override {
        return vycisti::writeAt(m_fd, bytes, static_cast<off_t>(offset));
    }
    Allocation allocate(std::size_t length) override {
        if (::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) == 0)
            return Allocation::Done;
        return errno == EOPNOTSUPP || errno == ENOSYS ? Allocation::Unsupported : Allocation::Failed;
    }
    bool setLength(std::size_t length) override { return ::ftruncate(m_fd, static_cast<off_t>(length)) == 0; }
    bool flush() override { return ::fsync(m_fd) == 0; }
    bool close() override {
        const bool ok = m_fd < 0 || ::close(m_fd) == 0;
        m_fd = -1;
        return ok;
    }

private:
    int m_fd;
};

mode_t currentUmask() {
    // Reading the mask without changing it; /proc has it since Linux 4.7.
    if (PosixFile status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC)); status.valid()) {
        std::string text;
        if (status.read(text, 16384)) {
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
bool ownerMayBecomeTheSaver(int fd, const FileStatus& old) {
    const mode_t ownerBits = (old.mode >> 6) & 07;
    const mode_t groupBits = (old.mode >> 3) & 07;
    if ((old.mode & (S_ISUID | S_ISGID)) != 0 || (groupBits & ownerBits) != ownerBits)
        return false;
    if (old.owner != 0 && !memberOf(old.owner, old.group))
        return false;
    return ::fchown(fd, static_cast<uid_t>(-1), old.group) == 0;
}

void syncFolder(const fs::path& folder) {
    PosixFile fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        fd.flush();
}

FileStatus statusOf(const struct stat& status) {
    FileStatus file;
    file.readOnly = (status.st_mode & 0222) == 0;
    file.device = status.st_dev;
    file.inode = status.st_ino;
    file.owner = status.st_uid;
    file.group = status.st_gid;
    file.mode = status.st_mode & 07777;
    return file;
}

} // namespace

BoundedRead readBounded(const fs::path& file) {
    BoundedRead result;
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
    PosixFile fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ENOTDIR)
            return result;
        return unreadable(reasonOf(errno));
    }
    if (::fstat(fd.get(), &status) != 0)
        return unreadable(reasonOf(errno));
    if (std::string problem = checkStatus(status); !problem.empty())
        return unreadable(problem);
    if (!fd.read(result.bytes, maxSettingsFileSize))
        return unreadable(reasonOf(errno));
    if (result.bytes.size() > maxSettingsFileSize)
        return unreadable("it is larger than 1 MiB");
    result.status = statusOf(status);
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

std::unique_ptr<SaveFile> createBeside(const fs::path& target, const FileStatus* old, fs::path& name,
                                       NewFile& outcome) {
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    auto file = std::make_unique<PosixFile>(::mkostemp(pattern.data(), O_CLOEXEC));
    outcome = NewFile::NoNewFile;
    if (!file->valid())
        return nullptr;
    name = pattern;
    if (old) {
        if ((::fchown(file->get(), old->owner, old->group) != 0 &&
             !ownerMayBecomeTheSaver(file->get(), *old)) ||
            ::fchmod(file->get(), old->mode) != 0) {
            file->close();
            removeNewFile(name);
            return nullptr;
        }
    } else if (::fchmod(file->get(), 0666 & ~currentUmask()) != 0) {
        outcome = NewFile::Failed;
        file->close();
        removeNewFile(name);
        return nullptr;
    }
    return file;
}

NewFile putInPlace(const fs::path& name, const fs::path& target, const FileStatus*) {
    // A file that cannot be renamed over (a mount point of its own, for one) can still be
    // rewritten where it is.
    if (::rename(name.c_str(), target.c_str()) != 0)
        return NewFile::NoNewFile;
    syncFolder(target.parent_path());
    return NewFile::Placed;
}

void removeNewFile(const fs::path& name) {
    ::unlink(name.c_str());
}

std::unique_ptr<SaveFile> openToRewrite(const fs::path& target, const FileStatus& old) {
    auto file =
        std::make_unique<PosixFile>(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat now {};
    // Only the very file that was read.
    if (!file->valid() || ::fstat(file->get(), &now) != 0 || now.st_dev != old.device ||
        now.st_ino != old.inode)
        return nullptr;
    return file;
}

} // namespace vycisti
