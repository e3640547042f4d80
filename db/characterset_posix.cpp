#include "db/characterset.h"

// Conversions by iconv.

#include <algorithm>
#include <array>
#include <cerrno>
#include <iconv.h>
#include <utility>

namespace vycisti {
namespace {

// The server's names of its client character sets against the names iconv knows them by; all
// of them keep ASCII as it is.  The server's "latin1" is in truth Windows-1252.
constexpr std::array<std::pair<std::string_view, const char*>, 28> iconvNames{{
    {"latin1", "CP1252"},    {"latin2", "ISO-8859-2"},  {"latin5", "ISO-8859-9"}, {"latin7", "ISO-8859-13"},
    {"greek", "ISO-8859-7"}, {"hebrew", "ISO-8859-8"},  {"cp1250", "CP1250"},     {"cp1251", "CP1251"},
    {"cp1256", "CP1256"},    {"cp1257", "CP1257"},      {"cp850", "CP850"},       {"cp852", "CP852"},
    {"cp866", "CP866"},      {"koi8r", "KOI8-R"},       {"koi8u", "KOI8-U"},      {"armscii8", "ARMSCII-8"},
    {"tis620", "TIS-620"},   {"macroman", "MACINTOSH"}, {"ascii", "ASCII"},       {"big5", "BIG5"},
    {"gbk", "GBK"},          {"gb2312", "GB2312"},      {"gb18030", "GB18030"},   {"euckr", "EUC-KR"},
    {"ujis", "EUC-JP"},      {"eucjpms", "EUC-JP-MS"},  {"sjis", "SHIFT_JIS"},    {"cp932", "CP932"},
}};

const char* iconvName(std::string_view characterSet) {
    if (characterSet.starts_with("utf8"))
        return nullptr;
    const auto found = std::find_if(iconvNames.begin(), iconvNames.end(),
                                    [&](const auto& entry) { return entry.first == characterSet; });
    return found == iconvNames.end() ? nullptr : found->second;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Converts the whole text; a character the target cannot hold, or a byte that is no character
// of the source, becomes the replacement given and the conversion goes on.
std::string convert(std::string_view text, const char* from, const char* to, std::string_view replacement) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(text);

    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    size_t used = 0;
    while (inLeft > 0) {
        char* dst = out.data() + used;
        size_t outLeft = out.size() - used;
        const size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
        used = out.size() - outLeft;
        if (rc != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else {
            // EILSEQ or EINVAL: skip the offending input, a whole UTF-8 sequence where it is one.
            size_t skip = 1;
            if (std::string_view(from) == "UTF-8")
                while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80)
                    ++skip;
            in += skip;
            inLeft -= skip;
            if (out.size() - used < replacement.size() + 16)
                out.resize(out.size() * 2);
            out.replace(used, replacement.size(), replacement);
            used += replacement.size();
        }
    }
    iconv_close(cd);
    out.resize(used);
    return out;
}

} // namespace

std::string toCharacterSet(std::string_view utf8, std::string_view characterSet) {
    const char* name = iconvName(characterSet);
    if (name == nullptr || isAscii(utf8))
        return std::string(utf8);
    return convert(utf8, "UTF-8", name, "?");
}

std::string fromCharacterSet(std::string_view text, std::string_view characterSet) {
    const char* name = iconvName(characterSet);
    if (name == nullptr || isAscii(text))
        return std::string(text);
    return convert(text, name, "UTF-8", "\xEF\xBF\xBD");
}

} // namespace vycisti
