#include "db/clientlibrary.h"

#include <windows.h>

#include <stdexcept>

#include "text/windowstext.h"

namespace vycisti::platform {

namespace {

[[noreturn]] void notFound(const std::string& location) {
    throw std::runtime_error("None of the dynamic libraries can be found or is not loadable: " + location +
                             " !\n\rUse TZConnection.LibraryLocation if the location is invalid.");
}

[[noreturn]] void notLoadable(const std::string& location) {
    throw std::runtime_error(
        "Client-Library " + location +
        " found but could not be loaded. Check compile-target and library compatibility!");
}

// Every entry point, or false where the library lacks one.
bool resolve(HMODULE module, ClientLibrary& entries) {
    bool complete = true;
#define VYCISTI_CLIENT_ENTRY_RESOLVE(name)                                                                   \
    entries.name =                                                                                           \
        reinterpret_cast<decltype(entries.name)>(reinterpret_cast<void*>(::GetProcAddress(module, #name)));  \
    complete = complete && entries.name != nullptr;
    VYCISTI_CLIENT_ENTRY_POINTS(VYCISTI_CLIENT_ENTRY_RESOLVE)
#undef VYCISTI_CLIENT_ENTRY_RESOLVE
    return complete;
}

} // namespace

void* loadClientLibrary(const std::string& location, ClientLibrary& entries) {
    // The location made whole against the working directory, so that this one file is loaded
    // and no folder of the system's search for libraries is tried.
    const std::wstring relative = wide(location);
    const DWORD length = ::GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr);
    if (relative.empty() || length == 0)
        notFound(location);
    std::wstring full(length, L'\0');
    full.resize(::GetFullPathNameW(relative.c_str(), length, full.data(), nullptr));

    const DWORD attributes = ::GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        notFound(location);
    // A library that cannot load fails here, quietly: no box asks the operator anything.
    DWORD previousMode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE module = ::LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ::SetThreadErrorMode(previousMode, nullptr);
    if (module == nullptr)
        notLoadable(location);
    if (!resolve(module, entries)) {
        ::FreeLibrary(module);
        notLoadable(location);
    }
    return module;
}

// A library that loaded stays loaded until the program ends.  Connector/C 3.4 built with
// MinGW-w64 registers the clean-up of its hash providers with _onexit, which there fills the
// program's list, not the library's: after an unload the program would crash on its way out.
void unloadClientLibrary(void*) noexcept {}

} // namespace vycisti::platform
