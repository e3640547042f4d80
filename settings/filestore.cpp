#include "settings/filestore.h"

#include "settings/savefile.h"
#include "settings/signaldeferral.h"

namespace fs = std::filesystem;

namespace vycisti {

namespace {

// Writes the new content to a file beside the target, which then takes the target's place.
NewFile replaceByNewFile(const fs::path& target, const FileStatus* old, std::string_view bytes) {
    fs::path name;
    NewFile outcome = NewFile::Failed;
    const std::unique_ptr<SaveFile> file = createBeside(target, old, name, outcome);
    if (!file)
        return outcome;
    // A full disk stops the write here, while the old file is whole.
    const bool written = file->writeAt(bytes, 0) && file->flush();
    if (!file->close() || !written) {
        removeNewFile(name);
        return NewFile::Failed;
    }
    outcome = putInPlace(name, target, old);
    if (outcome != NewFile::Placed)
        removeNewFile(name);
    return outcome;
}

// Space for length bytes of the open file, taken before any byte changes, so that the rewrite
// cannot stop part-way for want of space or quota.
bool reserve(SaveFile& file, std::size_t oldLength, std::size_t length) {
    if (length <= oldLength)
        return true;
    switch (file.allocate(length)) {
    case SaveFile::Allocation::Done:
        return true;
    case SaveFile::Allocation::Failed:
        return false;
    case SaveFile::Allocation::Unsupported:
        break;
    }
    // A file system without reservations: the part beyond the old end goes on first, and is
    // cut off again where it does not fit.  The old bytes are not touched by it.
    if (file.writeAt(std::string(length - oldLength, '\0'), oldLength) && file.flush())
        return true;
    file.setLength(oldLength);
    return false;
}

} // namespace

BoundedRead unreadable(std::string problem) {
    BoundedRead result;
    result.outcome = BoundedRead::Outcome::Unreadable;
    result.problem = std::move(problem);
    return result;
}

bool rewriteInPlace(SaveFile& file, std::string_view oldBytes, std::string_view bytes) {
    // Only the file as it was read: the same length and the same bytes.  Anything else was
    // changed by someone since, and is not overwritten.
    std::string now;
    if (!file.read(now, oldBytes.size()) || now != oldBytes)
        return false;
    if (!reserve(file, oldBytes.size(), bytes.size()))
        return false;
    if (file.writeAt(bytes, 0) && file.setLength(bytes.size()) && file.flush())
        return file.close();
    // An I/O error part-way: the old content goes back over the new.
    if (file.writeAt(oldBytes, 0) && file.setLength(oldBytes.size()))
        file.flush();
    return false;
}

Replaced replaceFile(const fs::path& target, const FileStatus* old, std::string_view oldBytes,
                     std::string_view bytes) {
    // From the first file created to the last byte written, a signal (on Windows a console's
    // close or logoff) must not end the program with a new file left beside the old one or the
    // file half rewritten.
    const SignalDeferral deferral;
    switch (replaceByNewFile(target, old, bytes)) {
    case NewFile::Placed:
        return Replaced::Done;
    case NewFile::NoNewFile:
        // An installed till lets its users write the file but not its folder: the file is
        // then rewritten where it is.
        if (old) {
            const std::unique_ptr<SaveFile> file = openToRewrite(target, *old);
            if (file && rewriteInPlace(*file, oldBytes, bytes))
                return Replaced::Done;
        }
        return Replaced::Refused;
    case NewFile::Failed:
        break;
    }
    return Replaced::Refused;
}

} // namespace vycisti
