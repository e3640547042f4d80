#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace vycisti {

// Writes the text and flushes the stream; the reason where the text could not be written
// (a full disk, a closed descriptor, a reader gone).  A stream that failed before stays failed.
std::optional<std::string> writeAll(std::ostream& out, std::string_view text);

// How much a line of the program's output matters, as the journal files it: the syslog levels
// that systemd reads from a "<N>" at the start of a line.
enum class Priority {
    Error = 3,   // the line that ends a failed run
    Warning = 4, // a try after a failure; a settings file that cannot be read
    Info = 6,    // the counts of --verbose and --dry-run
};

// Whether the descriptor is the stream that journalStream names: "device:inode", as systemd
// sets JOURNAL_STREAM for a service whose standard output or error it connects to the journal.
bool isJournalStream(int fd, const char* journalStream);

// Notes which of standard output and error lead to the journal, from JOURNAL_STREAM.  Once, at
// the start, before anything is written.
void noteJournalStreams();

// Each line of the text begun with the priority's "<N>".
std::string withPriority(std::string_view text, Priority priority);

// The text as it is to be written to out: where out is standard output or error leading to
// the journal, each line carries its priority; everywhere else (a terminal, a file, a pipe to
// cron's mail) the text is unchanged.
std::string forStream(const std::ostream& out, std::string_view text, Priority priority);

} // namespace vycisti
