/*
 * Turns an escaped exception into text for the user. The exception is rethrown to learn its class
 * and message, and the module's file name is looked up from the address of a function in it. The
 * text goes to a box when a QApplication exists, otherwise to stderr. The exception pointer must
 * not be null.
 */
#include "app/window/lastchance.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <cxxabi.h>
#include <dlfcn.h>

#include <QApplication>

#include "app/executable.h"
#include "ui/messagebox.h"

namespace vycisti {

namespace {

std::string demangled(const char* name) {
    int status = 0;
    // The demangler allocates its result with malloc, so free must release it.
    std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                         &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

// The file name of the module that holds this code: the window module, or the executable
// it is linked into.
std::string moduleFileName() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&moduleFileName), &info) && info.dli_fname && *info.dli_fname)
        return std::filesystem::path(info.dli_fname).filename().string();
    return executablePath().filename().string();
}

} // namespace

QString lastChanceText(const std::string& className, const std::string& module, std::uintptr_t address,
                       const std::string& message) {
    QString text = QString::fromStdString(message);
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    // One call fills all four places in a single pass, so a "%1" inside the message stays as it
    // is.
    return QStringLiteral("Exception %1 in module %2 at %3.\n%4\n")
        .arg(QString::fromStdString(className), QString::fromStdString(module),
             QStringLiteral("%1")
                 .arg(quint64(address), int(sizeof(void*) * 2), 16, QLatin1Char('0'))
                 .toUpper(),
             text);
}

void showLastChance(std::exception_ptr error) noexcept {
    std::string className;
    std::string message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Asked inside the handler, this gives the class thrown, such as std::runtime_error, not
        // the base caught.
        className = demangled(abi::__cxa_current_exception_type()->name());
        message = e.what();
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        // The message stays empty here, so its line becomes a lone ".".
        className = type ? demangled(type->name()) : "unknown";
    }
    const QString text = lastChanceText(className, moduleFileName(), 0, message);
    if (qApp)
        showApplicationErrorBox(text);
    else
        std::fputs(text.toLocal8Bit().constData(), stderr);
}

} // namespace vycisti
