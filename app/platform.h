#pragma once

#include <string>

namespace vycisti {

class Cancellation;

// The window, where one can open; windowUnavailable with the reason otherwise.  A batch run
// (batch given) in the window is cancelled as the headless one is.
int runWindow(const char* programName, const Cancellation* batch, std::string& reason);

// What asks a running program to end (signals; on Windows the console's events, the end of
// the session and a scheduler's stop) cancels the statement in progress on the server before
// the process ends.
void cancelOnSignals(Cancellation& cancellation);

// Standard output and error made ready to be written: on Windows, where they lead nowhere (a
// program without a console of its own, started from one), connected to the console of the
// parent; elsewhere a closed descriptor taken by /dev/null, and a reader that went away made
// an error of the write rather than the end of the process.
void connectConsole();

// The line of --help that says what cancels a run.
extern const char* const stopRequestsHelp;

} // namespace vycisti
