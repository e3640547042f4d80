// vycisti: deletes the kitchen rows of a cash register's sales database that are older than a
// number of days, and empties the table of receipts for the kitchen printer.
//
// Without an argument it opens its window; with one it runs once, unattended, for a scheduler.

#include <dlfcn.h>

#include <cstdio>
#include <iostream>

#include "app/commandline.h"
#include "app/display.h"
#include "app/unattended.h"
#include "app/version.h"
#include "app/windowmodule.h"
#include "cleanup/clock.h"
#include "cleanup/errortext.h"
#include "settings/profilefile.h"

namespace {

using namespace vycisti;

void printUsage(const std::string& program) {
    std::cout << "Usage: " << program << " [ARGUMENT...]\n"
              << "Deletes the rows of the kitchen tables kuchyne and kuchynenap dated before the\n"
              << "number of days kept, and empties the table uctenkynakl.\n\n"
              << "  (no argument)  open the window\n"
              << "  any argument   run one cleanup unattended and end: exit status 0 when it\n"
              << "                 succeeded, 2 when it failed (the error goes to stderr or a box)\n"
              << "  -h, --help     show this text\n"
              << "  --version      show the version\n\n"
              << "Settings file: " << settingsFilePath().string() << '\n';
}

// The window module lies beside the executable under a fixed name, so a renamed executable
// still finds it.  Nothing of it, nor of Qt, is loaded without a window.
WindowMainFunction loadWindowModule(std::string& error) {
    const auto module = executablePath().parent_path() / windowModuleFileName;
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = ::dlerror();
        return nullptr;
    }
    auto entry = reinterpret_cast<WindowMainFunction>(::dlsym(handle, windowModuleEntryName));
    if (!entry)
        error = ::dlerror();
    return entry;
}

int run(int argc, char** argv) {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    const std::string title = applicationTitle();
    switch (commandLine.request) {
    case CommandLine::Request::Help:
        printUsage(executablePath().filename().string());
        return exitOk;
    case CommandLine::Request::Version:
        std::cout << "vycisti " << version << '\n';
        return exitOk;
    case CommandLine::Request::Run:
        break;
    }

    if (displayAvailable()) {
        std::string error;
        if (const WindowMainFunction windowMain = loadWindowModule(error))
            return windowMain(argc, argv, commandLine.batch ? 1 : 0);
        std::cerr << title << ": cannot load the window module: " << error << '\n';
        if (!commandLine.batch)
            return exitStartFailed;
    } else if (!commandLine.batch) {
        std::cerr << title << ": the window needs a display (DISPLAY or WAYLAND_DISPLAY).\n"
                  << "To clean up without one, give any argument, for example: "
                  << executablePath().filename().string() << " run\n";
        return exitStartFailed;
    }
    return runUnattended(settingsFilePath(), SystemClock(), title, std::cerr);
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (...) {
        // Last chance: nothing above let it through.
        std::cerr << lastChanceMessage(std::current_exception(), executablePath().filename().string());
        return exitStartFailed;
    }
}
