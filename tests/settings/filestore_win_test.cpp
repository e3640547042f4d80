// Saving the settings file on Windows: in one step, in folders with any name, and never a
// temporary file left behind.

#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdlib>
#include <string>

#include "settings/profilefile.h"
#include "tests/settings/testfiles.h"

namespace fs = std::filesystem;

namespace vycisti {
namespace {

const ProfileFile::Entry kDayCount{"TForm1", "Edit1_Text", "14"};

// The file's access list (DACL) in the system's own text form, or nothing.
std::wstring accessRights(const fs::path& file) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    wchar_t* text = nullptr;
    std::wstring rights;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                               DACL_SECURITY_INFORMATION, &text, nullptr)) {
        rights = text;
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return rights;
}

bool setAccessRights(const fs::path& file, const std::wstring& rights) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(rights.c_str(), SDDL_REVISION_1, &descriptor,
                                                                nullptr))
        return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL list = nullptr;
    const bool set = ::GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) &&
                     ::SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
                                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                             nullptr, nullptr, list, nullptr) == ERROR_SUCCESS;
    ::LocalFree(descriptor);
    return set;
}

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

// The attributes an operator or an installer gave the file stay with it through a save, as the
// system keeps them when one file takes another's place: none of the new file's own (hidden
// and temporary, while it is written beside) come with it.
class WindowsSaveAttributes : public testing::TestWithParam<DWORD> {};

TEST_P(WindowsSaveAttributes, AreKept) {
    test::TempFolder folder;
    const fs::path file = folder / "vycisti.INI";
    test::writeBytes(file, "[TForm1]\r\nEdit1_Text=21\r\n");
    const DWORD seen = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                       FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_READONLY;
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), GetParam()));
    if ((::GetFileAttributesW(file.c_str()) & seen) != GetParam())
        GTEST_SKIP() << "the system keeps these attributes for no file here";

    ProfileFile(file).write({kDayCount});

    EXPECT_EQ(test::readBytes(file), "[TForm1]\r\nEdit1_Text=14\r\n");
    EXPECT_EQ(::GetFileAttributesW(file.c_str()) & seen, GetParam());
    EXPECT_EQ(test::folderListing(folder.path()), "vycisti.INI\n");
}

INSTANTIATE_TEST_SUITE_P(Sets, WindowsSaveAttributes,
                         testing::Values(DWORD{FILE_ATTRIBUTE_ARCHIVE},
                                         DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
                                         DWORD{FILE_ATTRIBUTE_NOT_CONTENT_INDEXED},
                                         DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE |
                                               FILE_ATTRIBUTE_NOT_CONTENT_INDEXED}),
                         [](const auto& info) {
                             std::string name;
                             if (info.param & FILE_ATTRIBUTE_HIDDEN)
                                 name += "Hidden";
                             if (info.param & FILE_ATTRIBUTE_ARCHIVE)
                                 name += "Archive";
                             if (info.param & FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)
                                 name += "NotContentIndexed";
                             return name;
                         });

// The file's access rights, an explicit list of its own, stay with it through a save; where
// the system keeps no such list for a file, there is nothing to keep.
TEST(WindowsSave, KeepsTheAccessRights) {
    test::TempFolder folder;
    const fs::path file = folder / "vycisti.INI";
    test::writeBytes(file, "[TForm1]\r\nEdit1_Text=21\r\n");
    // Full control for the administrators and the system, reading and writing for the users.
    const std::wstring rights = L"D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FRFW;;;BU)";
    const std::wstring before = accessRights(file);
    ASSERT_TRUE(setAccessRights(file, rights));
    const std::wstring set = accessRights(file);
    if (set == before || set.empty())
        GTEST_SKIP() << "the system keeps no access rights of its own for this file";

    ProfileFile(file).write({kDayCount});

    EXPECT_EQ(test::readBytes(file), "[TForm1]\r\nEdit1_Text=14\r\n");
    EXPECT_EQ(accessRights(file), set);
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
