#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vycisti {

// A write to the settings file was refused; the message is "Unable to write to <full path>".
class ProfileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings file exists but cannot be read: "The settings file <full path> cannot be read:
// <reason>".  Nothing read from it may stand for what the file holds, so whatever needed a
// value stops here rather than go on with the defaults.
class SettingsReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings file beside the running executable: the folder of the executable's real
// path, and its file name with the extension (from the last dot on) replaced by ".INI".
std::filesystem::path settingsFilePath();
// The running executable's full path, links resolved.
std::filesystem::path executablePath();
std::filesystem::path settingsFilePathFor(const std::filesystem::path& executable);
// The path as UTF-8, for messages: on Windows the wide path converted, elsewhere its bytes.
std::string pathText(const std::filesystem::path& path);

// Why the settings file at path cannot be read, for a message such as "the settings file
// <path> cannot be read: <reason>": "it is not a regular file", "it is larger than 1 MiB", or
// the system's text for the error ("Permission denied").  Nothing where it can be read, and
// nothing where it is missing, which is no fault: every value then takes its default.
std::optional<std::string> settingsFileProblem(const std::filesystem::path& path);
// Whether there is no settings file at path (nor, maybe, its folder).
bool settingsFileMissing(const std::filesystem::path& path);

// One Windows profile (INI) file on disk.  Every call opens the file by its path and lets
// it go again: nothing is cached, so an edit made by hand is seen by the next read.
//
// Reading: sections and keys match without regard to case; blanks around keys and values
// are ignored; blank lines and ";" comment lines are skipped.  A file that starts with a UTF-16
// byte-order mark is UTF-16; otherwise the text is UTF-8 (a byte-order mark is accepted), and a
// file that is not valid UTF-8 is read as Windows-1250.  Only a regular file of at most 1 MiB
// is read (see readBounded); a missing file reads as absent, anything else that is there but
// cannot be read is an error.
//
// Writing: a pass of writes replaces only the values written and keeps every other byte of
// the file, its encoding and line breaks too; it creates the file, the section or the key
// where missing.  The file is replaced whole (see replaceFile), so a crash, a full disk or a
// signal at any moment leaves either the old or the new file.
class ProfileFile {
public:
    explicit ProfileFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return m_path; }

    // The value of key in section as UTF-8, with one pair of enclosing double quotes or
    // apostrophes removed, cut to 2047 characters; nothing where the file, the section or the
    // key is absent.  A present but empty value gives the empty text.  Throws SettingsReadError
    // where the file is there but cannot be read.
    std::optional<std::string> readString(std::string_view section, std::string_view key) const;

    struct Entry {
        std::string section;
        std::string key;
        std::string value; // written as given (see quoteForWriting)
    };

    // Writes all entries in one replacement of the file, in their order.  Throws
    // ProfileWriteError, leaving the file untouched, when the process may not write the file,
    // the file has no write bit at all, cannot be read (not a regular file, larger than 1 MiB),
    // or the new content cannot be put in its place whole.
    void write(const std::vector<Entry>& entries) const;

private:
    std::filesystem::path m_path;
};

// A text value that begins and ends with a double quote, or with an apostrophe (a single such
// character counts), gets one more double quote at each end, so that it reads back unchanged.
std::string quoteForWriting(std::string_view value);

} // namespace vycisti
