#include "cleanup/lettercase.h"

#include <windows.h>

namespace vycisti {

namespace {

// The code point as UTF-16: one unit, or a surrogate pair.
int toUtf16(char32_t cp, wchar_t (&units)[2]) {
    if (cp < 0x10000) {
        units[0] = static_cast<wchar_t>(cp);
        return 1;
    }
    cp -= 0x10000;
    units[0] = static_cast<wchar_t>(0xD800 + (cp >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    return 2;
}

} // namespace

char32_t lowerCodePoint(char32_t cp) {
    wchar_t units[2] = {};
    const int length = toUtf16(cp, units);
    wchar_t lower[2] = {};
    // The invariant locale: the same mapping on every till, whatever its language.
    const int got =
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, units, length, lower, 2, nullptr, nullptr, 0);
    if (got == 1)
        return lower[0];
    if (got == 2 && lower[0] >= 0xD800 && lower[0] < 0xDC00)
        return 0x10000 + ((static_cast<char32_t>(lower[0]) - 0xD800) << 10) + (lower[1] - 0xDC00);
    return cp;
}

bool isLetter(char32_t cp) {
    wchar_t units[2] = {};
    const int length = toUtf16(cp, units);
    WORD types[2] = {};
    return ::GetStringTypeW(CT_CTYPE1, units, length, types) && (types[0] & C1_ALPHA);
}

} // namespace vycisti
