#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "settings/formstorage.h"
#include "settings/profilefile.h"
#include "tests/settings/testfiles.h"

namespace fs = std::filesystem;

namespace vycisti {
namespace {

using test::PrintTo;

struct stat statusOf(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        ADD_FAILURE() << "no file " << file;
    return status;
}

// Any user: the save puts a new file in place of the old one (a reader that holds the old one
// open still sees the old content) and the new file has the old one's mode.
TEST(ReplacementForAnyUser, NewFileTakesThePlaceAndTheModeOfTheOld) {
    test::TempFolder folder;
    const auto file = folder / "vycisti.INI";
    test::writeBytes(file, "[MySql]\nIP=x\n[TForm1]\nA=1\n");
    ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
    const int reader = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);

    ProfileFile(file).write({{"TForm1", "A", "2"}});

    char buffer[64] = {};
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(::pread(reader, buffer, sizeof buffer, 0))),
              "[MySql]\nIP=x\n[TForm1]\nA=1\n");
    ::close(reader);
    EXPECT_EQ(test::readBytes(file), "[MySql]\nIP=x\n[TForm1]\nA=2\n");
    EXPECT_EQ(statusOf(file).st_mode & 07777, 0604u);
    EXPECT_EQ(statusOf(file).st_uid, ::geteuid());
    EXPECT_EQ(test::folderListing(folder.path()), "vycisti.INI\n");
}

// Throwaway accounts: a group of operators with two members, and one user outside it.
class OperatorsGroup : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "creating throwaway users and a group needs root";
        if (!fs::exists("/usr/sbin/useradd") || !fs::exists("/usr/sbin/groupadd"))
            GTEST_SKIP() << "no useradd or groupadd on this system";
        const std::string suffix = std::to_string(::getpid() % 100000);
        m_group = "vyct-ops" + suffix;
        m_names = {"vyct-a" + suffix, "vyct-b" + suffix, "vyct-out" + suffix};
        ASSERT_EQ(shell("groupadd " + m_group), 0);
        m_created = true;
        for (std::size_t i = 0; i < m_names.size(); ++i) {
            const std::string groups = i < 2 ? "-G " + m_group + " " : "";
            ASSERT_EQ(shell("useradd -M -N -s /usr/sbin/nologin " + groups + m_names[i]), 0);
            m_createdUsers.push_back(m_names[i]);
        }
        const group* entry = ::getgrnam(m_group.c_str());
        ASSERT_NE(entry, nullptr);
        m_gid = entry->gr_gid;
        fs::create_directories(m_shared);
        ASSERT_EQ(::chown(m_shared.c_str(), 0, m_gid), 0);
        ASSERT_EQ(::chmod(m_shared.c_str(), 02770), 0);
    }

    void TearDown() override {
        for (const std::string& name : m_createdUsers)
            shell("userdel " + name);
        if (m_created)
            shell("groupdel " + m_group);
    }

    // The account tools refuse at once while another one holds the lock of /etc/passwd (tests
    // running side by side), so a refused command is tried again for a while.
    static int shell(const std::string& command) {
        int status = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            status = std::system(command.c_str());
            if (status == 0)
                return 0;
            ::usleep(100000);
        }
        return status;
    }

    test::OtherUser account(std::size_t index) const {
        const passwd* entry = ::getpwnam(m_names[index].c_str());
        if (!entry)
            throw std::runtime_error("no account " + m_names[index]);
        test::OtherUser user{entry->pw_uid, entry->pw_gid, true};
        if (index < 2)
            user.groups = {m_gid};
        return user;
    }

    // The settings file as installed: in the group's folder, the group's, mode as given.
    void install(uid_t owner, mode_t mode) const {
        test::writeBytes(m_file, "[MySql]\nIP=x\nPassword=secret\n[TForm1]\nEdit1_Text=21\n");
        ASSERT_EQ(::chown(m_file.c_str(), owner, m_gid), 0);
        ASSERT_EQ(::chmod(m_file.c_str(), mode), 0);
    }

    std::string save(std::size_t index, const std::string& dayCount) const {
        return test::runAs(account(index), [&] {
            FormStorage(m_file).WriteValues({{"Edit1_Text", dayCount}});
        });
    }

    std::string m_group;
    std::vector<std::string> m_names;
    std::vector<std::string> m_createdUsers;
    bool m_created = false;
    gid_t m_gid = 0;
    test::TempFolder m_folder;
    fs::path m_shared = m_folder / "shared";
    fs::path m_file = m_shared / "vycisti.INI";
};

