#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "settings/formstorage.h"
#include "tests/settings/testfiles.h"

namespace fs = std::filesystem;

namespace vycisti {
namespace {

using test::PrintTo;

// Who saves: root, where the folder always takes a new file, or an operator who owns the file
// but not the folder (the installed program's folder is root's).
enum class Saver { Root, OperatorFolderWritable, OperatorFolderTakesNoFiles };

struct FaultCase {
    const char* name;
    const char* mountOptions;
    Saver saver;
    bool fillInodes;
    bool fillBlocks;
    std::string expected;
};

// A settings file that fills most of one page, so that the longer content needs one more.
std::string oldContent() {
    std::string bytes = test::fixture("handwritten.ini");
    bytes += ";";
    bytes.resize(4000, '-');
    return bytes + "\n";
}

const std::vector<std::pair<std::string, std::string>> longerValues = {{"Edit1_Text", std::string(300, '7')},
                                                                       {"Visible", "1"}};

std::string errorText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Appends to the file until the file system refuses.
void fillBlocks(const fs::path& filler) {
    const int fd = ::open(filler.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    static const char page[4096] = {};
    while (fd >= 0 && ::write(fd, page, sizeof page) > 0) {
    }
    ::close(fd);
}

// Creates empty files until no inode is left.
void fillInodes(const fs::path& folder) {
    for (int i = 0;; ++i) {
        const int fd =
            ::open((folder / ("i" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        ::close(fd);
    }
}

class FullFileSystem : public testing::TestWithParam<FaultCase> {};

// A small tmpfs of its own, in a mount namespace of its own, is filled as the row says; then a
// save of longer content.  The outcome is told as "<saved|refused>, <old|new|torn> file,
// <same|new> inode, <no|a> temporary file".
TEST_P(FullFileSystem, SaveLeavesTheOldOrTheNewFileWhole) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::optional<test::OtherUser> operatorUser = test::unprivilegedUser();
    if (!operatorUser)
        GTEST_SKIP() << "no unprivileged user \"nobody\" on this system";
    const FaultCase& row = GetParam();

    test::TempFolder scratch;
    const std::string before = oldContent();
    test::writeBytes(scratch / "vycisti.INI", before);
    FormStorage(scratch / "vycisti.INI").WriteValues(longerValues);
    const std::string after = test::readBytes(scratch / "vycisti.INI");

    test::TempFolder mountPoint;
    const fs::path folder = mountPoint.path();
    const std::string outcome = test::reportWithin(60, [&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0)
            return "skip: " + errorText("unshare");
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "skip: " + errorText("private mounts");
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, row.mountOptions) != 0)
            return "skip: " + errorText((std::string("mount -o ") + row.mountOptions).c_str());

        const fs::path file = folder / "vycisti.INI";
        const fs::path filler = folder / "filler";
        test::writeBytes(file, before);
        test::writeBytes(filler, "");
        if (row.saver != Saver::Root) {
            if (::chown(file.c_str(), operatorUser->uid, operatorUser->gid) != 0 ||
                ::chown(filler.c_str(), operatorUser->uid, operatorUser->gid) != 0)
                return errorText("chown");
            ::chmod(folder.c_str(), row.saver == Saver::OperatorFolderWritable ? 0777 : 0755);
        }
        if (row.fillInodes)
            fillInodes(folder);
        if (row.saver != Saver::Root && (::setgroups(0, nullptr) != 0 || ::setgid(operatorUser->gid) != 0 ||
                                         ::setuid(operatorUser->uid) != 0))
            return errorText("switching user");
        if (row.fillBlocks)
            fillBlocks(filler);

        struct stat status {};
        ::stat(file.c_str(), &status);
        const ino_t inode = status.st_ino;
        std::string report = "saved";
        try {
            FormStorage(file).WriteValues(longerValues);
        } catch (const ProfileWriteError& e) {
            if (e.what() != "Unable to write to " + file.string())
                return std::string("refused with ") + e.what();
            report = "refused";
        }
        const std::string now = test::readBytes(file);
        report += now == before ? ", old file" : now == after ? ", new file" : ", torn file";
        ::stat(file.c_str(), &status);
        report += status.st_ino == inode ? ", same inode" : ", new inode";
        report += test::folderListing(folder).find(".vycisti.INI") == std::string::npos
                      ? ", no temporary file"
                      : ", a temporary file";
        return report;
    });
    if (outcome.starts_with("skip: "))
        GTEST_SKIP() << outcome.substr(6);
    EXPECT_EQ(outcome, row.expected);
}

constexpr const char* refusedUnchanged = "refused, old file, same inode, no temporary file";

INSTANTIATE_TEST_SUITE_P(
    Tmpfs, FullFileSystem,
    testing::Values(
        // The machinery itself: with room the save goes through, replacing or rewriting.
        FaultCase{"Room", "size=1m", Saver::Root, false, false,
                  "saved, new file, new inode, no temporary file"},
        FaultCase{"RoomFolderTakesNoFiles", "size=1m", Saver::OperatorFolderTakesNoFiles, false, false,
                  "saved, new file, same inode, no temporary file"},
        FaultCase{"NoSpace", "size=64k", Saver::Root, false, true, refusedUnchanged},
        FaultCase{"NoSpaceFolderTakesNoFiles", "size=64k", Saver::OperatorFolderTakesNoFiles, false, true,
                  refusedUnchanged},
        FaultCase{"NoSpaceNoInodes", "size=64k,nr_inodes=16", Saver::Root, true, true, refusedUnchanged},
        // Without inodes the folder takes no new file, but the space for a rewrite is there.
        FaultCase{"NoInodes", "size=1m,nr_inodes=16", Saver::Root, true, false,
                  "saved, new file, same inode, no temporary file"},
        FaultCase{"Quota", "size=1m,usrquota,usrquota_block_hardlimit=64k", Saver::OperatorFolderWritable,
                  false, true, refusedUnchanged},
        FaultCase{"QuotaFolderTakesNoFiles", "size=1m,usrquota,usrquota_block_hardlimit=64k",
                  Saver::OperatorFolderTakesNoFiles, false, true, refusedUnchanged}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti
