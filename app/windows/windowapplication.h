#pragma once

namespace vycisti {

class Cancellation;

// Whether the process sits on a window station that someone sees.  A scheduled task that runs
// whether or not a user is logged on gets one that nobody sees: a box there would wait forever.
bool interactiveDesktop();

// The program with its window on Windows: the application's hidden window, the main window
// shown (the batch run in its FormShow), the message loop, and the shutdown that saves the
// window section.  Returns the exit status, or windowUnavailable where there is no interactive
// desktop (nothing has run then).
int runWindowApplication(bool batch, const Cancellation* cancellation = nullptr);

} // namespace vycisti
