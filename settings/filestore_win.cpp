#include "settings/filestore.h"

#include <windows.h>

#include <cstdint>
#include <random>
#include <string>

#include "settings/signaldeferral.h"
#include "text/windowstext.h"

namespace fs = std::filesystem;

namespace vycisti {

namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }

    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    bool close() {
        const bool ok = !valid() || ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_handle;
};

bool missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
}

bool writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// A new file beside the target, under a name that nothing else uses.
HANDLE createTemporary(const fs::path& target, fs::path& name) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = target.parent_path() /
               (L"." + target.filename().wstring() + L"." + std::to_wstring(random() % 1000000) + L".tmp");
        const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
            return handle;
    }
    return INVALID_HANDLE_VALUE;
}

// The folder itself refuses a new file (its access rights, or a medium that is read-only
// there), as opposed to a name in use or a full disk.
bool folderRefused(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

bool setLength(HANDLE file, std::size_t length) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(length);
    return ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}

bool writeAt(HANDLE file, std::string_view bytes, std::size_t offset) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && writeAll(file, bytes);
}

// Space for length bytes of the open file, taken before any byte changes, so that the rewrite
// cannot stop part-way for want of space or quota.
bool reserve(HANDLE file, std::size_t oldLength, std::size_t length) {
    if (length <= oldLength)
        return true;
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(length);
    if (::SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation))
        return true;
    const DWORD error = ::GetLastError();
    if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION &&
        error != ERROR_CALL_NOT_IMPLEMENTED)
        return false;
    // A file system without reservations: the part beyond the old end goes on first, and is
    // cut off again where it does not fit.  The old bytes are not touched by it.
    if (writeAt(file, std::string(length - oldLength, '\0'), oldLength) && ::FlushFileBuffers(file))
        return true;
    setLength(file, oldLength);
    return false;
}

// Overwrites the file where it is: used where its folder cannot take a new file.
bool rewriteInPlace(const fs::path& target, std::string_view oldBytes, std::string_view bytes) {
    // Nobody else writes to it meanwhile.
    FileHandle handle(::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid() || ::GetFileType(handle.get()) != FILE_TYPE_DISK)
        return false;
    // Only the file as it was read: the same length and the same bytes.  Anything else was
    // changed by someone since, and is not overwritten.
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle.get(), &size) || static_cast<std::uint64_t>(size.QuadPart) != oldBytes.size())
        return false;
    std::string now(oldBytes.size(), '\0');
    std::size_t got = 0;
    while (got < now.size()) {
        DWORD chunk = 0;
        if (!::ReadFile(handle.get(), now.data() + got, static_cast<DWORD>(now.size() - got), &chunk,
                        nullptr) ||
            chunk == 0)
            return false;
        got += chunk;
    }
    if (now != oldBytes)
        return false;
    if (!reserve(handle.get(), oldBytes.size(), bytes.size()))
        return false;
    if (writeAt(handle.get(), bytes, 0) && setLength(handle.get(), bytes.size()) &&
        ::FlushFileBuffers(handle.get()))
        return handle.close();
    // An I/O error part-way: the old content goes back over the new.
    if (writeAt(handle.get(), oldBytes, 0) && setLength(handle.get(), oldBytes.size()))
        ::FlushFileBuffers(handle.get());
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

    // Looked at before it is opened: a device or a pipe is not a settings file.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = ::GetLastError();
        if (missing(error))
            return result;
        return unreadable(systemMessage(error));
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return unreadable("it is not a regular file");
    if ((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow) > maxSettingsFileSize)
        return unreadable("it is larger than 1 MiB");

    // Others may go on reading and writing it, and may replace it, as with the system's own
    // profile functions.
    FileHandle handle(::CreateFileW(file.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        const DWORD error = ::GetLastError();
        if (missing(error))
            return result;
        return unreadable(systemMessage(error));
    }
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK)
        return unreadable("it is not a regular file");
    char buffer[16384];
    while (result.bytes.size() <= maxSettingsFileSize) {
        DWORD got = 0;
        if (!::ReadFile(handle.get(), buffer, sizeof buffer, &got, nullptr))
            return unreadable(systemMessage(::GetLastError()));
        if (got == 0)
            break;
        result.bytes.append(buffer, got);
    }
    if (result.bytes.size() > maxSettingsFileSize)
        return unreadable("it is larger than 1 MiB");
    // The bits the rest of the program looks at: a regular file, read-only or not.
    result.status.st_mode = S_IFREG | 0444 | ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0 : 0222);
    result.status.st_size = static_cast<decltype(result.status.st_size)>(result.bytes.size());
    result.outcome = BoundedRead::Outcome::Read;
    return result;
}

bool mayWriteFile(const fs::path& file) {
    // Opened for writing and closed again: the file's access rights decide, nothing changes.
    FileHandle handle(::CreateFileW(file.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return handle.valid();
}

bool mayCreateFileIn(const fs::path& folder) {
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

fs::path resolveLinks(const fs::path& path) {
    std::error_code ec;
    fs::path current = fs::absolute(path, ec);
    if (ec)
        return path;
    fs::path resolved = fs::weakly_canonical(current, ec);
    return ec ? current : resolved;
}

Replaced replaceFile(const fs::path& target, const struct stat* old, std::string_view oldBytes,
                     std::string_view bytes) {
    // From the first file created to the last byte written, a console's close or logoff must
    // not end the program with a temporary file left behind or the file half rewritten.
    const SignalDeferral deferral;
    fs::path temporary;
    FileHandle handle(createTemporary(target, temporary));
    if (!handle.valid()) {
        // An installed till lets its users write the file but not its folder: the file is
        // then rewritten where it is.
        if (old && folderRefused(::GetLastError()) && rewriteInPlace(target, oldBytes, bytes))
            return Replaced::Done;
        return Replaced::Refused;
    }
    const auto discard = [&] {
        handle.close();
        ::DeleteFileW(temporary.c_str());
        return Replaced::Refused;
    };
    // The old file must be free to be replaced: another program holding it open without
    // sharing its deletion would make the replacement fail half-way, with a file of the
    // system's own left beside it.
    if (old && !FileHandle(::CreateFileW(target.c_str(), DELETE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
                    .valid())
        return discard();
    // A full disk stops the write here, while the old file is whole.
    const bool written = writeAll(handle.get(), bytes) && ::FlushFileBuffers(handle.get());
    if (!handle.close() || !written)
        return discard();
    bool replaced;
    if (old) {
        // The old file's access rights and attributes go over to the new one.
        replaced = ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                  nullptr, nullptr);
    } else {
        // A new file: nothing to replace, and nothing that appeared meanwhile is overwritten.
        replaced = ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
        if (replaced)
            ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    if (!replaced)
        return discard();
    return Replaced::Done;
}

} // namespace vycisti
