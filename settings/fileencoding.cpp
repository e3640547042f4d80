/*
 * Splits a settings file's bytes into encoding, mark, text and trailing byte, and joins them again
 * without loss. decodeFile turns UTF-16 units into UTF-8, so that INI syntax can be searched as
 * ASCII, and leaves other bytes as they are. encodeFile reverses this from the encoding and mark
 * kept in FileText, so these must stay with the text while it is edited. textToUtf8 and utf8ToText
 * convert pieces of that text and need the encoding decodeFile found.
 */
#include "settings/fileencoding.h"

#include <cstdint>

#include "text/encoding.h"

namespace vycisti {

namespace {

constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16LeMark = "\xFF\xFE";
constexpr std::string_view utf16BeMark = "\xFE\xFF";

bool isUtf16(FileEncoding encoding) {
    return encoding == FileEncoding::Utf16Le || encoding == FileEncoding::Utf16Be;
}

std::string fromUtf16(std::string_view units, bool bigEndian) {
    const auto unitAt = [&](std::size_t i) {
        const auto first = static_cast<unsigned char>(units[i]);
        const auto second = static_cast<unsigned char>(units[i + 1]);
        return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    };
    std::string out;
    out.reserve(units.size());
    // Expects an even length: a last single byte would be dropped here, so decodeFile sets it
    // aside first.
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
        const char16_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < units.size()) {
            const char16_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For the units D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the
                // extra step then passes over the low half.
                appendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        appendUtf8(out, unit);
    }
    return out;
}

// The text back as UTF-16: every sequence decodeFile produces, and anything else (which only
// well-formed UTF-8 is, as inserted values are made well-formed first) comes out one code point
// at a time; a stray byte becomes "?".
std::string toUtf16(std::string_view text, bool bigEndian) {
    std::string out;
    out.reserve(text.size() * 2);
    const auto appendUnit = [&](char16_t unit) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Length 0 marks a byte that cannot start a sequence, such as a continuation byte 0x80 to
        // 0xBF; `whole` is then false and cp goes unused.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        char32_t cp = length == 1   ? lead
                      : length == 2 ? lead & 0x1F
                      : length == 3 ? lead & 0x0F
                                    : lead & 0x07;
        bool whole = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            whole = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Only one byte is passed over, so reading resumes right after the bad lead: C4 41 becomes
        // "?" and then "A".
        if (!whole || cp > 0x10FFFF) {
            appendUnit(u'?');
            ++i;
            continue;
        }
        // 0x1F600 less 0x10000 is 0xF600, which gives D800 + 0x3D and DC00 + 0x200. A lone
        // surrogate lies below 0x10000, so the other branch writes it back as the single unit it
        // was.
        if (cp >= 0x10000) {
            appendUnit(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            appendUnit(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            appendUnit(static_cast<char16_t>(cp));
        }
        i += length;
    }
    return out;
}

} // namespace

FileText decodeFile(std::string_view bytes) {
    FileText file;
    if (bytes.starts_with(utf16LeMark) || bytes.starts_with(utf16BeMark)) {
        const bool bigEndian = bytes.starts_with(utf16BeMark);
        file.encoding = bigEndian ? FileEncoding::Utf16Be : FileEncoding::Utf16Le;
        file.mark = bytes.substr(0, 2);
        bytes.remove_prefix(2);
        if (bytes.size() % 2 != 0) {
            file.trailing = bytes.substr(bytes.size() - 1);
            bytes.remove_suffix(1);
        }
        file.text = fromUtf16(bytes, bigEndian);
        return file;
    }
    if (bytes.starts_with(utf8Mark)) {
        file.mark = utf8Mark;
        bytes.remove_prefix(utf8Mark.size());
    }
    // Tested after the mark is removed, so a file with a UTF-8 mark but malformed bytes counts as
    // Windows-1250 and still keeps its mark. Plain ASCII counts as UTF-8.
    file.encoding = isValidUtf8(bytes) ? FileEncoding::Utf8 : FileEncoding::Windows1250;
    file.text = bytes;
    return file;
}

std::string encodeFile(const FileText& file) {
    if (isUtf16(file.encoding))
        return file.mark + toUtf16(file.text, file.encoding == FileEncoding::Utf16Be) + file.trailing;
    return file.mark + file.text + file.trailing;
}

std::string textToUtf8(std::string_view text, FileEncoding encoding) {
    switch (encoding) {
    case FileEncoding::Windows1250:
        return decodeWindows1250(text);
    case FileEncoding::Utf8:
        return std::string(text);
    case FileEncoding::Utf16Le:
    case FileEncoding::Utf16Be:
        // A lone surrogate is no character.
        return sanitizeUtf8(text);
    }
    return std::string(text);
}

std::string utf8ToText(std::string_view utf8, FileEncoding encoding) {
    return encoding == FileEncoding::Windows1250 ? encodeWindows1250(utf8) : sanitizeUtf8(utf8);
}

} // namespace vycisti
