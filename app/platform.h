#pragma once

#include <string>

namespace vycisti {

class Cancellation;

// The window, where one can open; windowUnavailable with the reason otherwise.
int runWindow(const char* programName, bool batch, std::string& reason);

// What asks a running program to end (signals; on Windows the console's events, the end of
// the session and a scheduler's stop) cancels the statement in progress on the server before
// the process ends.
void cancelOnSignals(Cancellation& cancellation);

// Where standard output and error lead nowhere (a Windows program without a console of its
// own, started from one), they are connected to the console of the parent.  Elsewhere nothing.
void connectConsole();

// The line of --help that says what cancels a run.
extern const char* const stopRequestsHelp;

} // namespace vycisti
