// The priority of the program's lines where its output is the journal.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/output.h"

namespace vycisti {
namespace {

TEST(JournalPriority, EveryLineBeginsWithIt) {
    struct Case {
        const char* text;
        Priority priority;
        const char* expected;
    };
    for (const Case& c : {
             Case{"vycisti: SQL Error: Access denied.\n", Priority::Error,
                  "<3>vycisti: SQL Error: Access denied.\n"},
             Case{"kuchyne: try 2 after error 1205\n", Priority::Warning,
                  "<4>kuchyne: try 2 after error 1205\n"},
             Case{"kuchyne: 1 row deleted, 1 try\n", Priority::Info, "<6>kuchyne: 1 row deleted, 1 try\n"},
             // A message of several lines: the journal takes each line as an entry of its own.
             Case{"vycisti: first\nUse it.\n", Priority::Error, "<3>vycisti: first\n<3>Use it.\n"},
             Case{"no line break", Priority::Error, "<3>no line break"},
             Case{"", Priority::Error, ""},
         })
        EXPECT_EQ(withPriority(c.text, c.priority), c.expected) << c.text;
}

class Pipe {
public:
    Pipe() {
        if (::pipe(m_ends) != 0)
            throw std::runtime_error("no pipe");
    }
    ~Pipe() {
        ::close(m_ends[0]);
        ::close(m_ends[1]);
    }
    int writeEnd() const { return m_ends[1]; }
    // "device:inode", as systemd writes JOURNAL_STREAM.
    std::string stream() const {
        struct stat status {};
        ::fstat(m_ends[1], &status);
        return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    }

private:
    int m_ends[2];
};

TEST(JournalPriority, OnlyTheStreamThatJournalStreamNamesIsTheJournal) {
    const Pipe journal, other;
    EXPECT_TRUE(isJournalStream(journal.writeEnd(), journal.stream().c_str()));
    EXPECT_FALSE(isJournalStream(other.writeEnd(), journal.stream().c_str()));
    const std::string device = journal.stream().substr(0, journal.stream().find(':'));
    for (const std::string& value : {std::string(), std::string("garbage"), device, device + ":",
                                     journal.stream() + ":1", journal.stream() + "x", ":" + journal.stream()})
        EXPECT_FALSE(isJournalStream(journal.writeEnd(), value.c_str())) << value;
    EXPECT_FALSE(isJournalStream(journal.writeEnd(), nullptr));
    // A descriptor that is not open is no stream at all.
    EXPECT_FALSE(isJournalStream(-1, journal.stream().c_str()));
}

} // namespace
} // namespace vycisti
