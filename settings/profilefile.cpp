#include "settings/profilefile.h"

#include <sys/stat.h>

#include "settings/fileencoding.h"
#include "settings/filestore.h"
#include "text/encoding.h"

namespace fs = std::filesystem;

namespace vycisti {

namespace {

constexpr std::size_t maxValueCharacters = 2047;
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

    bool terminated = false; // ends in "\n"; a "\r" at the very end of the file is no line break

    bool blank(std::string_view bytes) const {
        std::size_t b = begin, e = end;
        trimRange(bytes, b, e);
        return b == e;
    }
};

// The file's text split into lines.  Structure is found on the text as stored: the characters
// that carry it ("[", "]", "=", ";", the line breaks) are ASCII in every encoding.
class IniText {
public:
    IniText(std::string_view bytes, FileEncoding encoding) : m_bytes(bytes), m_encoding(encoding) {
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            Line line;
            line.begin = pos;
            const std::size_t newline = bytes.find('\n', pos);
            line.next = newline == std::string_view::npos ? bytes.size() : newline + 1;
            line.terminated = newline != std::string_view::npos;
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
        return textToUtf8(m_bytes.substr(begin, end - begin), m_encoding);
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
    FileEncoding m_encoding;
    std::vector<Line> m_lines;
};

std::string removeEnclosingQuotes(std::string value) {
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
        return value.substr(1, value.size() - 2);
    return value;
}

// A value or name as the file's encoding holds it.  A line break would end the line early and
// start a line of its own, so it becomes a blank.
std::string forFile(std::string_view utf8, FileEncoding encoding) {
    std::string text(utf8);
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return utf8ToText(text, encoding);
}

// Sets one key in the file's bytes, keeping every other byte.
void setValue(std::string& bytes, FileEncoding encoding, std::string_view lineBreak,
              const ProfileFile::Entry& entry) {
    const IniText ini(bytes, encoding);
    const std::vector<Line>& lines = ini.lines();
    const std::string value = forFile(entry.value, encoding);
    const std::string keyLine = forFile(entry.key, encoding) + "=" + value;

    const std::size_t header = ini.findSection(entry.section);
    if (header == lines.size()) {
        std::string added;
        if (!lines.empty()) {
            if (!lines.back().terminated)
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
    if (anchor.terminated)
        bytes.insert(anchor.next, keyLine + std::string(lineBreak));
    else
        bytes.insert(anchor.next, std::string(lineBreak) + keyLine);
}

std::string_view lineBreakOf(std::string_view bytes) {
    const std::size_t newline = bytes.find('\n');
    if (newline != std::string_view::npos && newline > 0 && bytes[newline - 1] == '\r')
        return "\r\n";
    return "\n";
}

} // namespace

fs::path settingsFilePathFor(const fs::path& executable) {
    // On the platform's own characters, so that no name is changed by a conversion.
    fs::path::string_type name = executable.filename().native();
    const std::size_t dot = name.rfind(fs::path::value_type('.'));
    if (dot != fs::path::string_type::npos)
        name.erase(dot);
    return executable.parent_path() / (name + fs::path(".INI").native());
}

std::string pathText(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path settingsFilePath() {
    return settingsFilePathFor(executablePath());
}

ProfileFile::ProfileFile(fs::path path) : m_path(std::move(path)) {}

std::optional<std::string> settingsFileProblem(const fs::path& file) {
    BoundedRead read = readBounded(file);
    if (read.outcome == BoundedRead::Outcome::Unreadable)
        return std::move(read.problem);
    return std::nullopt;
}

std::optional<std::string> ProfileFile::readString(std::string_view section, std::string_view key) const {
    const BoundedRead read = readBounded(m_path);
    if (read.outcome != BoundedRead::Outcome::Read)
        return std::nullopt;
    const FileText file = decodeFile(read.bytes);
    const IniText ini(file.text, file.encoding);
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
    const auto refuse = [this] { return ProfileWriteError("Unable to write to " + pathText(m_path)); };
    const fs::path target = resolveLinks(m_path);

    // Read and check the very file that is replaced, so that checks and content agree.  A file
    // that cannot be read whole (a device, a FIFO, one too large) is never changed.
    const BoundedRead read = readBounded(target);
    const bool exists = read.outcome == BoundedRead::Outcome::Read;
    if (read.outcome == BoundedRead::Outcome::Unreadable)
        throw refuse();
    if (exists) {
        // A file without any write bit stays read-only, for root too.
        if (read.status.readOnly || !mayWriteFile(target))
            throw refuse();
    } else if (!mayCreateFileIn(target.parent_path())) {
        throw refuse();
    }

    FileText file = decodeFile(read.bytes);
    const std::string lineBreak(lineBreakOf(file.text));
    for (const Entry& entry : entries)
        setValue(file.text, file.encoding, lineBreak, entry);
    const std::string bytes = encodeFile(file);
    if (exists && bytes == read.bytes)
        return;
    // The file as written must still be one the program reads.
    if (bytes.size() > maxSettingsFileSize)
        throw refuse();
    if (replaceFile(target, exists ? &read.status : nullptr, read.bytes, bytes) != Replaced::Done)
        throw refuse();
}

std::string quoteForWriting(std::string_view value) {
    if (!value.empty() && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
        return "\"" + std::string(value) + "\"";
    return std::string(value);
}

} // namespace vycisti
