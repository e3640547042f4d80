// vycisti: deletes the kitchen rows of a cash register's sales database that are older than a
// number of days, and empties the table of receipts for the kitchen printer.
//
// Without an argument it opens its window; with one it runs once, unattended, for a scheduler.

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "app/commandline.h"
#include "app/output.h"
#include "app/platform.h"
#include "app/unattended.h"
#include "app/version.h"
#include "app/windowmodule.h"
#include "cleanup/clock.h"
#include "cleanup/errortext.h"
#include "db/cancellation.h"
#include "db/secondstext.h"
#include "settings/profilefile.h"

namespace {

using namespace vycisti;

// Takes any stream, so that run can build the whole text in memory first and leave the writing,
// and the check that it arrived, to showText. stopRequestsHelp differs by platform and brings its
// own line breaks.
void printUsage(std::ostream& out, const std::string& program) {
    out << "Usage: " << program << " [OPTION...] [WORD...]\n"
        << "Deletes the rows of the kitchen tables kuchyne and kuchynenap dated before the\n"
        << "number of days kept, and empties the table uctenkynakl.\n\n"
        << "Without arguments the window opens.  Any option below (except --help and\n"
        << "--version) or any word not starting with \"-\" runs one cleanup unattended and\n"
        << "ends; a window shows it only where a display can really be opened.\n"
        << "The window, and a word alone on a usable display, save the day count and\n"
        << "the window's place to the settings file at the end; --no-window, --dry-run,\n"
        << "-v, --timeout and a run without a usable display never write it.  A scheduler\n"
        << "should use --no-window.\n\n"
        << "  --no-window        run without a window even where a display exists\n"
        << "  --dry-run          print per table how many rows the run would delete;\n"
        << "                     delete nothing, write nothing, open no window\n"
        << "  -v, --verbose      after a successful run print per table the rows deleted\n"
        << "                     and the tries the statement took; each try after the\n"
        << "                     first is named with its cause as it comes (no window)\n"
        << "  --timeout=SECONDS  end the run after SECONDS, cancelling the statement in\n"
        << "                     progress on the server (no window)\n"
        << "  -h, --help         show this text\n"
        << "  --version          show the version\n\n"
        << "Exit status: 0 done, 2 the run failed or its output could not be written\n"
        << "(the reason on stderr or in a box; a cleanup that was done stays done),\n"
        << "64 wrong usage, 1 the program could not start or this text could not be\n"
        << "written.  " << stopRequestsHelp << "\n\n"
        << "Settings file: " << pathText(settingsFilePath()) << '\n';
}

// The problem is the text parseCommandLine left, without a line end; run as vycisti, "--foo" gives
// the first line "vycisti: unknown option '--foo'".
void printShortUsage(std::ostream& err, const std::string& program, const std::string& problem) {
    err << program << ": " << problem << '\n'
        << "Usage: " << program << " [--no-window] [--dry-run] [-v|--verbose] [--timeout=SECONDS] [WORD...]\n"
        << "Try '" << program << " --help' for more.\n";
}

// Text asked for on standard output; a text that did not arrive is no success.
int showText(const std::string& text, const std::string& what, const std::string& program) {
    // writeAll flushes, so a full disk is noticed here, while the exit status can still tell of
    // it. The reason goes to standard error because standard output has just failed.
    if (const auto problem = writeAll(std::cout, text)) {
        std::cerr << forStream(
            std::cerr, program + ": " + what + " could not be written to standard output: " + *problem + '\n',
            Priority::Error);
        return exitStartFailed;
    }
    return exitOk;
}

// Narrows the start down step by step: texts and usage errors return from the switch, a start
// without arguments ends in the window branch, and what is left is one unattended run, tried in a
// window first where the options allow it.
int run(int argc, char** argv) {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    // Taken from the running file and not from argv[0], so a renamed executable is named as it is
    // now called.
    const std::string program = pathText(executablePath().filename());
    const std::string title = applicationTitle();
    switch (commandLine.request) {
    case CommandLine::Request::Help: {
        std::ostringstream text;
        printUsage(text, program);
        return showText(text.str(), "the help", program);
    }
    case CommandLine::Request::Version:
        return showText("vycisti " + std::string(version) + "\n", "the version", program);
    // Standard error carries this text, so output piped from standard output stays free of it.
    case CommandLine::Request::Usage: {
        std::ostringstream text;
        printShortUsage(text, program, commandLine.problem);
        std::cerr << forStream(std::cerr, text.str(), Priority::Error);
        return exitUsage;
    }
    case CommandLine::Request::Run:
        break;
    }
    // A caller of exec may pass no arguments at all, which leaves argc 0 and argv[0] null.
    const char* programName = argc > 0 && argv[0] ? argv[0] : "vycisti";

    if (!commandLine.batch) {
        std::string reason;
        const int status = runWindow(programName, nullptr, reason);
        if (status != windowUnavailable)
            return status;
        // A plain start does not fall back to a cleanup without a window: that takes an argument,
        // and the message says how to give one.
        std::cerr << forStream(std::cerr,
                               title + ": the window cannot open: " + reason + ".\n" +
                                   "To clean up without one, give any argument, for example: " + program +
                                   " --no-window\n",
                               Priority::Error);
        return exitStartFailed;
    }

    // cancelOnSignals keeps the address of this object, and the options below point to it too, so
    // it must stay in place for as long as the run works.
    Cancellation cancellation;
    // The limit counts from here, so whatever the run does before its first statement uses up part
    // of it. The steady clock keeps it unaffected when the system time is changed.
    if (commandLine.timeoutSeconds)
        cancellation.setDeadline(std::chrono::steady_clock::now() +
                                     std::chrono::seconds(*commandLine.timeoutSeconds),
                                 "the run was cancelled after its time limit of " +
                                     secondsText(*commandLine.timeoutSeconds) + " (--timeout)");
    // Has to come before the run starts: until then a stop request is not turned into a
    // cancellation.
    cancelOnSignals(cancellation);

    // The window shows the run only where it adds nothing the scheduler relies on.
    const bool windowed =
        !commandLine.noWindow && !commandLine.dryRun && !commandLine.verbose && !commandLine.timeoutSeconds;
    // No display is no error here: the reason is dropped and the same run goes on below without a
    // window. Any other status must return at once, or the cleanup would run a second time.
    if (windowed) {
        std::string reason;
        const int status = runWindow(programName, &cancellation, reason);
        if (status != windowUnavailable)
            return status;
    }
    UnattendedOptions options;
    options.dryRun = commandLine.dryRun;
    options.verbose = commandLine.verbose;
    options.cancellation = &cancellation;
    options.started = startedText(commandLine);
    return runUnattended(settingsFilePath(), SystemClock(), title, std::cerr, options, &std::cout);
}

} // namespace

int main(int argc, char** argv) {
    // Can reopen standard output and error, so it comes before their descriptors are compared with
    // the journal.
    connectConsole();
    // Until this has run, forStream adds no priorities, so it must come before the first message,
    // the one in the catch block included.
    noteJournalStreams();
    try {
        return run(argc, argv);
    } catch (...) {
        // Last chance: nothing above let it through.
        std::cerr << forStream(
            std::cerr, lastChanceMessage(std::current_exception(), pathText(executablePath().filename())),
            Priority::Error);
        return exitStartFailed;
    }
}
