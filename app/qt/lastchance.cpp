#include "app/qt/lastchance.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <dlfcn.h>

#include <QApplication>

#include "cleanup/errortext.h"
#include "settings/profilefile.h"
#include "ui/messagebox.h"

namespace vycisti {

namespace {

// The file name of the module that holds this code: the window module, or the executable
// it is linked into.
std::string moduleFileName() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&moduleFileName), &info) && info.dli_fname && *info.dli_fname)
        return std::filesystem::path(info.dli_fname).filename().string();
    return executablePath().filename().string();
}

} // namespace

void showLastChance(std::exception_ptr error) noexcept {
    const QString text = QString::fromStdString(lastChanceMessage(error, moduleFileName()));
    if (qApp)
        showApplicationErrorBox(text);
    else
        std::fputs(text.toLocal8Bit().constData(), stderr);
}

} // namespace vycisti
