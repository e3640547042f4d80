#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "settings/formstorage.h"
#include "settings/profilefile.h"
#include "tests/settings/failingcalls.h"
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

using Values = std::vector<std::pair<std::string, std::string>>;

// An operator's settings file in a folder that takes no new file (the installed program's
// folder is root's): a save rewrites it where it is.
class RewriteInPlace : public testing::Test {
protected:
    void SetUp() override {
        const std::optional<test::OtherUser> user = test::unprivilegedUser();
        if (!user)
            GTEST_SKIP() << "no unprivileged user \"nobody\" on this system";
        m_user = *user;
        test::writeBytes(m_file, "");
        if (m_user.switches) {
            ASSERT_EQ(::chown(m_file.c_str(), m_user.uid, m_user.gid), 0);
        }
        ASSERT_EQ(::chmod(m_folder.path().c_str(), 0555), 0);
    }

    // What a save that goes through makes of the content.
    static std::string saved(const std::string& before, const Values& values) {
        test::TempFolder scratch;
        test::writeBytes(scratch / "vycisti.INI", before);
        FormStorage(scratch / "vycisti.INI").WriteValues(values);
        return test::readBytes(scratch / "vycisti.INI");
    }

    // Puts before in the file and saves the values as the operator, in a child process, with
    // the calls on the file watched.  The report: "saved" or the error's message, then the
    // calls in order.
    std::vector<std::string> save(const std::string& before, const Values& values,
                                  const std::function<void(test::FailingCalls&)>& arrange) {
        test::writeBytes(m_file, before);
        std::istringstream report(test::reportAs(m_user, [&] {
            test::FailingCalls calls(m_file);
            arrange(calls);
            std::string text = "saved";
            try {
                FormStorage(m_file).WriteValues(values);
            } catch (const ProfileWriteError& e) {
                text = e.what();
            }
            for (const std::string& line : calls.log())
                text += "\n" + line;
            return text;
        }));
        std::vector<std::string> lines;
        for (std::string line; std::getline(report, line);)
            lines.push_back(line);
        return lines;
    }

    test::OtherUser m_user{};
    test::TempFolder m_folder;
    const fs::path m_file = m_folder / "vycisti.INI";
};

// The space for the longer content is taken before the first byte changes, so that the
// rewrite cannot stop for want of it, and the old bytes, which need no new space, can always
// go back.  Where the file system keeps no reservations, the part beyond the old end is
// written first; where there is no space, nothing is written at all.
TEST_F(RewriteInPlace, ReservesTheSpaceBeforeAnyByteChanges) {
    const std::string before = oldContent();
    const std::string after = saved(before, longerValues);
    ASSERT_GT(after.size(), before.size());
    const std::string oldLength = std::to_string(before.size()), newLength = std::to_string(after.size());
    const std::string reserve = "fallocate 0+" + newLength + " keep-size";
    const std::string refused = "Unable to write to " + m_file.string();

    struct Row {
        const char* name;
        int reservationError;
        std::vector<std::string> report;
        std::string content;
    };
    const Row rows[] = {
        {"reserved",
         0,
         {"saved", reserve, "pwrite 0+" + newLength, "ftruncate " + newLength, "fsync"},
         after},
        {"file system without reservations",
         EOPNOTSUPP,
         {"saved", reserve + ": " + std::strerror(EOPNOTSUPP),
          "pwrite " + oldLength + "+" + std::to_string(after.size() - before.size()), "fsync",
          "pwrite 0+" + newLength, "ftruncate " + newLength, "fsync"},
         after},
        {"no space", ENOSPC, {refused, reserve + ": " + std::strerror(ENOSPC)}, before},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(save(before, longerValues,
                       [&](test::FailingCalls& calls) { calls.failReservations(row.reservationError); }),
                  row.report)
            << row.name;
        EXPECT_TRUE(test::readBytes(m_file) == row.content)
            << row.name << ": the file is not the " << (row.content == before ? "old" : "new") << " one";
    }
}

// Each call of the rewrite made to fail in turn, a write part-way: the save is refused and the
// file holds the old bytes exactly, neither followed by the tail of longer new content nor cut
// to the length of shorter new content.
TEST_F(RewriteInPlace, AFailedRewriteLeavesTheOldBytesExactly) {
    const std::string shortFile = oldContent();
    const std::string longFile = saved(shortFile, longerValues);
    const Values shorterValues = {{"Edit1_Text", "14"}, {"Visible", "1"}};
    ASSERT_LT(saved(longFile, shorterValues).size(), longFile.size());

    for (const auto& [name, before, values] :
         {std::tuple{"longer", shortFile, longerValues}, std::tuple{"shorter", longFile, shorterValues}}) {
        const std::vector<std::string> calls = save(before, values, [](test::FailingCalls&) {});
        ASSERT_EQ(calls.front(), "saved") << name;
        ASSERT_GE(calls.size(), 3u) << name << ": not rewritten where it is";
        ASSERT_EQ(test::readBytes(m_file), saved(before, values)) << name;
        for (std::size_t n = 1; n < calls.size(); ++n) {
            const std::vector<std::string> report =
                save(before, values, [&](test::FailingCalls& faults) { faults.failCall(n, EIO); });
            EXPECT_EQ(report.front(), "Unable to write to " + m_file.string()) << name << ", " << calls[n];
            const std::string now = test::readBytes(m_file);
            EXPECT_EQ(now.size(), before.size()) << name << ", " << calls[n];
            EXPECT_TRUE(now == before) << name << ", " << calls[n] << ": the file is not as before";
        }
    }
}

} // namespace
} // namespace vycisti
