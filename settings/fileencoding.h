#pragma once

#include <string>
#include <string_view>

namespace vycisti {

// How a settings file's text is stored.
enum class FileEncoding {
    Utf8,        // with or without a byte-order mark
    Windows1250, // any file that is not valid UTF-8
    Utf16Le,     // starts with the byte-order mark FF FE
    Utf16Be,     // starts with the byte-order mark FE FF
};

// A file's content split into what the INI syntax is read from and what is kept aside.  The
// text holds every character of the file, so that encodeFile(decodeFile(bytes)) gives back
// the very bytes:
// - UTF-8 and Windows-1250: the bytes after a UTF-8 byte-order mark, as they are;
// - UTF-16: the code units as UTF-8, a surrogate without its partner encoded on its own as
//   three bytes (as CESU-8 would), so that even a broken file comes back unchanged.
// The characters that carry the INI structure ("[", "]", "=", ";", the line breaks) are ASCII
// in the text whatever the encoding.
struct FileText {
    FileEncoding encoding = FileEncoding::Utf8;
    std::string mark; // the byte-order mark, or nothing
    std::string text;
    std::string trailing; // the odd last byte of a UTF-16 file, kept as the file's last byte
};

FileText decodeFile(std::string_view bytes);
std::string encodeFile(const FileText& file);

// A part of the text as well-formed UTF-8.
std::string textToUtf8(std::string_view text, FileEncoding encoding);

// UTF-8 as a part of the text: a character Windows-1250 cannot hold, and a byte that is not
// well-formed UTF-8, becomes "?".
std::string utf8ToText(std::string_view utf8, FileEncoding encoding);

} // namespace vycisti
