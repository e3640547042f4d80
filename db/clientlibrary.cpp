/*
 * Shares one loaded client library among its users by a count under a mutex: the first acquisition
 * loads it and fills the table, and the last release unloads it and empties the table.
 */
#include "db/clientlibrary.h"

#include <mutex>

namespace vycisti {

namespace {

struct Loaded {
    std::mutex mutex;
    void* library = nullptr;
    int users = 0;
    ClientLibrary entries;
};

Loaded& loaded() {
    static Loaded instance;
    return instance;
}

} // namespace

const ClientLibrary& acquireClientLibrary(const std::string& location) {
    Loaded& state = loaded();
    const std::lock_guard lock(state.mutex);
    if (state.users == 0) {
        // Filled apart from the shared table: if loading throws, the table and the count stay as
        // they were and the next acquisition tries again.
        ClientLibrary entries;
        state.library = platform::loadClientLibrary(location, entries);
        state.entries = entries;
    }
    ++state.users;
    return state.entries;
}

const ClientLibrary& client() {
    return loaded().entries;
}

void releaseClientLibrary() noexcept {
    Loaded& state = loaded();
    const std::lock_guard lock(state.mutex);
    // A release with no users left is ignored, so the count cannot fall below zero.
    if (state.users == 0 || --state.users > 0)
        return;
    platform::unloadClientLibrary(state.library);
    state.library = nullptr;
    state.entries = ClientLibrary{};
}

} // namespace vycisti
