/*
 * Writes text so that a failure is reported with its reason, and marks lines for the journal.
 * noteJournalStreams sets two flags once at the start; forStream reads them on each call to decide
 * whether withPriority is applied.
 */
#include "app/output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace vycisti {

namespace {

bool outputIsJournal = false;
bool errorIsJournal = false;

} // namespace

std::optional<std::string> writeAll(std::ostream& out, std::string_view text) {
    if (!out)
        return std::string("an earlier write failed");
    // Cleared so that an error left by an earlier call is not given as the reason.
    errno = 0;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (out)
        return std::nullopt;
    const int error = errno;
    return error != 0 ? std::string(std::strerror(error)) : std::string("the write failed");
}

void noteJournalStreams() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    outputIsJournal = isJournalStream(1, stream);
    errorIsJournal = isJournalStream(2, stream);
}

std::string withPriority(std::string_view text, Priority priority) {
    const std::string prefix = "<" + std::to_string(static_cast<int>(priority)) + ">";
    std::string result;
    result.reserve(text.size() + prefix.size());
    // A prefix waits for the line's first character: "a\nb\n" at Error becomes "<3>a\n<3>b\n",
    // with none after the last line end.
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart)
            result += prefix;
        result += c;
        lineStart = c == '\n';
    }
    return result;
}

std::string forStream(const std::ostream& out, std::string_view text, Priority priority) {
    const bool journal = (&out == &std::cerr && errorIsJournal) || (&out == &std::cout && outputIsJournal);
    return journal ? withPriority(text, priority) : std::string(text);
}

} // namespace vycisti
