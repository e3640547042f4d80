/*
 * Checks that a UTF-16 settings file is read correctly and keeps its encoding when saved, in both
 * byte orders. The fixture is little-endian; for the big-endian run each byte pair is swapped
 * before the file is written to a fresh folder. Expected contents are built from UTF-8 text with
 * iconv, independently of the code under test, and compared byte for byte with the file.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "settings/formstorage.h"
#include "settings/profilefile.h"
#include "tests/settings/testfiles.h"

namespace vycisti {
namespace {

using test::PrintTo;

// UTF-8 text as UTF-16 code units, by the C library's converter.
std::string utf16(std::string_view utf8, bool bigEndian) {
    iconv_t cd = ::iconv_open(bigEndian ? "UTF-16BE" : "UTF-16LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("no UTF-16 converter");
    std::string in(utf8);
    // UTF-16 needs at most two bytes for each UTF-8 byte, so the buffer cannot run out. The unused
    // rest is cut off below: "A" gets 8 bytes, leaves 6 and ends as 2.
    std::string out(in.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const std::size_t done = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    ::iconv_close(cd);
    if (done == static_cast<std::size_t>(-1))
        throw std::runtime_error("cannot convert to UTF-16");
    out.resize(out.size() - outLeft);
    return out;
}

// Turns little-endian text into big-endian, byte-order mark included: FF FE becomes FE FF. An odd
// last byte stays where it is.
std::string swappedPairs(std::string bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

struct Utf16Case {
    const char* name;
    bool bigEndian;
};

// A settings file brought over from Windows, saved by Notepad as "Unicode": UTF-16 with a
// byte-order mark and CR LF line breaks.
class Utf16File : public testing::TestWithParam<Utf16Case> {
protected:
    void SetUp() override {
        const std::string littleEndian = test::fixture("notepad-utf16le.ini");
        m_before = GetParam().bigEndian ? swappedPairs(littleEndian) : littleEndian;
        test::writeBytes(m_file, m_before);
    }

    std::string units(std::string_view utf8) const { return utf16(utf8, GetParam().bigEndian); }

    // Declared before m_file, whose initializer uses it.
    test::TempFolder m_folder;
    std::filesystem::path m_file = m_folder / "vycisti.INI";
    std::string m_before;
};

TEST_P(Utf16File, IsRead) {
    // The defaults passed here differ from the stored values, so a lookup that falls back to its
    // default fails the test: 3306 against 3307, "21" against "30".
    FormStorage storage(m_file);
    storage.setIniSection("MySql");
    EXPECT_EQ(storage.ReadString("IP", "localhost"), "192.168.1.10");
    EXPECT_EQ(storage.ReadString("Password", ""), "Heslo-řízek");
    EXPECT_EQ(storage.ReadInteger("Port", 3306), 3307);
    storage.setIniSection("");
    EXPECT_EQ(storage.ReadString("Edit1_Text", "21"), "30");
    EXPECT_EQ(storage.ReadString("poznámka", ""), "kůň 🐴");
}

TEST_P(Utf16File, SaveKeepsEncodingMarkAndLineBreaks) {
    FormStorage(m_file).WriteValues({{"Edit1_Text", "45"}, {"Note", "čaj 🍵"}});

    const std::string old = units("Edit1_Text=30\r\n");
    const std::size_t at = m_before.find(old);
    ASSERT_NE(at, std::string::npos);
    std::string expected = m_before;
    expected.replace(at, old.size(), units("Edit1_Text=45\r\n"));
    // The old and new Edit1_Text lines are both 15 units, 30 bytes, so expected is still as long
    // as m_before. Its last four bytes are the final CR LF, and the new line goes in after that.
    expected.replace(m_before.size() - units("\r\n").size(), units("\r\n").size(),
                     units("\r\nNote=čaj 🍵\r\n"));
    EXPECT_EQ(test::readBytes(m_file), expected);
    EXPECT_EQ(FormStorage(m_file).ReadString("Note", ""), "čaj 🍵");
}

TEST_P(Utf16File, BrokenUnitsElsewhereKeptByteForByte) {
    // A surrogate without its partner and an odd last byte: not text, but not ours to mend.
    const std::string lone = GetParam().bigEndian ? std::string("\xD8\x3D", 2) : std::string("\x3D\xD8", 2);
    // The first two bytes of m_before are the byte-order mark. The broken unit sits in a section
    // that is not written and the stray byte follows the last line break, so only the digit of A
    // may differ after the save.
    const std::string before =
        m_before.substr(0, 2) + units("[Other]\r\nK=") + lone + units("\r\n[TForm1]\r\nA=1\r\n") + "\x41";
    test::writeBytes(m_file, before);
    EXPECT_EQ(ProfileFile(m_file).readString("Other", "K"), "???");

    FormStorage(m_file).WriteValues({{"A", "2"}});

    EXPECT_EQ(test::readBytes(m_file), m_before.substr(0, 2) + units("[Other]\r\nK=") + lone +
                                           units("\r\n[TForm1]\r\nA=2\r\n") + "\x41");
}

INSTANTIATE_TEST_SUITE_P(Notepad, Utf16File,
                         testing::Values(Utf16Case{"LittleEndian", false}, Utf16Case{"BigEndian", true}),
                         [](const testing::TestParamInfo<Utf16Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace vycisti
