#include "settings/profilefile.h"

#include <windows.h>

#include <string>

namespace fs = std::filesystem;

namespace vycisti {

// The module's own path as Windows reports it, whatever characters its folders hold.
fs::path executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return fs::path(buffer);
        }
        // Cut to the buffer: a longer path (up to 32767 characters) needs a larger one.
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace vycisti
