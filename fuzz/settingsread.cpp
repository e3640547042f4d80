// Any bytes as the settings file: every key the program reads gives its value or its default,
// as well-formed UTF-8 of at most 2047 characters, without a crash.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzzfile.h"
#include "settings/fileencoding.h"
#include "settings/formstorage.h"
#include "settings/profilefile.h"
#include "text/encoding.h"

namespace {

using namespace vycisti;

void checkText(const std::string& value) {
    if (!isValidUtf8(value))
        fuzz::fail("a value read is not well-formed UTF-8");
    if (leadingCharacters(value, 2047).size() != value.size())
        fuzz::fail("a value read is longer than 2047 characters");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Whatever the encoding, the file's text must come back byte for byte.
    if (encodeFile(decodeFile(bytes)) != bytes)
        fuzz::fail("decoding and encoding the file changes it");

    fuzz::writeSettingsFile(bytes);
    FormStorage storage(fuzz::settingsFile());
    storage.setIniSection("MySql");
    for (const char* key : {"IP", "Password", "User", "Database"})
        checkText(storage.ReadString(key, "default"));
    storage.ReadInteger("Port", 3306);
    storage.setIniSection("");
    for (const char* key : {"Edit1_Text", "NormPos", "MinMaxPos", "State"})
        checkText(storage.ReadString(key, ""));
    for (const char* key : {"FormVersion", "Flags", "ShowCmd", "PixelsPerInch", "Visible"})
        storage.ReadInteger(key, 0);
    checkText(storedDayCount(storage));
    if (settingsFileProblem(fuzz::settingsFile()))
        fuzz::fail("a small regular file is reported unreadable");
    return 0;
}
