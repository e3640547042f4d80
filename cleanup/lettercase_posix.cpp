#include "cleanup/lettercase.h"

#include <cctype>

#include <locale.h>
#include <wctype.h>

namespace vycisti {

namespace {

// The C library's Unicode case tables, whatever locale the program runs in: "C.UTF-8" maps
// every script, where the user's locale may be plain "C" or "POSIX".
locale_t unicodeLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

} // namespace

char32_t lowerCodePoint(char32_t cp) {
    if (const locale_t locale = unicodeLocale())
        return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
    return cp < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(cp))) : cp;
}

bool isLetter(char32_t cp) {
    if (const locale_t locale = unicodeLocale())
        return iswalpha_l(static_cast<wint_t>(cp), locale) != 0;
    return cp < 0x80 && std::isalpha(static_cast<int>(cp));
}

} // namespace vycisti
