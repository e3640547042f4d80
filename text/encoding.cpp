/*
 * Converts text between UTF-8, Windows-1250 and UTF-16, and cuts or trims it by byte tests.
 * Everything that must decode UTF-8 loops over nextCodePoint, sharing no state but the index it
 * advances; appendUtf8 is the matching encoder for the two functions that turn another encoding
 * into UTF-8. Malformed input does not stop a conversion: one mark goes out and reading resumes at
 * the next byte or unit.
 */
#include "text/encoding.h"

#include <array>
#include <cstdint>

namespace vycisti {

namespace {

// Unicode for the bytes 0x80 to 0xFF of Windows-1250.
// clang-format off
constexpr std::array<char16_t, 128> windows1250High = {
    // 0x80
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    // 0x90
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    // 0xA0
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    // 0xB0
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    // 0xC0
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    // 0xD0
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    // 0xE0
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    // 0xF0
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};
// clang-format on

constexpr char32_t invalid = 0xFFFFFFFF;

// What stands for each byte of UTF-8, or unit of UTF-16, that is not part of a well-formed
// character, and for a character that the target cannot hold: the one rule of every
// conversion here.
constexpr char mark = '?';

// The code point starting at bytes[i], advancing i past it; invalid (and i past one byte) for
// a malformed sequence.
char32_t nextCodePoint(std::string_view bytes, std::size_t& i) {
    // Needs i below bytes.size(). The index moves before any check, so the callers' loops advance
    // even on malformed input.
    const auto lead = static_cast<unsigned char>(bytes[i++]);
    if (lead < 0x80)
        return lead;

    std::size_t length;
    char32_t cp;
    char32_t minimum;
    // length counts the continuation bytes only. 0xC0 and 0xC1 could start nothing but overlong
    // forms, so the range begins at 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return invalid;
    }
    // A sequence cut off by the end of the text costs only its lead here; the bytes left are then
    // read one by one.
    if (bytes.size() - i < length)
        return invalid;
    for (std::size_t k = 0; k < length; ++k) {
        const auto c = static_cast<unsigned char>(bytes[i + k]);
        if ((c & 0xC0) != 0x80)
            return invalid;
        cp = (cp << 6) | (c & 0x3F);
    }
    // The lead alone does not rule these out: E0 80 80 decodes to 0, below its minimum of 0x800,
    // and F4 90 80 80 to 0x110000.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return invalid;
    // Continuation bytes are consumed only on success. For E2 82 41 the index stays on 82, so a
    // conversion gives two marks and then "A".
    i += length;
    return cp;
}

char toWindows1250(char32_t cp) {
    if (cp < 0x80)
        return static_cast<char>(cp);
    // The table is searched backwards from value to byte: U+0160 stands at index 10, which gives
    // 0x8A.
    for (std::size_t k = 0; k < windows1250High.size(); ++k)
        if (windows1250High[k] == cp)
            return static_cast<char>(0x80 + k);
    return mark;
}

} // namespace

// The caller must pass a code point up to 0x10FFFF that is not a surrogate, as nothing is checked
// here. U+20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();)
        if (nextCodePoint(bytes, i) == invalid)
            return false;
    return true;
}

std::string decodeWindows1250(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) {
        // Where char is signed, a high byte would be negative and index outside the table without
        // this cast.
        const auto b = static_cast<unsigned char>(c);
        appendUtf8(out, b < 0x80 ? char32_t{b} : char32_t{windows1250High[b - 0x80]});
    }
    return out;
}

std::string encodeWindows1250(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, i);
        out += cp == invalid ? mark : toWindows1250(cp);
    }
    return out;
}

std::string sanitizeUtf8(std::string_view utf8) {
    if (isValidUtf8(utf8))
        return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        // Kept because nextCodePoint moves i; a well-formed sequence is then copied as it stands,
        // without encoding it again.
        const std::size_t start = i;
        if (nextCodePoint(utf8, i) == invalid)
            out += mark;
        else
            out.append(utf8.substr(start, i - start));
    }
    return out;
}

std::u16string utf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, since no sequence yields more units than it has bytes: four bytes make
    // two units.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = nextCodePoint(utf8, i);
        if (cp == invalid) {
            out += char16_t{mark};
        } else if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper ten bits give D83D and its lower ten DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        if (unit < 0xD800 || unit > 0xDFFF) {
            appendUtf8(out, unit);
        } else if (unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
                   utf16[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            // The low half was used up with the high one; read again, it would add a mark.
            ++i;
        } else {
            out += mark;
        }
    }
    return out;
}

// The result is a view into the argument's bytes. The loop stops at the start of the character
// after the last one wanted, so no sequence is split; a text with fewer characters comes back
// whole.
std::string_view leadingCharacters(std::string_view utf8, std::size_t count) {
    std::size_t i = 0;
    for (; i < utf8.size(); ++i) {
        // Every byte that does not continue a sequence starts a character.
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && count-- == 0)
            break;
    }
    return utf8.substr(0, i);
}

std::string_view trimControl(std::string_view text) {
    // Compared as a signed char, bytes above 0x7F would count as control characters and be cut
    // off.
    const auto control = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && control(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && control(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace vycisti
