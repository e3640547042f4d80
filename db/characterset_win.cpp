#include "db/characterset.h"

// Conversions by the Windows code-page functions: MinGW has no iconv.

#include <windows.h>

#include <algorithm>
#include <array>
#include <utility>

#include "text/windowstext.h"

namespace vycisti {
namespace {

// The server's names of its client character sets against the Windows code pages; all of
// them keep ASCII as it is.  The server's "latin1" is in truth Windows-1252.
constexpr std::array<std::pair<std::string_view, UINT>, 27> codePages{{
    {"latin1", 1252},  {"latin2", 28592},   {"latin5", 28599}, {"latin7", 28603}, {"greek", 28597},
    {"hebrew", 28598}, {"cp1250", 1250},    {"cp1251", 1251},  {"cp1256", 1256},  {"cp1257", 1257},
    {"cp850", 850},    {"cp852", 852},      {"cp866", 866},    {"koi8r", 20866},  {"koi8u", 21866},
    {"tis620", 874},   {"macroman", 10000}, {"ascii", 20127},  {"big5", 950},     {"gbk", 936},
    {"gb2312", 936},   {"gb18030", 54936},  {"euckr", 51949},  {"ujis", 20932},   {"eucjpms", 20932},
    {"sjis", 932},     {"cp932", 932},
}};

UINT codePage(std::string_view characterSet) {
    if (characterSet.starts_with("utf8"))
        return 0;
    const auto found = std::find_if(codePages.begin(), codePages.end(),
                                    [&](const auto& entry) { return entry.first == characterSet; });
    return found == codePages.end() || !::IsValidCodePage(found->second) ? 0 : found->second;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One piece of text, or nothing where a byte is no character of the code page.
bool decodePiece(std::string_view text, UINT cp, std::wstring& out) {
    const int length = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return false;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(length));
    ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          out.data() + at, length);
    return true;
}

} // namespace

std::string toCharacterSet(std::string_view utf8, std::string_view characterSet) {
    const UINT cp = codePage(characterSet);
    if (cp == 0 || isAscii(utf8))
        return std::string(utf8);
    const std::wstring units = wide(utf8);
    // No "best fit": a character the code page lacks becomes "?", not a look-alike.
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    const char* replacement = "?";
    int length = ::WideCharToMultiByte(cp, flags, units.data(), static_cast<int>(units.size()), nullptr, 0,
                                       replacement, nullptr);
    if (length <= 0) {
        // Code pages such as GB18030 take neither flags nor a replacement of their own.
        flags = 0;
        replacement = nullptr;
        length = ::WideCharToMultiByte(cp, flags, units.data(), static_cast<int>(units.size()), nullptr, 0,
                                       nullptr, nullptr);
    }
    if (length <= 0)
        return std::string(utf8);
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(cp, flags, units.data(), static_cast<int>(units.size()), out.data(), length,
                          replacement, nullptr);
    return out;
}

std::string fromCharacterSet(std::string_view text, std::string_view characterSet) {
    const UINT cp = codePage(characterSet);
    if (cp == 0 || isAscii(text))
        return std::string(text);
    std::wstring units;
    if (!decodePiece(text, cp, units)) {
        // Character by character, a byte that is none becoming U+FFFD.
        units.clear();
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t length =
                i + 1 < text.size() && ::IsDBCSLeadByteEx(cp, static_cast<BYTE>(text[i])) ? 2 : 1;
            if (decodePiece(text.substr(i, length), cp, units)) {
                i += length;
            } else {
                units += L'\uFFFD';
                ++i;
            }
        }
    }
    // The Windows code pages give the bytes they leave unassigned as C1 control characters;
    // those are no characters of the text.
    if (cp == 874 || (cp >= 1250 && cp <= 1258))
        std::replace_if(
            units.begin(), units.end(), [](wchar_t c) { return c >= 0x80 && c <= 0x9F; }, L'\uFFFD');
    return utf8(units);
}

} // namespace vycisti