// The installed layout: root:group 2770 folder, root:group 0660 file.  Each operator's save
// replaces the file whole; afterwards the whole group may still read and write it, and
// nobody else may read it.
TEST_F(OperatorsGroup, EveryOperatorSavesAtomicallyAndOthersCannotRead) {
    install(0, 0660);
    const ino_t installed = statusOf(m_file).st_ino;

    ASSERT_EQ(save(0, "30"), "ok");
    const struct stat first = statusOf(m_file);
    EXPECT_NE(first.st_ino, installed) << "rewritten in place";
    EXPECT_EQ(first.st_uid, account(0).uid);
    EXPECT_EQ(first.st_gid, m_gid);
    EXPECT_EQ(first.st_mode & 07777, 0660u);

    ASSERT_EQ(save(1, "45"), "ok");
    EXPECT_NE(statusOf(m_file).st_ino, first.st_ino);
    EXPECT_EQ(statusOf(m_file).st_mode & 07777, 0660u);
    ASSERT_EQ(save(0, "60"), "ok");
    EXPECT_EQ(test::readBytes(m_file), "[MySql]\nIP=x\nPassword=secret\n[TForm1]\nEdit1_Text=60\n");
    EXPECT_EQ(test::folderListing(m_shared), "vycisti.INI\n");

    EXPECT_EQ(test::runAs(account(2),
                          [&] {
                              if (settingsFileProblem(m_file) != "Permission denied")
                                  throw std::runtime_error("the outsider may read it");
                          }),
              "ok");
    EXPECT_EQ(save(2, "99"), "Unable to write to " + m_file.string());
}

struct OwnerCase {
    const char* name;
    int owner; // -1 root, else the index of the account
    mode_t mode;
    bool replaced; // else rewritten where it is, for its owner's sake
};

class OperatorSave : public OperatorsGroup, public testing::WithParamInterface<OwnerCase> {};

// Where the saving operator would take the owner's place from someone who then loses a right,
// the file keeps its owner and is rewritten where it is, as careful as a save without the group.
TEST_P(OperatorSave, OwnerChangesOnlyWhereNobodyLoses) {
    const OwnerCase& row = GetParam();
    const uid_t owner = row.owner < 0 ? 0 : account(static_cast<std::size_t>(row.owner)).uid;
    install(owner, row.mode);
    const ino_t installed = statusOf(m_file).st_ino;

    ASSERT_EQ(save(0, "30"), "ok");

    const struct stat after = statusOf(m_file);
    EXPECT_EQ(after.st_ino != installed, row.replaced);
    EXPECT_EQ(after.st_uid, row.replaced ? account(0).uid : owner);
    EXPECT_EQ(after.st_gid, m_gid);
    EXPECT_EQ(after.st_mode & 07777, row.mode);
    EXPECT_EQ(test::readBytes(m_file), "[MySql]\nIP=x\nPassword=secret\n[TForm1]\nEdit1_Text=30\n");
    EXPECT_EQ(test::folderListing(m_shared), "vycisti.INI\n");
}

INSTANTIATE_TEST_SUITE_P(Owners, OperatorSave,
                         testing::Values(OwnerCase{"OtherOperator", 1, 0660, true},
                                         OwnerCase{"OthersMayRead", -1, 0664, true},
                                         OwnerCase{"OwnerOutsideTheGroup", 2, 0660, false},
                                         OwnerCase{"GroupHasLessThanTheOwner", -1, 0760, false},
                                         OwnerCase{"SetGroupIdBit", -1, 02660, false}),
                         [](const testing::TestParamInfo<OwnerCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace vycisti
