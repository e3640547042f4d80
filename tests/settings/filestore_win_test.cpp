// Saving the settings file on Windows: in one step, in folders with any name, and never a
// temporary file left behind.

#include <gtest/gtest.h>
#include <windows.h>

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

TEST(WindowsSettingsPath, IsBesideTheModuleWhateverItsFolderIsCalled) {
    const fs::path executable = executablePath();
    ASSERT_TRUE(executable.is_absolute()) << pathText(executable);
    EXPECT_EQ(settingsFilePath(), executable.parent_path() / "settings_tests.INI");
}

} // namespace
} // namespace vycisti
