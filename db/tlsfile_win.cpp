#include "db/tls.h"

#include <windows.h>

#include <stdexcept>

#include "text/windowstext.h"

namespace vycisti {

namespace {

// The text in the system's code page, or nothing where a character has no place in it.
std::optional<std::string> inCodePage(const std::wstring& text) {
    if (text.empty())
        return std::string();
    BOOL lost = FALSE;
    const int size = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0, nullptr, &lost);
    if (size <= 0 || lost)
        return std::nullopt;
    std::string result(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                          result.data(), size, nullptr, &lost);
    return lost ? std::nullopt : std::optional(result);
}

} // namespace

// The library opens the file with the code-page form of CreateFile.  A name that the code page
// cannot hold is given by its short form, where the volume keeps short names.
std::string caFileArgument(const std::filesystem::path& file) {
    const std::wstring& path = file.native();
    if (auto text = inCodePage(path))
        return *text;
    const DWORD length = ::GetShortPathNameW(path.c_str(), nullptr, 0);
    if (length > 0) {
        std::wstring shortPath(length, L'\0');
        shortPath.resize(::GetShortPathNameW(path.c_str(), shortPath.data(), length));
        if (auto text = inCodePage(shortPath))
            return *text;
    }
    throw std::runtime_error("The CA file " + utf8(path) +
                             " cannot be handed to the client library: its name has characters outside the "
                             "system's code page; move it to a folder with a plain name, or rename it");
}

} // namespace vycisti
