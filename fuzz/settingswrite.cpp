// A save into any bytes: afterwards each written key reads back as written, and every line
// the save did not touch is the same, byte for byte; the encoding, its mark and whatever
// follows the last line stay too.
//
// The input's first bytes choose the writes (sections and keys from a few names, in any
// letter case; values of printable characters), the rest is the file as it was.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzzfile.h"
#include "settings/fileencoding.h"
#include "settings/formstorage.h"
#include "settings/profilefile.h"

namespace {

using namespace vycisti;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = lower(c);
    return out;
}

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

struct Write {
    std::string section;
    std::string key;
    std::string value;
};

// A value that the file can hold as it is: printable ASCII and two Czech letters that every
// encoding of the file has, no blanks at either end.
std::string valueFrom(FuzzedDataProvider& input) {
    static const std::string_view alphabet[] = {"č", "Ú", " ", "\"", "'", "=", ";", "[", "]"};
    std::string value;
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, 24);
    for (std::size_t i = 0; i < length; ++i) {
        const auto pick = input.ConsumeIntegralInRange<int>(0, 100);
        if (pick < 9)
            value += alphabet[pick];
        else
            value += static_cast<char>(0x21 + pick % 94);
    }
    return std::string(trimmed(value));
}

std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The name a line gives as key: the text before "=" without blanks, in lower case.
std::string keyOf(std::string_view line) {
    return lowered(trimmed(line.substr(0, line.find('='))));
}

// A line the save may have added: a blank one, a written section's header, a written key.
bool mayBeAdded(std::string_view line, const std::vector<Write>& writes) {
    const std::string_view text = trimmed(line);
    if (text.empty())
        return true;
    for (const Write& write : writes)
        if (text == "[" + write.section + "]" || keyOf(line) == lowered(write.key))
            return true;
    return false;
}

bool mayBeReplaced(std::string_view oldLine, std::string_view newLine, const std::vector<Write>& writes) {
    for (const Write& write : writes)
        if (keyOf(oldLine) == lowered(write.key) && keyOf(newLine) == lowered(write.key))
            return true;
    return false;
}

// Text for a failure message, with every byte outside printable ASCII as \xNN.
std::string escaped(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

void checkUntouchedLines(std::string_view before, std::string_view after, const std::vector<Write>& writes) {
    const std::vector<std::string> oldLines = linesOf(before);
    const std::vector<std::string> newLines = linesOf(after);
    const bool lastUnterminated = !before.empty() && before.back() != '\n';
    std::size_t j = 0;
    for (std::size_t i = 0; i < oldLines.size(); ++i) {
        const auto same = [&](std::string_view newLine) {
            // The last line may have gained its line break; "\r" is the first half of it.
            if (newLine == oldLines[i])
                return true;
            return lastUnterminated && i + 1 == oldLines.size() && newLine.ends_with('\r') &&
                   newLine.substr(0, newLine.size() - 1) == oldLines[i];
        };
        while (j < newLines.size() && !same(newLines[j]) &&
               !mayBeReplaced(oldLines[i], newLines[j], writes) && mayBeAdded(newLines[j], writes))
            ++j;
        if (j == newLines.size())
            fuzz::fail("line " + std::to_string(i + 1) + " is gone: " + escaped(oldLines[i]) +
                       "\nbefore: " + escaped(before) + "\nafter:  " + escaped(after));
        if (!same(newLines[j]) && !mayBeReplaced(oldLines[i], newLines[j], writes))
            fuzz::fail("line " + std::to_string(i + 1) + " changed: " + escaped(oldLines[i]) + " -> " +
                       escaped(newLines[j]) + "\nbefore: " + escaped(before) + "\nafter:  " + escaped(after));
        ++j;
    }
    for (; j < newLines.size(); ++j)
        if (!mayBeAdded(newLines[j], writes))
            fuzz::fail("a line that nothing wrote: " + escaped(newLines[j]) + "\nbefore: " + escaped(before) +
                       "\nafter:  " + escaped(after));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    static const char* const sections[] = {"TForm1", "tform1", "MySql", "Other"};
    static const char* const keys[] = {"Edit1_Text", "edit1_text", "Visible", "IP", "A", "a"};
    std::vector<Write> writes;
    const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(1, 4);
    for (std::size_t i = 0; i < count; ++i) {
        Write write;
        write.section = sections[input.ConsumeIntegralInRange<std::size_t>(0, 3)];
        write.key = keys[input.ConsumeIntegralInRange<std::size_t>(0, 5)];
        write.value = valueFrom(input);
        writes.push_back(write);
    }
    const std::string before = input.ConsumeRemainingBytesAsString();
    fuzz::writeSettingsFile(before);

    // One save pass per section, as the form storage makes them.
    for (const Write& write : writes) {
        FormStorage storage(fuzz::settingsFile(), write.section);
        storage.WriteValues({{write.key, write.value}});
    }

    // The last value written to a key is the one read.
    for (std::size_t i = 0; i < writes.size(); ++i) {
        bool overwritten = false;
        for (std::size_t k = i + 1; k < writes.size(); ++k)
            overwritten |= lowered(writes[k].section) == lowered(writes[i].section) &&
                           lowered(writes[k].key) == lowered(writes[i].key);
        if (overwritten)
            continue;
        const std::string read =
            FormStorage(fuzz::settingsFile(), writes[i].section).ReadString(writes[i].key, "?");
        if (read != writes[i].value)
            fuzz::fail("[" + writes[i].section + "] " + writes[i].key + " reads back as \"" + read +
                       "\", written \"" + writes[i].value + "\"");
    }

    const std::string after = fuzz::readSettingsFile();
    const FileText oldFile = decodeFile(before);
    const FileText newFile = decodeFile(after);
    if (before.empty())
        return 0;
    if (newFile.encoding != oldFile.encoding && oldFile.encoding != FileEncoding::Windows1250)
        fuzz::fail("the encoding changed\nbefore: " + escaped(before) + "\nafter:  " + escaped(after));
    if (newFile.mark != oldFile.mark || newFile.trailing != oldFile.trailing)
        fuzz::fail("the byte-order mark or the last odd byte changed\nbefore: " + escaped(before) +
                   "\nafter:  " + escaped(after));
    checkUntouchedLines(oldFile.text, newFile.text, writes);
    return 0;
}
