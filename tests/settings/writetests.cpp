/*
 * Checks how settings are written to disk: which bytes change, how values are quoted, and what
 * becomes of the file's owner, mode, links and inode. Most tests set up a file in their own
 * temporary folder, write through ProfileFile or FormStorage, then compare the whole content and
 * often the folder listing, which would show a leftover temporary file. Tests of refused writes
 * expect an exact message and an untouched file. Those that need a user without root's rights do
 * the write in a child process and get the outcome back as text.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "settings/formstorage.h"
#include "settings/profilefile.h"
#include "tests/settings/testfiles.h"

namespace fs = std::filesystem;

namespace vycisti {
namespace {

using test::PrintTo;

// Uses lstat, so a symbolic link is described itself rather than its target. A missing file fails
// the test but lets it go on with a zeroed result.
struct stat statusOf(const fs::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0)
        ADD_FAILURE() << "no file " << file;
    return status;
}

// Changes the first match only. A text that is not found fails the test and comes back unchanged,
// so a fixture that no longer holds the expected line is reported by name.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct WriteCase {
    const char* name;
    // An empty string is a different case: the file exists with no bytes in it.
    std::optional<std::string> before; // nothing: no file yet
    std::vector<ProfileFile::Entry> entries;
    std::string after;
};

class ProfileWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, ChangesOnlyWhatIsWritten) {
    test::TempFolder folder;
    const auto file = folder / "vycisti.INI";
    if (GetParam().before)
        test::writeBytes(file, *GetParam().before);
    ProfileFile(file).write(GetParam().entries);
    EXPECT_EQ(test::readBytes(file), GetParam().after);
    // The settings file must be the only thing left in the folder.
    EXPECT_EQ(test::folderListing(folder.path()), "vycisti.INI\n");
}

// The rows fix these layout rules. A new key goes right after the last key of its section, ahead
// of comments and blank lines: B=2 lands before "; about MySql". A new section goes to the end,
// set off by one blank line unless one is there already. A last line without a break gets one
// before anything is added, and a lone CR is completed to CR LF. With duplicates, the first one is
// written. CR and LF inside a value each become a blank, so "21\r\n[MySql]\nIP=x" is stored as "21
// [MySql] IP=x".
INSTANTIATE_TEST_SUITE_P(
    Layout, ProfileWrite,
    testing::Values(
        WriteCase{
            "NewFile", std::nullopt, {{"TForm1", "A", "1"}, {"TForm1", "B", "2"}}, "[TForm1]\nA=1\nB=2\n"},
        WriteCase{"EmptyFile", "", {{"TForm1", "A", "1"}}, "[TForm1]\nA=1\n"},
        WriteCase{"ValueReplacedBlanksKept",
                  "[TForm1]\n  A =  old value \t\nB=2\n",
                  {{"TForm1", "A", "new"}},
                  "[TForm1]\n  A =  new \t\nB=2\n"},
        WriteCase{"EmptyValueFilled", "[TForm1]\nA=\nB=2\n", {{"TForm1", "A", "1"}}, "[TForm1]\nA=1\nB=2\n"},
        WriteCase{"KeyWithoutEquals", "[TForm1]\nA\n", {{"TForm1", "A", "1"}}, "[TForm1]\nA=1\n"},
        WriteCase{"LetterCaseOfTheFileKept",
                  "[tform1]\nedit1_text = 5\n",
                  {{"TForm1", "Edit1_Text", "7"}},
                  "[tform1]\nedit1_text = 7\n"},
        WriteCase{"NewKeyAfterTheLastKey",
                  "[TForm1]\nA=1\n; about MySql\n\n[MySql]\nIP=x\n",
                  {{"TForm1", "B", "2"}},
                  "[TForm1]\nA=1\nB=2\n; about MySql\n\n[MySql]\nIP=x\n"},
        WriteCase{"NewKeyInEmptySection",
                  "[TForm1]\n\n[MySql]\nIP=x\n",
                  {{"TForm1", "B", "2"}},
                  "[TForm1]\nB=2\n\n[MySql]\nIP=x\n"},
        WriteCase{
            "NewKeyAfterUnterminatedLastLine", "[TForm1]\nA=1", {{"TForm1", "B", "2"}}, "[TForm1]\nA=1\nB=2"},
        WriteCase{"NewKeyAfterCarriageReturnAtTheEnd",
                  "[TForm1]\nA=1\r",
                  {{"TForm1", "B", "2"}},
                  "[TForm1]\nA=1\r\nB=2"},
        WriteCase{"NewSectionAfterCarriageReturnAtTheEnd",
                  "[MySql]\nIP=x\r",
                  {{"TForm1", "A", "1"}},
                  "[MySql]\nIP=x\r\n\n[TForm1]\nA=1\n"},
        WriteCase{"NewSectionAtTheEnd",
                  "; hand-written\n[MySql]\nIP=x\n",
                  {{"TForm1", "A", "1"}},
                  "; hand-written\n[MySql]\nIP=x\n\n[TForm1]\nA=1\n"},
        WriteCase{"NewSectionAfterBlankLine",
                  "[MySql]\nIP=x\n\n",
                  {{"TForm1", "A", "1"}},
                  "[MySql]\nIP=x\n\n[TForm1]\nA=1\n"},
        WriteCase{"NewSectionAfterUnterminatedLine",
                  "[MySql]\nIP=x",
                  {{"TForm1", "A", "1"}},
                  "[MySql]\nIP=x\n\n[TForm1]\nA=1\n"},
        WriteCase{"CrLfKept",
                  "[MySql]\r\nIP=x\r\n[TForm1]\r\nA=1\r\n",
                  {{"TForm1", "A", "2"}, {"TForm1", "B", "3"}, {"Other", "C", "4"}},
                  "[MySql]\r\nIP=x\r\n[TForm1]\r\nA=2\r\nB=3\r\n\r\n[Other]\r\nC=4\r\n"},
        WriteCase{"FirstOfDuplicatesWritten",
                  "[TForm1]\nA=1\nA=2\n[TForm1]\nA=3\n",
                  {{"TForm1", "A", "9"}},
                  "[TForm1]\nA=9\nA=2\n[TForm1]\nA=3\n"},
        WriteCase{"KeyBeforeAnySectionLeftAlone",
                  "A=1\n[TForm1]\n",
                  {{"TForm1", "A", "2"}},
                  "A=1\n[TForm1]\nA=2\n"},
        WriteCase{"ByteOrderMarkKept",
                  "\xEF\xBB\xBF[TForm1]\nA=1\n",
                  {{"TForm1", "A", "Údržba"}},
                  "\xEF\xBB\xBF[TForm1]\nA=Údržba\n"},
        WriteCase{"LineBreakInValueCannotStartALine",
                  "[TForm1]\nA=1\n",
                  {{"TForm1", "A", "21\r\n[MySql]\nIP=x"}},
                  "[TForm1]\nA=21  [MySql] IP=x\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(ProfileWriteFiles, HandWrittenFileKeptByteForByte) {
    test::TempFolder folder;
    const auto file = folder / "vycisti.INI";
    const std::string before = test::fixture("handwritten.ini");
    test::writeBytes(file, before);

    FormStorage(file).WriteValues({{"Edit1_Text", "30"}, {"Visible", "1"}});

    // The two blanks after the equals sign and the tab after "kept" must survive. Visible is new,
    // so it is expected straight after the Custom line.
    const std::string expected = replaced(replaced(before, "Edit1_Text =  14\n", "Edit1_Text =  30\n"),
                                          "Custom = kept\t\n", "Custom = kept\t\nVisible=1\n");
    EXPECT_EQ(test::readBytes(file), expected);
}

TEST(ProfileWriteFiles, Windows1250FileStaysInItsCodePage) {
    test::TempFolder folder;
    const auto file = folder / "vycisti.INI";
    const std::string before = test::fixture("czech-windows.ini");
    test::writeBytes(file, before);

    FormStorage storage(file);
    storage.WriteValues({{"Edit1_Text", "Kůň"}, {"Note", "日本 čaj"}});

    // In Windows-1250 ů is F9, ň is F2 and č is E8. The two Japanese characters have no place in
    // the code page, so each is stored as a question mark. The literal is split after \xE8 because
    // the "a" that follows would otherwise be read as another hex digit.
    const std::string expected = replaced(before, "Edit1_Text=30\r\n",
                                          "Edit1_Text=K\xF9\xF2\r\nNote=?? \xE8"
                                          "aj\r\n");
    EXPECT_EQ(test::readBytes(file), expected);
    EXPECT_EQ(storage.ReadString("Edit1_Text", ""), "Kůň");
    storage.setIniSection("MySql");
    EXPECT_EQ(storage.ReadString("Password", ""), "Heslo-řízek");
}

// A value that starts and ends with the same quote character is stored inside an extra pair of
// double quotes, so that reading can take one pair off and return the original: '21' is stored as
// "'21'". A single quote character counts as both start and end. Values such as it's or '21 are
// stored as they are.
struct QuotingCase {
    const char* name;
    std::string value;
    std::string stored;
};

class QuotingRoundTrip : public testing::TestWithParam<QuotingCase> {};

TEST_P(QuotingRoundTrip, ReadsBackUnchanged) {
    test::TempFolder folder;
    const auto file = folder / "vycisti.INI";
    FormStorage storage(file);
    storage.WriteValues({{"Edit1_Text", GetParam().value}});
    EXPECT_EQ(test::readBytes(file), "[TForm1]\nEdit1_Text=" + GetParam().stored + "\n");
    EXPECT_EQ(storage.ReadString("Edit1_Text", "21"), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Values, QuotingRoundTrip,
    testing::Values(
        QuotingCase{"Plain", "21", "21"}, QuotingCase{"Empty", "", ""},
        QuotingCase{"DoubleQuoted", "\"21\"", "\"\"21\"\""}, QuotingCase{"Apostrophes", "'21'", "\"'21'\""},
        QuotingCase{"SingleApostrophe", "'", "\"'\""}, QuotingCase{"SingleQuote", "\"", "\"\"\""},
        QuotingCase{"TwoApostrophes", "''", "\"''\""}, QuotingCase{"InnerApostrophe", "it's", "it's"},
        QuotingCase{"ApostropheAtStartOnly", "'21", "'21"}, QuotingCase{"MixedEnds", "'21\"", "'21\""},
        QuotingCase{"QuotedWords", "\"a\" and \"b\"", "\"\"a\" and \"b\"\""}),
    [](const testing::TestParamInfo<QuotingCase>& info) { return std::string(info.param.name); });

TEST(ProfileWriteReplacement, OwnerAndPermissionsKept) {
    const std::optional<test::OtherUser> other = test::unprivilegedUser();
    if (!other || !other->switches)
        GTEST_SKIP() << "giving a file another owner needs root";
    test::TempFolder folder;
    const auto file = folder / "vycisti.INI";
    test::writeBytes(file, "[MySql]\nIP=x\n");
    // An owner and group other than the writer's own show that the replacement is given the old
    // file's ids; a file simply created by root would belong to root.
    ASSERT_EQ(::chown(file.c_str(), other->uid, other->gid), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const struct stat before = statusOf(file);

    ProfileFile(file).write({{"TForm1", "A", "1"}});

    const struct stat after = statusOf(file);
    EXPECT_EQ(test::readBytes(file), "[MySql]\nIP=x\n\n[TForm1]\nA=1\n");
    EXPECT_EQ(after.st_uid, other->uid);
    EXPECT_EQ(after.st_gid, other->gid);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // A new inode number shows that another file took the old one's place. Owner and mode
    // therefore had to be carried over to it.
    EXPECT_NE(after.st_ino, before.st_ino) << "the file is replaced, not overwritten";
    EXPECT_EQ(test::folderListing(folder.path()), "vycisti.INI\n");
}

TEST(ProfileWriteReplacement, NewFileTakesTheUmask) {
    test::TempFolder folder;
    const auto file = folder / "vycisti.INI";
    // The usual creation mode 0666 without the bits of 027 gives 0640. The mask belongs to the
    // whole process, so it is put back before the checks.
    const mode_t mask = ::umask(027);
    ProfileFile(file).write({{"TForm1", "A", "1"}});
    ::umask(mask);
    EXPECT_EQ(statusOf(file).st_mode & 07777, 0640u);
}

TEST(ProfileWriteReplacement, SymbolicLinkFollowedAndKept) {
    test::TempFolder folder;
    fs::create_directories(folder / "shared");
    const auto target = folder / "shared" / "kasa.ini";
    const auto link = folder / "vycisti.INI";
    test::writeBytes(target, "[MySql]\nIP=x\n");
    // The link text is relative and resolves from the link's own folder, not from the current
    // directory. The write has to reach the target while the link keeps this same text.
    fs::create_symlink("shared/kasa.ini", link);

    ProfileFile(link).write({{"TForm1", "A", "1"}});

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "shared/kasa.ini");
    EXPECT_EQ(test::readBytes(target), "[MySql]\nIP=x\n\n[TForm1]\nA=1\n");
    // A temporary file made beside the target, rather than beside the link, would show up here.
    EXPECT_EQ(test::folderListing(folder / "shared"), "kasa.ini\n");
}

TEST(ProfileWriteReplacement, DanglingSymbolicLinkCreatesItsTarget) {
    test::TempFolder folder;
    const auto link = folder / "vycisti.INI";
    // The target does not exist yet; the write must create it beside the link instead of putting a
    // plain file in the link's place.
    fs::create_symlink("kasa.ini", link);
    ProfileFile(link).write({{"TForm1", "A", "1"}});
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(test::readBytes(folder / "kasa.ini"), "[TForm1]\nA=1\n");
}

TEST(ProfileWriteReplacement, KilledWriterLeavesTheOldOrTheNewFileWhole) {
    test::TempFolder folder;
    const auto file = folder / "vycisti.INI";
    const std::string original = test::fixture("handwritten.ini");
    // Ten values of 400 bytes make each write over 4000 bytes long, and the fill letter tells
    // which write a file came from.
    const auto values = [](char fill) {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (int i = 0; i < 10; ++i)
            pairs.emplace_back("Key" + std::to_string(i), std::string(400, fill));
        return pairs;
    };
    // Every whole state the file can be in.
    std::vector<std::string> wholeStates = {original};
    for (char fill : {'a', 'b'}) {
        test::writeBytes(file, original);
        FormStorage(file).WriteValues(values(fill));
        wholeStates.push_back(test::readBytes(file));
    }
    test::writeBytes(file, original);

    // The fixed seed gives the same series of delays in each run with the same library, from 0 to
    // 3 ms, so that the kills fall at different points of a write.
    std::mt19937 random(20240229);
    std::uniform_int_distribution<int> delayMicroseconds(0, 3000);
    for (int round = 0; round < 40; ++round) {
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        // The child writes in turn until it is killed. If a write throws, it leaves through _exit
        // and so never returns into the test runner.
        if (writer == 0) {
            try {
                for (int pass = 0;; ++pass)
                    FormStorage(file).WriteValues(values(pass % 2 ? 'a' : 'b'));
            } catch (...) {
            }
            ::_exit(1);
        }
        ::usleep(static_cast<useconds_t>(delayMicroseconds(random)));
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        // The writer has been waited for, so nothing changes the file during this read. The file
        // is not reset between rounds: the next writer starts from whatever whole state this one
        // left.
        const std::string now = test::readBytes(file);
        ASSERT_NE(std::find(wholeStates.begin(), wholeStates.end(), now), wholeStates.end())
            << "round " << round << " left:\n"
            << now;
    }
}

// Refusals: the message names the file as the program names it, and nothing changes.
void expectRefused(const fs::path& named, const std::string& message) {
    // For a write done through runAs, a result of "ok" fails here as well, so a write that went
    // through does not pass as a refusal.
    EXPECT_EQ(message, "Unable to write to " + named.string());
}

// None of the modes used has a write bit. Root may write regardless of mode bits, so under root
// the refusal has to come from looking at the mode, not from a failed open.
struct ReadOnlyCase {
    const char* name;
    mode_t mode;
    bool throughLink;
};

class ReadOnlyFile : public testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyFile, RefusedAlsoForRoot) {
    test::TempFolder folder;
    const auto file = folder / "kasa.ini";
    // With a link, the message must give the link's path, the one the program was given, although
    // the read-only file is the target.
    const auto named = GetParam().throughLink ? folder / "vycisti.INI" : file;
    const std::string before = "[MySql]\nIP=x\n[TForm1]\nA=1\n";
    test::writeBytes(file, before);
    if (GetParam().throughLink)
        fs::create_symlink("kasa.ini", named);
    ASSERT_EQ(::chmod(file.c_str(), GetParam().mode), 0);
    const ino_t inode = statusOf(file).st_ino;

    try {
        // One changed key and one new key: neither may reach the file. An exception other than
        // ProfileWriteError is not caught here and fails the test.
        FormStorage(named).WriteValues({{"A", "2"}, {"B", "3"}});
        ADD_FAILURE() << "the write went through";
    } catch (const ProfileWriteError& e) {
        expectRefused(named, e.what());
    }
    // The same mode and inode show that the file was neither opened up nor replaced on the way to
    // the refusal.
    EXPECT_EQ(statusOf(file).st_mode & 07777, GetParam().mode);
    EXPECT_EQ(statusOf(file).st_ino, inode);
    ::chmod(file.c_str(), 0600); // so that a user other than root can look inside
    EXPECT_EQ(test::readBytes(file), before);
    EXPECT_EQ(test::folderListing(folder.path()),
              GetParam().throughLink ? "kasa.ini\nvycisti.INI\n" : "kasa.ini\n");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ReadOnlyFile,
    testing::Values(ReadOnlyCase{"ReadableByAll", 0444, false}, ReadOnlyCase{"OwnerOnly", 0400, false},
                    ReadOnlyCase{"NoBitsAtAll", 0000, false}, ReadOnlyCase{"ExecutableOnly", 0555, false},
                    ReadOnlyCase{"ThroughLink", 0444, true}),
    [](const testing::TestParamInfo<ReadOnlyCase>& info) { return std::string(info.param.name); });

// Writes as a user without root's rights, in a child process.
class UnprivilegedWrite : public testing::Test {
protected:
    void SetUp() override {
        const std::optional<test::OtherUser> user = test::unprivilegedUser();
        // Skipping in SetUp also keeps the test body from running, so the tests can rely on m_user
        // being filled in.
        if (!user)
            GTEST_SKIP() << "no unprivileged user \"nobody\" on this system";
        m_user = *user;
    }

    // The file or folder belongs to the unprivileged user (root only can hand it over).
    void giveAway(const fs::path& path) const {
        // Without a switch the tests already run as this user and own what they create. lchown
        // acts on a link itself, not on its target.
        if (m_user.switches) {
            ASSERT_EQ(::lchown(path.c_str(), m_user.uid, m_user.gid), 0);
        }
    }

    std::string write(const fs::path& file) const {
        // The result is "ok" or the message of the exception. The write happens in the child, but
        // its effect on the disk is there for the parent to check.
        return test::runAs(m_user, [&] { ProfileFile(file).write({{"TForm1", "A", "2"}}); });
    }

    test::OtherUser m_user{};
    test::TempFolder m_folder;
};

TEST_F(UnprivilegedWrite, FileOfAnotherUserRefused) {
    if (!m_user.switches)
        GTEST_SKIP() << "a file of another user needs root to set up";
    const auto file = m_folder / "vycisti.INI";
    test::writeBytes(file, "[TForm1]\nA=1\n");
    // The file and its folder belong to root, and others may only read them, so the user can
    // neither write the file nor put a new one in its place.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    expectRefused(file, write(file));
    EXPECT_EQ(test::readBytes(file), "[TForm1]\nA=1\n");
}

TEST_F(UnprivilegedWrite, MissingFileInAFolderThatTakesNoFilesRefused) {
    const auto folder = m_folder / "kasa";
    fs::create_directories(folder);
    giveAway(folder);
    // Even the folder's owner has no write bit here, so no file can be created in it, whether the
    // tests run as root or not. The destructor of TempFolder adds the owner's rights back before
    // removing it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    expectRefused(folder / "vycisti.INI", write(folder / "vycisti.INI"));
    EXPECT_FALSE(fs::exists(folder / "vycisti.INI"));
}

TEST_F(UnprivilegedWrite, WritableFileInAFolderThatTakesNoFilesRewrittenInPlace) {
    const auto folder = m_folder / "kasa";
    const auto file = folder / "vycisti.INI";
    fs::create_directories(folder);
    // The old value is longer than the new one, so writing in place must also shorten the file;
    // otherwise the end of the old text would remain after A=2.
    test::writeBytes(file, "[MySql]\nIP=x\n[TForm1]\nA=1 and a longer old value\n");
    giveAway(file);
    ::chmod(folder.c_str(), 0555);
    const ino_t inode = statusOf(file).st_ino;

    EXPECT_EQ(write(file), "ok");
    EXPECT_EQ(test::readBytes(file), "[MySql]\nIP=x\n[TForm1]\nA=2\n");
    // The folder takes no new files, so the content can only have gone into the existing one, and
    // its inode number stays the same.
    EXPECT_EQ(statusOf(file).st_ino, inode);
    EXPECT_EQ(test::folderListing(folder), "vycisti.INI\n");
}

TEST_F(UnprivilegedWrite, FileOfAnotherOwnerThatAllMayWriteKeepsItsOwner) {
    if (!m_user.switches)
        GTEST_SKIP() << "a file of another user needs root to set up";
    // The folder takes the new file, but it could not be handed to the old file's owner.
    const auto file = m_folder / "vycisti.INI";
    // Root creates the file, and the two chmod calls then let others write both the file and the
    // folder. A replacement made by the unprivileged user would belong to that user, so the owner
    // check below, uid 0, would catch it.
    test::writeBytes(file, "[TForm1]\nA=1\n");
    ::chmod(file.c_str(), 0666);
    ::chmod(m_folder.path().c_str(), 0777);

    EXPECT_EQ(write(file), "ok");
    EXPECT_EQ(test::readBytes(file), "[TForm1]\nA=2\n");
    EXPECT_EQ(statusOf(file).st_uid, 0u);
    EXPECT_EQ(statusOf(file).st_mode & 07777, 0666u);
    EXPECT_EQ(test::folderListing(m_folder.path()), "vycisti.INI\n");
}

} // namespace
} // namespace vycisti
