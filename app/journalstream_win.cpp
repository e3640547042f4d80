#include "app/output.h"

namespace vycisti {

// Windows keeps no journal behind a program's standard streams: its runs leave their events in
// the Application log instead.
bool isJournalStream(int, const char*) {
    return false;
}

} // namespace vycisti
