#include "db/clientlibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>

namespace vycisti {

namespace {

struct Loaded {
    std::mutex mutex;
    void* handle = nullptr;
    int users = 0;
    ClientLibrary entries;
};

Loaded& loaded() {
    static Loaded instance;
    return instance;
}

[[noreturn]] void notLoadable(const char* reason) {
    throw std::runtime_error(
        std::string("The MariaDB client library " VYCISTI_CLIENT_SONAME " cannot be loaded: ") +
        (reason ? reason : "unknown reason"));
}

} // namespace

// Loaded by its soname when a connection first needs it, not when the program starts: the
// window then appears without waiting for the library and its TLS libraries, and a system
// that lacks it still starts and says so when a run begins.
const ClientLibrary& acquireClientLibrary(const std::string&) {
    Loaded& library = loaded();
    const std::lock_guard lock(library.mutex);
    if (library.users > 0) {
        ++library.users;
        return library.entries;
    }
    if (!library.handle) {
        void* handle = ::dlopen(VYCISTI_CLIENT_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            notLoadable(::dlerror());
        ClientLibrary entries;
#define VYCISTI_CLIENT_ENTRY_RESOLVE(name)                                                                   \
    entries.name = reinterpret_cast<decltype(entries.name)>(::dlsym(handle, #name));                         \
    if (!entries.name) {                                                                                     \
        const std::string missing = "it has no function " #name;                                             \
        ::dlclose(handle);                                                                                   \
        notLoadable(missing.c_str());                                                                        \
    }
        VYCISTI_CLIENT_ENTRY_POINTS(VYCISTI_CLIENT_ENTRY_RESOLVE)
#undef VYCISTI_CLIENT_ENTRY_RESOLVE
        library.handle = handle;
        library.entries = entries;
    }
    library.users = 1;
    return library.entries;
}

const ClientLibrary& client() {
    return loaded().entries;
}

// The library stays loaded once it was: its TLS libraries register handlers at exit that
// must not outlive their code.
void releaseClientLibrary() noexcept {
    Loaded& library = loaded();
    const std::lock_guard lock(library.mutex);
    if (library.users > 0)
        --library.users;
}

} // namespace vycisti
