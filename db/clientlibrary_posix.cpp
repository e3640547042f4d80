#include "db/clientlibrary.h"

#include <dlfcn.h>

#include <stdexcept>

namespace vycisti::platform {

namespace {

[[noreturn]] void notLoadable(const std::string& reason) {
    throw std::runtime_error("The MariaDB client library " VYCISTI_CLIENT_SONAME " cannot be loaded: " +
                             reason);
}

} // namespace

// Loaded by its soname when a connection first needs it, not when the program starts: the
// window then appears without waiting for the library and its TLS libraries, and a system
// that lacks it still starts and says so when a run begins.
void* loadClientLibrary(const std::string&, ClientLibrary& entries) {
    void* library = ::dlopen(VYCISTI_CLIENT_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        notLoadable(reason ? reason : "unknown reason");
    }
#define VYCISTI_CLIENT_ENTRY_RESOLVE(name)                                                                   \
    entries.name = reinterpret_cast<decltype(entries.name)>(::dlsym(library, #name));                        \
    if (!entries.name)                                                                                       \
        notLoadable("it has no function " #name);
    VYCISTI_CLIENT_ENTRY_POINTS(VYCISTI_CLIENT_ENTRY_RESOLVE)
#undef VYCISTI_CLIENT_ENTRY_RESOLVE
    return library;
}

// The library stays loaded: its TLS libraries register handlers at exit that must not
// outlive their code.  A later load finds it in place.
void unloadClientLibrary(void*) noexcept {}

} // namespace vycisti::platform
