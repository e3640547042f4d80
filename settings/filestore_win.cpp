#include "settings/filestore.h"

#include <windows.h>

#include <cstdint>
#include <random>
#include <string>

#include "settings/savefile.h"
#include "text/windowstext.h"

namespace fs = std::filesystem;

namespace vycisti {

namespace {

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

// A file of the save, over its handle.
class WindowsFile : public SaveFile {
public:
    explicit WindowsFile(HANDLE handle) : m_handle(handle) {}
    WindowsFile(const WindowsFile&) = delete;
    WindowsFile& operator=(const WindowsFile&) = delete;
    ~WindowsFile() override { close(); }

    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }

    bool read(std::string& bytes, std::size_t limit) override {
        bytes.clear();
        LARGE_INTEGER start{};
        if (!::SetFilePointerEx(m_handle, start, nullptr, FILE_BEGIN))
            return false;
        char buffer[16384];
        while (bytes.size() <= limit) {
            DWORD got = 0;
            const auto want = static_cast<DWORD>(std::min(sizeof buffer, limit + 1 - bytes.size()));
            if (!::ReadFile(m_handle, buffer, want, &got, nullptr))
                return false;
            if (got == 0)
                break;
            bytes.append(buffer, got);
        }
        return true;
    }
    bool writeAt(std::string_view bytes, std::size_t offset) override {
        return vycisti::writeAt(m_handle, bytes, offset);
    }
    Allocation allocate(std::size_t length) override {
        FILE_ALLOCATION_INFO allocation{};
        allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(length);
        if (::SetFileInformationByHandle(m_handle, FileAllocationInfo, &allocation, sizeof allocation))
            return Allocation::Done;
        const DWORD error = ::GetLastError();
        return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
                       error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED
                   ? Allocation::Unsupported
                   : Allocation::Failed;
    }
    bool setLength(std::size_t length) override { return vycisti::setLength(m_handle, length); }
    bool flush() override { return ::FlushFileBuffers(m_handle); }
    bool close() override {
        const bool ok = !valid() || ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_handle;
};

} // namespace

BoundedRead readBounded(const fs::path& file) {
    BoundedRead result;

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
    WindowsFile handle(::CreateFileW(file.c_str(), GENERIC_READ,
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
    if (!handle.read(result.bytes, maxSettingsFileSize))
        return unreadable(systemMessage(::GetLastError()));
    if (result.bytes.size() > maxSettingsFileSize)
        return unreadable("it is larger than 1 MiB");
    result.status.readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    result.outcome = BoundedRead::Outcome::Read;
    return result;
}

bool mayWriteFile(const fs::path& file) {
    // Opened for writing and closed again: the file's access rights decide, nothing changes.
    WindowsFile handle(::CreateFileW(file.c_str(), GENERIC_WRITE,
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

std::unique_ptr<SaveFile> createBeside(const fs::path& target, const FileStatus* old, fs::path& name,
                                       NewFile& outcome) {
    const HANDLE handle = createTemporary(target, name);
    if (handle == INVALID_HANDLE_VALUE) {
        outcome = folderRefused(::GetLastError()) ? NewFile::NoNewFile : NewFile::Failed;
        return nullptr;
    }
    auto file = std::make_unique<WindowsFile>(handle);
    // The old file must be free to be replaced: another program holding it open without
    // sharing its deletion would make the replacement fail half-way, with a file of the
    // system's own left beside it.
    if (old && !WindowsFile(::CreateFileW(target.c_str(), DELETE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
                    .valid()) {
        outcome = NewFile::Failed;
        file->close();
        removeNewFile(name);
        return nullptr;
    }
    return file;
}

NewFile putInPlace(const fs::path& name, const fs::path& target, const FileStatus* old) {
    if (old) {
        // The old file's access rights and attributes go over to the new one.  Wine's
        // ReplaceFileW keeps the new file's own attributes instead (hidden, while it was written
        // beside), so the new file takes the old one's first.
        if (const DWORD attributes = ::GetFileAttributesW(target.c_str());
            attributes != INVALID_FILE_ATTRIBUTES)
            ::SetFileAttributesW(name.c_str(), attributes);
        return ::ReplaceFileW(target.c_str(), name.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                              nullptr)
                   ? NewFile::Placed
                   : NewFile::Failed;
    }
    // A new file: nothing to replace, and nothing that appeared meanwhile is overwritten.
    if (!::MoveFileExW(name.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
        return NewFile::Failed;
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    return NewFile::Placed;
}

void removeNewFile(const fs::path& name) {
    ::DeleteFileW(name.c_str());
}

std::unique_ptr<SaveFile> openToRewrite(const fs::path& target, const FileStatus&) {
    // Nobody else writes to it meanwhile.
    auto file = std::make_unique<WindowsFile>(::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                            FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file->valid() || ::GetFileType(file->get()) != FILE_TYPE_DISK)
        return nullptr;
    return file;
}

} // namespace vycisti
