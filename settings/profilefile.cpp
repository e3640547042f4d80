#include "settings/profilefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "settings/textencoding.h"

namespace fs = std::filesystem;

namespace vycisti {

namespace {

constexpr std::size_t maxValueCharacters = 2047;
constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";

enum class Encoding { Utf8, Windows1250 };

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The positions of text within [begin, end) with the blanks at both ends left out.
void trimRange(std::string_view text, std::size_t& begin, std::size_t& end) {
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

// One line of the file, as byte positions into the whole file.
struct Line {
    enum class Kind { Other, Section, Key };

    std::size_t begin = 0;
    std::size_t end = 0;  // end of the text, line break excluded
    std::size_t next = 0; // start of the following line
    Kind kind = Kind::Other;
    std::size_t nameBegin = 0; // section or key name, blanks left out
    std::size_t nameEnd = 0;
    bool hasEquals = false;
    std::size_t valueBegin = 0; // value, blanks left out
    std::size_t valueEnd = 0;

    bool terminated() const { return next > end; }
    bool blank(std::string_view bytes) const {
        std::size_t b = begin, e = end;
        trimRange(bytes, b, e);
        return b == e;
    }
};

// The file's bytes split into lines.  Structure is found on the raw bytes: the characters
// that carry it ("[", "]", "=", ";", the line breaks) are ASCII in both encodings.
class IniText {
public:
    IniText(std::string_view bytes, Encoding encoding) : m_bytes(bytes), m_encoding(encoding) {
        std::size_t pos = bytes.starts_with(utf8Bom) ? utf8Bom.size() : 0;
        while (pos < bytes.size()) {
            Line line;
            line.begin = pos;
            const std::size_t newline = bytes.find('\n', pos);
            line.next = newline == std::string_view::npos ? bytes.size() : newline + 1;
            line.end = newline == std::string_view::npos ? bytes.size() : newline;
            if (line.end > line.begin && bytes[line.end - 1] == '\r')
                --line.end;
            classify(line);
            m_lines.push_back(line);
            pos = line.next;
        }
    }

    const std::vector<Line>& lines() const { return m_lines; }

    std::string text(std::size_t begin, std::size_t end) const {
        const std::string_view raw = m_bytes.substr(begin, end - begin);
        return m_encoding == Encoding::Utf8 ? std::string(raw) : decodeWindows1250(raw);
    }

    // Index of the first header of the section, or lines().size().
    std::size_t findSection(std::string_view section) const {
        for (std::size_t i = 0; i < m_lines.size(); ++i)
            if (m_lines[i].kind == Line::Kind::Section && hasName(m_lines[i], section))
                return i;
        return m_lines.size();
    }

    struct KeyLookup {
        std::size_t key;     // the first line of the key, or lines().size()
        std::size_t lastKey; // the section's last key line, or its header where it has none
    };

    KeyLookup findKey(std::size_t header, std::string_view key) const {
        KeyLookup found{m_lines.size(), header};
        for (std::size_t i = header + 1; i < m_lines.size(); ++i) {
            const Line& line = m_lines[i];
            if (line.kind == Line::Kind::Section)
                break;
            if (line.kind != Line::Kind::Key)
                continue;
            found.lastKey = i;
            if (found.key == m_lines.size() && hasName(line, key))
                found.key = i;
        }
        return found;
    }

private:
    bool hasName(const Line& line, std::string_view name) const {
        return sameName(text(line.nameBegin, line.nameEnd), name);
    }

    void classify(Line& line) const {
        std::size_t b = line.begin, e = line.end;
        trimRange(m_bytes, b, e);
        if (b == e || m_bytes[b] == ';')
            return;
        if (m_bytes[b] == '[') {
            // A missing "]" is forgiven: the name runs to the end of the line.
            const std::size_t close = m_bytes.substr(0, e).find(']', b + 1);
            line.kind = Line::Kind::Section;
            line.nameBegin = b + 1;
            line.nameEnd = close == std::string_view::npos ? e : close;
            trimRange(m_bytes, line.nameBegin, line.nameEnd);
            return;
        }
        line.kind = Line::Kind::Key;
        const std::size_t equals = m_bytes.substr(0, e).find('=', b);
        line.hasEquals = equals != std::string_view::npos;
        line.nameBegin = b;
        line.nameEnd = line.hasEquals ? equals : e;
        trimRange(m_bytes, line.nameBegin, line.nameEnd);
        line.valueBegin = line.hasEquals ? equals + 1 : e;
        line.valueEnd = e;
        trimRange(m_bytes, line.valueBegin, line.valueEnd);
    }

    std::string_view m_bytes;
    Encoding m_encoding;
    std::vector<Line> m_lines;
};

Encoding detectEncoding(std::string_view bytes) {
    if (bytes.starts_with(utf8Bom))
        bytes.remove_prefix(utf8Bom.size());
    return isValidUtf8(bytes) ? Encoding::Utf8 : Encoding::Windows1250;
}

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

bool readAll(int fd, std::string& bytes) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string removeEnclosingQuotes(std::string value) {
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
        return value.substr(1, value.size() - 2);
    return value;
}

// A value or name as the file's encoding holds it.  A line break would end the line early and
// start a line of its own, so it becomes a blank.
std::string forFile(std::string_view utf8, Encoding encoding) {
    std::string text = sanitizeUtf8(utf8);
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return encoding == Encoding::Utf8 ? text : encodeWindows1250(text);
}

// Sets one key in the file's bytes, keeping every other byte.
void setValue(std::string& bytes, Encoding encoding, std::string_view lineBreak,
              const ProfileFile::Entry& entry) {
    const IniText ini(bytes, encoding);
    const std::vector<Line>& lines = ini.lines();
    const std::string value = forFile(entry.value, encoding);
    const std::string keyLine = forFile(entry.key, encoding) + "=" + value;

    const std::size_t header = ini.findSection(entry.section);
    if (header == lines.size()) {
        std::string added;
        if (!lines.empty()) {
            if (!lines.back().terminated())
                added += lineBreak;
            if (!lines.back().blank(bytes))
                added += lineBreak;
        }
        added += "[" + forFile(entry.section, encoding) + "]";
        added += lineBreak;
        added += keyLine;
        added += lineBreak;
        bytes += added;
        return;
    }

    const IniText::KeyLookup found = ini.findKey(header, entry.key);
    if (found.key < lines.size()) {
        const Line& line = lines[found.key];
        if (line.hasEquals)
            bytes.replace(line.valueBegin, line.valueEnd - line.valueBegin, value);
        else
            bytes.insert(line.nameEnd, "=" + value);
        return;
    }

    // A new key goes after the section's last key, ahead of the blank lines and comments
    // that lead to the next section.
    const Line& anchor = lines[found.lastKey];
    if (anchor.terminated())
        bytes.insert(anchor.next, keyLine + std::string(lineBreak));
    else
        bytes.insert(anchor.end, std::string(lineBreak) + keyLine);
}

std::string_view lineBreakOf(std::string_view bytes) {
    const std::size_t newline = bytes.find('\n');
    if (newline != std::string_view::npos && newline > 0 && bytes[newline - 1] == '\r')
        return "\r\n";
    return "\n";
}

// The path with every symbolic link followed, also a dangling one at the end, so that the
// link's target is what gets replaced.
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

// The access check of the effective user, which is what open() and rename() go by.
bool mayAccess(const fs::path& path, int mode) {
    return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

mode_t currentUmask() {
    if (std::ifstream status{"/proc/self/status"}) {
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("Umask:"))
                return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Overwrites the file where it is: used where its folder cannot take a new file.  The new
// content goes over the old before the file is cut to length, so no moment leaves it empty.
bool rewriteInPlace(const fs::path& target, std::string_view bytes) {
    FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    return fd.valid() && writeAll(fd.get(), bytes) &&
           ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd.get()) == 0 &&
           fd.close();
}

void syncFolder(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}

enum class Replaced {
    Done,
    Failed,    // the new file could not be written
    NoNewFile, // no new file can take the old one's place
};

// Replaces the file by a new one written beside it, so that a crash leaves either the old or
// the new file whole.  old: the status of the file being replaced, or null for a new file.
Replaced replaceAtomically(const fs::path& target, const struct stat* old, std::string_view bytes) {
    const fs::path folder = target.parent_path();
    std::string name = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid())
        return Replaced::NoNewFile;

    bool ok;
    if (old) {
        // A file of another owner that we may write keeps that owner only where it stays.
        if (::fchown(fd.get(), old->st_uid, old->st_gid) != 0) {
            ::unlink(name.c_str());
            return Replaced::NoNewFile;
        }
        ok = ::fchmod(fd.get(), old->st_mode & 07777) == 0;
    } else {
        ok = ::fchmod(fd.get(), 0666 & ~currentUmask()) == 0;
    }
    if (!ok || !writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.close()) {
        ::unlink(name.c_str());
        return Replaced::Failed;
    }
    // A file that cannot be renamed over (a mount point of its own, for one) can still be
    // rewritten where it is.
    if (::rename(name.c_str(), target.c_str()) != 0) {
        ::unlink(name.c_str());
        return Replaced::NoNewFile;
    }
    syncFolder(folder);
    return Replaced::Done;
}

} // namespace

fs::path settingsFilePathFor(const fs::path& executable) {
    std::string name = executable.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return executable.parent_path() / (name + ".INI");
}

fs::path executablePath() {
    std::error_code ec;
    fs::path executable = fs::canonical("/proc/self/exe", ec);
    if (ec)
        executable = fs::read_symlink("/proc/self/exe", ec);
    return executable;
}

fs::path settingsFilePath() {
    return settingsFilePathFor(executablePath());
}

ProfileFile::ProfileFile(fs::path path) : m_path(std::move(path)) {}

std::optional<std::string> ProfileFile::readString(std::string_view section, std::string_view key) const {
    // Non-blocking, so that a named pipe in the file's place cannot hang the program.
    FileDescriptor fd(::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    std::string bytes;
    if (!fd.valid() || !readAll(fd.get(), bytes))
        return std::nullopt;
    const IniText ini(bytes, detectEncoding(bytes));
    const std::size_t header = ini.findSection(section);
    if (header == ini.lines().size())
        return std::nullopt;
    const std::size_t found = ini.findKey(header, key).key;
    if (found == ini.lines().size())
        return std::nullopt;
    const Line& line = ini.lines()[found];
    const std::string value = removeEnclosingQuotes(ini.text(line.valueBegin, line.valueEnd));
    return std::string(leadingCharacters(value, maxValueCharacters));
}

void ProfileFile::write(const std::vector<Entry>& entries) const {
    if (entries.empty())
        return;
    const auto refuse = [this] { return ProfileWriteError("Unable to write to " + m_path.string()); };
    const fs::path target = resolveLinks(m_path);

    // Read and check the very file that is replaced, so that checks and content agree.
    std::string bytes;
    struct stat status {};
    FileDescriptor in(::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const bool exists = in.valid();
    if (exists) {
        // A file without any write bit stays read-only, for root too.
        if (::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & 0222) == 0 ||
            !mayAccess(target, W_OK))
            throw refuse();
        if (!readAll(in.get(), bytes))
            throw refuse();
        in.close();
    } else if (errno != ENOENT || !mayAccess(target.parent_path(), W_OK | X_OK)) {
        throw refuse();
    }

    const std::string old = bytes;
    const Encoding encoding = detectEncoding(bytes);
    const std::string lineBreak(lineBreakOf(bytes));
    for (const Entry& entry : entries)
        setValue(bytes, encoding, lineBreak, entry);
    if (exists && bytes == old)
        return;

    switch (replaceAtomically(target, exists ? &status : nullptr, bytes)) {
    case Replaced::Done:
        return;
    case Replaced::NoNewFile:
        if (exists && rewriteInPlace(target, bytes))
            return;
        throw refuse();
    case Replaced::Failed:
        throw refuse();
    }
}

std::string quoteForWriting(std::string_view value) {
    if (!value.empty() && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
        return "\"" + std::string(value) + "\"";
    return std::string(value);
}

} // namespace vycisti
