/*
 * Bridges wchar_t and char16_t so that the UTF-16 conversions also serve Windows strings, and
 * turns system error numbers into UTF-8 messages.
 */
#include "text/windowstext.h"

#include <windows.h>

#include "text/encoding.h"

namespace vycisti {

// wchar_t is UTF-16's unit on Windows.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring wide(std::string_view utf8) {
    const std::u16string units = utf16(utf8);
    return std::wstring(units.begin(), units.end());
}

std::string utf8(std::wstring_view utf16) {
    return vycisti::utf8(std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

std::string systemMessage(unsigned long error) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // here, hence the cast below and the LocalFree once the text is copied.
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    if (buffer)
        ::LocalFree(buffer);
    while (!text.empty() &&
           (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    // Reached when the lookup fails or trimming leaves nothing; error 5 would then read "system
    // error 5".
    if (text.empty())
        return "system error " + std::to_string(error);
    return utf8(text);
}

} // namespace vycisti
