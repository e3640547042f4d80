#pragma once

#include <filesystem>

#include <QString>

#include "settings/profilefile.h"

namespace vycisti {

struct WindowStart {
    // At least one non-empty command-line argument: one quiet cleanup run, then the end.
    bool batch = false;
    std::filesystem::path settingsFile = settingsFilePath();
    // Where the styles are carried.
    QString styleFolder = QStringLiteral(":/styles");
};

// The program's life on the running QApplication: the application title and icon, the
// style "Auric", the main window and its show sequence, the event loop and the shutdown.
// Returns the exit status: 0 at an ordinary end; 2 when the batch run failed, whatever
// happened afterwards; 1 when an error escaped before the event loop (after the last-chance
// box).
int runApplication(const WindowStart& start);

} // namespace vycisti
