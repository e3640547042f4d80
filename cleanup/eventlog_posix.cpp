#include "cleanup/runtrace.h"

namespace vycisti {

// Here the run's lines go to standard error and output, which a service's journal or a
// scheduler's mail keeps: there is no log of the system's own to write.
void writeRunEvent(const RunEvent&) noexcept {}

} // namespace vycisti
