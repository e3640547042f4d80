#pragma once

// The program's text is UTF-8.  These are its conversions to and from the other encodings it
// meets (Windows-1250 in hand-written settings files, UTF-16 in the Windows API) and the one
// rule for input that is not well-formed: each byte of UTF-8 (or unit of UTF-16) that is not
// part of a well-formed character becomes "?", as a character the target cannot hold does.

#include <string>
#include <string_view>

namespace vycisti {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// Windows-1250 text as UTF-8.  The five bytes the code page leaves unassigned become the C1
// control characters of the same number, so that nothing read is lost on the way back.
std::string decodeWindows1250(std::string_view bytes);

// UTF-8 text as Windows-1250; a character the code page cannot hold, and a byte that is not
// part of a well-formed UTF-8 sequence, becomes "?".
std::string encodeWindows1250(std::string_view utf8);

// UTF-8 text with every byte that is not part of a well-formed sequence replaced by "?".
std::string sanitizeUtf8(std::string_view utf8);

// The text with every character of code 32 or below (blanks, line breaks and the other control
// characters) removed at both ends.  Bytes of UTF-8 sequences are all above 0x7F, so a byte
// test is a character test.
std::string_view trimControl(std::string_view text);

// UTF-8 as UTF-16, and back.
std::u16string utf16(std::string_view utf8);
std::string utf8(std::u16string_view utf16);

// The code point appended to the text in UTF-8.
void appendUtf8(std::string& out, char32_t cp);

// The first count characters (code points) of well-formed UTF-8 text.
std::string_view leadingCharacters(std::string_view utf8, std::size_t count);

} // namespace vycisti
