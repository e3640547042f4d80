// The rewrite in place, the one save step that changes the very file that was read, over the
// platform's own file operations: each call is seen, and made to fail in turn, on a real file.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "settings/savefile.h"
#include "tests/settings/testfiles.h"

namespace fs = std::filesystem;

namespace vycisti {
namespace {

// The platform's file, with each call logged ("read", "allocate 4321", "write 0+4321",
// "setLength 4321", "flush", "close") and the one at a given place of the log failed.  A
// failed write of more than one byte writes the first half of them first.
class WatchedFile : public SaveFile {
public:
    explicit WatchedFile(std::unique_ptr<SaveFile> file) : m_file(std::move(file)) {}

    std::size_t failAt = 0; // a place in the log, from 1; 0: none
    // What allocate answers without asking the file system, where it is forced.
    Allocation allocation = Allocation::Done;
    bool allocationForced = false;
    std::vector<std::string> log;

    bool read(std::string& bytes, std::size_t limit) override {
        return call("read", [&] { return m_file->read(bytes, limit); });
    }
    bool writeAt(std::string_view bytes, std::size_t offset) override {
        const std::string line = "write " + std::to_string(offset) + "+" + std::to_string(bytes.size());
        if (failing() && bytes.size() > 1)
            m_file->writeAt(bytes.substr(0, bytes.size() / 2), offset);
        return call(line, [&] { return m_file->writeAt(bytes, offset); });
    }
    Allocation allocate(std::size_t length) override {
        Allocation result = Allocation::Failed;
        if (!failing())
            result = allocationForced ? allocation : m_file->allocate(length);
        log.push_back("allocate " + std::to_string(length) +
                      (result == Allocation::Done          ? ""
                       : result == Allocation::Unsupported ? ": unsupported"
                                                           : ": failed"));
        return result;
    }
    bool setLength(std::size_t length) override {
        return call("setLength " + std::to_string(length), [&] { return m_file->setLength(length); });
    }
    bool flush() override {
        return call("flush", [&] { return m_file->flush(); });
    }
    bool close() override {
        return call("close", [&] { return m_file->close(); });
    }

private:
    bool failing() const { return failAt == log.size() + 1; }
    template <typename Call> bool call(const std::string& line, Call real) {
        if (failing()) {
            log.push_back(line + ": failed");
            return false;
        }
        const bool ok = real();
        log.push_back(ok ? line : line + ": failed");
        return ok;
    }

    std::unique_ptr<SaveFile> m_file;
};

class RewriteInPlaceSteps : public testing::Test {
protected:
    // The file as it was read: its bytes and what the save knows of it.
    FileStatus readAs(const std::string& bytes) {
        test::writeBytes(m_path, bytes);
        const BoundedRead read = readBounded(m_path);
        EXPECT_EQ(read.outcome, BoundedRead::Outcome::Read);
        EXPECT_EQ(read.bytes, bytes);
        return read.status;
    }

    // The rewrite of the file read with old as its content; arrange prepares the watched file.
    // The calls in order, without the closing of a file left open by a refusal.
    std::vector<std::string> rewrite(const FileStatus& status, const std::string& old,
                                     const std::string& bytes, bool expected,
                                     const std::function<void(WatchedFile&)>& arrange = {}) {
        std::unique_ptr<SaveFile> opened = openToRewrite(m_path, status);
        if (!opened) {
            ADD_FAILURE() << "the file read cannot be opened to be rewritten";
            return {};
        }
        WatchedFile file(std::move(opened));
        if (arrange)
            arrange(file);
        EXPECT_EQ(rewriteInPlace(file, old, bytes), expected);
        return file.log;
    }

