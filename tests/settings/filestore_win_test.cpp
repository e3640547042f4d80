// Saving the settings file on Windows: in one step, in folders with any name, and never a
// temporary file left behind.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "settings/profilefile.h"
#include "tests/settings/testfiles.h"

namespace fs = std::filesystem;

namespace vycisti {
namespace {

const ProfileFile::Entry kDayCount{"TForm1", "Edit1_Text", "14"};

TEST(WindowsSave, CreatesTheFileInAFolderWithACzechNameAndSpaces) {
    test::TempFolder folder;
    const fs::path till = folder.path() / fs::path(u8"Pokladna") / fs::path(u8"Údržba kasa");
    fs::create_directories(till);
    const fs::path file = till / "vycisti.INI";

    ProfileFile(file).write({kDayCount});

    EXPECT_EQ(test::readBytes(file), "[TForm1]\n"
                                     "Edit1_Text=14\n");
    EXPECT_EQ(test::folderListing(till), "vycisti.INI\n");
    EXPECT_EQ(ProfileFile(file).readString("tform1", "edit1_text"), "14");
}

TEST(WindowsSave, ReplacesOneValueAndKeepsEveryOtherByte) {
    test::TempFolder folder;
    const fs::path file = folder / "vycisti.INI";
    // Windows-1250 with CR LF, as a hand-written file on a till.
    test::writeBytes(file, "[MySql]\r\nUser=\x9A\xE9\x66\r\n\r\n[TForm1]\r\nEdit1_Text=21\r\nTop=10\r\n");

    ProfileFile(file).write({kDayCount});

    EXPECT_EQ(test::readBytes(file),
              "[MySql]\r\nUser=\x9A\xE9\x66\r\n\r\n[TForm1]\r\nEdit1_Text=14\r\nTop=10\r\n");
    EXPECT_EQ(test::folderListing(folder.path()), "vycisti.INI\n");
}

// The cases in which Windows refuses to put the new file in place: each leaves the old file as
// it was, and no temporary file beside it.
struct RefusedCase {
    const char* name;
    // Done to the old file before the save; returns what to undo afterwards.
    HANDLE (*hinder)(const fs::path& file);
};

void PrintTo(const RefusedCase& row, std::ostream* out) {
    *out << row.name;
}

class WindowsRefusedSave : public testing::TestWithParam<RefusedCase> {};

TEST_P(WindowsRefusedSave, LeavesTheOldFileAndNoTemporaryOne) {
    test::TempFolder folder;
    const fs::path file = folder / "vycisti.INI";
    const std::string old = "[TForm1]\r\nEdit1_Text=21\r\n";
    test::writeBytes(file, old);
    const HANDLE held = GetParam().hinder(file);

    EXPECT_THROW(ProfileFile(file).write({kDayCount}), ProfileWriteError);

    if (held != INVALID_HANDLE_VALUE)
        ::CloseHandle(held);
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(test::readBytes(file), old);
    EXPECT_EQ(test::folderListing(folder.path()), "vycisti.INI\n");
}

INSTANTIATE_TEST_SUITE_P(Hindrances, WindowsRefusedSave,
                         testing::Values(RefusedCase{"ReadOnlyFile",
                                                     [](const fs::path& file) {
                                                         ::SetFileAttributesW(file.c_str(),
                                                                              FILE_ATTRIBUTE_READONLY);
                                                         return INVALID_HANDLE_VALUE;
                                                     }},
                                         // Another program has it open and lets nobody delete or replace it.
                                         RefusedCase{"HeldOpenWithoutSharingDeletion",
                                                     [](const fs::path& file) {
                                                         return ::CreateFileW(
                                                             file.c_str(), GENERIC_READ,
                                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                                                     }}),
                         [](const auto& info) { return std::string(info.param.name); });

// An installed till lets its users write vycisti.INI but not create files in its folder: the
// save then rewrites the file where it is.  Such a folder needs a mount of its own, so the case
// runs where wine_closed_folder_test.sh has made one and named it.
TEST(WindowsSave, RewritesTheFileWhereItIsInAFolderThatTakesNoNewFile) {
    const char* named = std::getenv("VYCISTI_TEST_CLOSED_FOLDER");
    if (!named || !*named)
        GTEST_SKIP() << "needs a folder that takes no new file but a writable vycisti.INI in it; "
                        "wine_closed_folder_test.sh makes one";
    const fs::path folder = named;
    const fs::path file = folder / "vycisti.INI";
    const fs::path other = folder / "other.INI";
    ASSERT_EQ(
        ::CreateFileW(other.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr),
        INVALID_HANDLE_VALUE)
        << "the folder takes new files, so the in-place save is not reached";

    struct Case {
        const char* name;
        std::string old;
        std::string saved;
    };
    const Case cases[] = {
        {"longer", "[TForm1]\r\nEdit1_Text=7\r\nTop=10\r\n", "[TForm1]\r\nEdit1_Text=14\r\nTop=10\r\n"},
        {"shorter", "[TForm1]\r\nEdit1_Text=365\r\nTop=10\r\n", "[TForm1]\r\nEdit1_Text=14\r\nTop=10\r\n"},
        {"same length", "[MySql]\r\nUser=\x9A\xE9\x66\r\n[TForm1]\r\nEdit1_Text=21\r\n",
         "[MySql]\r\nUser=\x9A\xE9\x66\r\n[TForm1]\r\nEdit1_Text=14\r\n"},
        {"no section yet", "[MySql]\r\nHost=kasa\r\n",
         "[MySql]\r\nHost=kasa\r\n\r\n[TForm1]\r\nEdit1_Text=14\r\n"},
    };
    const std::string listing = test::folderListing(folder);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        test::writeBytes(file, row.old);
        EXPECT_NO_THROW(ProfileFile(file).write({kDayCount}));
        EXPECT_EQ(test::readBytes(file), row.saved);
        EXPECT_EQ(test::folderListing(folder), listing);
    }

    // A file that is read-only itself is still refused, and left as it was.
    test::writeBytes(file, cases[0].old);
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_THROW(ProfileFile(file).write({kDayCount}), ProfileWriteError);
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(test::readBytes(file), cases[0].old);
}

// The same in-place save on a full disk: the file stays as it was, whole.  full.INI lies on a
// small file system of its own, which the test fills first.
TEST(WindowsSave, LeavesTheFileWholeWhenTheDiskIsFullInAFolderThatTakesNoNewFile) {
    const char* named = std::getenv("VYCISTI_TEST_CLOSED_FOLDER");
    const char* filler = std::getenv("VYCISTI_TEST_FILLER");
    if (!named || !*named || !filler || !*filler)
        GTEST_SKIP() << "needs a folder that takes no new file and a full.INI on a small file system; "
                        "wine_closed_folder_test.sh makes them";
    const fs::path file = fs::path(named) / "full.INI";
    // Exactly one page of the file system: one byte more needs space that is not there.
    std::string old = "[TForm1]\r\nEdit1_Text=7\r\nNote=";
    old += std::string(4096 - old.size() - 2, 'x') + "\r\n";
    test::writeBytes(file, old);
    {
        const fs::path fill = filler;
        const HANDLE handle = ::CreateFileW(fill.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        const std::string block(4096, 'f');
        DWORD written = 0;
        for (int i = 0; i < 100000 && ::WriteFile(handle, block.data(), 4096, &written, nullptr) && written;)
            ++i;
        ::CloseHandle(handle);
    }

    EXPECT_THROW(ProfileFile(file).write({kDayCount}), ProfileWriteError);
    EXPECT_EQ(test::readBytes(file), old);
}

TEST(WindowsSettingsPath, IsBesideTheModuleWhateverItsFolderIsCalled) {
    const fs::path executable = executablePath();
    ASSERT_TRUE(executable.is_absolute()) << pathText(executable);
    EXPECT_EQ(settingsFilePath(), executable.parent_path() / "settings_tests.INI");
}

} // namespace
} // namespace vycisti
