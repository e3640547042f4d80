/*
 * Compares the device and inode named in JOURNAL_STREAM with those fstat reports for the
 * descriptor; unset, malformed or unreadable means no journal.
 */
#include "app/output.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>

namespace vycisti {

bool isJournalStream(int fd, const char* journalStream) {
    if (!journalStream || !*journalStream)
        return false;
    std::uintmax_t device = 0, inode = 0;
    int length = 0;
    // sscanf does not count %n, hence 2; for "8:12x" length is 4, and the "x" there refuses the
    // text.
    if (std::sscanf(journalStream, "%" SCNuMAX ":%" SCNuMAX "%n", &device, &inode, &length) != 2 ||
        journalStream[length] != '\0')
        return false;
    struct stat status {};
    return ::fstat(fd, &status) == 0 && static_cast<std::uintmax_t>(status.st_dev) == device &&
           static_cast<std::uintmax_t>(status.st_ino) == inode;
}

} // namespace vycisti