    test::TempFolder m_folder;
    const fs::path m_path = m_folder / "vycisti.INI";
    // Of one settings file's size, the longer content over a page more.
    const std::string m_short = "[TForm1]\r\nEdit1_Text=21\r\nNote=" + std::string(3000, 'x') + "\r\n";
    const std::string m_long = "[TForm1]\r\nEdit1_Text=14\r\nNote=" + std::string(9000, 'y') + "\r\n";
};

// The space for longer content is taken before the first byte changes, so that the rewrite
// cannot stop for want of it, and the old bytes, which need no new space, can always go back.
// Where the file system keeps no reservations the part beyond the old end goes on first; where
// there is no space, nothing is written at all.
TEST_F(RewriteInPlaceSteps, ReservesTheSpaceBeforeAnyByteChanges) {
    const std::string oldLength = std::to_string(m_short.size()), newLength = std::to_string(m_long.size());
    const std::string grown = std::to_string(m_long.size() - m_short.size());

    struct Row {
        const char* name;
        SaveFile::Allocation allocation;
        bool saved;
        std::vector<std::string> log;
    };
    const Row rows[] = {
        {"reserved",
         SaveFile::Allocation::Done,
         true,
         {"read", "allocate " + newLength, "write 0+" + newLength, "setLength " + newLength, "flush",
          "close"}},
        {"file system without reservations",
         SaveFile::Allocation::Unsupported,
         true,
         {"read", "allocate " + newLength + ": unsupported", "write " + oldLength + "+" + grown, "flush",
          "write 0+" + newLength, "setLength " + newLength, "flush", "close"}},
        {"no space", SaveFile::Allocation::Failed, false, {"read", "allocate " + newLength + ": failed"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rewrite(readAs(m_short), m_short, m_long, row.saved,
                          [&](WatchedFile& file) {
                              file.allocation = row.allocation;
                              file.allocationForced = true;
                          }),
                  row.log);
        EXPECT_TRUE(test::readBytes(m_path) == (row.saved ? m_long : m_short))
            << "the file is not the " << (row.saved ? "new" : "old") << " one";
    }

    // The platform's own reservation, where its file system keeps them, leaves the file as it
    // was until the first write.
    const FileStatus status = readAs(m_short);
    std::unique_ptr<SaveFile> file = openToRewrite(m_path, status);
    ASSERT_TRUE(file);
    const SaveFile::Allocation allocation = file->allocate(m_long.size());
    file->close();
    EXPECT_NE(allocation, SaveFile::Allocation::Failed);
    EXPECT_TRUE(test::readBytes(m_path) == m_short);
}

// Each call of the rewrite made to fail in turn, a write part-way: the save is refused and the
// file holds the old bytes exactly, neither followed by the tail of longer new content nor cut
// to the length of shorter new content.
TEST_F(RewriteInPlaceSteps, AFailedRewriteLeavesTheOldBytesAtTheOldLength) {
    for (const auto& [name, before, after] :
         {std::tuple{"longer", m_short, m_long}, {"shorter", m_long, m_short}}) {
        const std::vector<std::string> calls = rewrite(readAs(before), before, after, true);
        ASSERT_EQ(test::readBytes(m_path), after) << name;
        // The last call, the close, comes after the new content is whole.
        for (std::size_t place = 1; place < calls.size(); ++place) {
            SCOPED_TRACE(std::string(name) + ", " + calls[place - 1] + " failing");
            rewrite(readAs(before), before, after, false, [&](WatchedFile& file) { file.failAt = place; });
            const std::string now = test::readBytes(m_path);
            EXPECT_EQ(now.size(), before.size());
            EXPECT_TRUE(now == before) << "the file is not as before";
        }
    }
}

// A file that someone changed since it was read is not overwritten, whatever its length: the
// save is refused before anything is written.
TEST_F(RewriteInPlaceSteps, RefusesAFileChangedSinceItWasRead) {
    std::string sameLength = m_short;
    sameLength.replace(sameLength.find("21"), 2, "90");
    struct Row {
        const char* name;
        std::string changed;
    };
    const Row rows[] = {{"same length, other bytes", sameLength},
                        {"longer", m_short + "Top=10\r\n"},
                        {"shorter", m_short.substr(0, 20)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FileStatus status = readAs(m_short);
        test::writeBytes(m_path, row.changed);
        EXPECT_EQ(rewrite(status, m_short, m_long, false), std::vector<std::string>{"read"});
        EXPECT_TRUE(test::readBytes(m_path) == row.changed) << "the changed file was overwritten";
    }
}

} // namespace
} // namespace vycisti
