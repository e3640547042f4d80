#pragma once

#include <filesystem>

#include <QString>

#include "settings/profilefile.h"

namespace vycisti {

class Cancellation;

struct WindowStart {
    // An unattended run: one quiet cleanup run, then the end.
    bool batch = false;
    // The batch run's cancellation, fired by a signal: the statement in progress is cancelled
    // on the server and the program ends with the run failed.
    const Cancellation* cancellation = nullptr;
    std::filesystem::path settingsFile = settingsFilePath();
    // Where the styles are carried.
    QString styleFolder = QStringLiteral(":/styles");
};

// The program's life on the running QApplication: the application title and icon, the
// style "Auric", the main window and its show sequence, the event loop and the shutdown.
// Returns the exit status: 0 at an ordinary end; 2 when the batch run failed, whatever
// happened afterwards, or a signal ended the program; 1 when an error escaped before the
// event loop (after the last-chance box).
int runApplication(const WindowStart& start);

} // namespace vycisti
