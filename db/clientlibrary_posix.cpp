#include "db/clientlibrary.h"

namespace vycisti {

namespace {

ClientLibrary linkedLibrary() {
    ClientLibrary library;
#define VYCISTI_CLIENT_ENTRY_LINKED(name) library.name = &::name;
    VYCISTI_CLIENT_ENTRY_POINTS(VYCISTI_CLIENT_ENTRY_LINKED)
#undef VYCISTI_CLIENT_ENTRY_LINKED
    return library;
}

} // namespace

const ClientLibrary& client() {
    static const ClientLibrary linked = linkedLibrary();
    return linked;
}

const ClientLibrary& acquireClientLibrary(const std::string&) {
    return client();
}

void releaseClientLibrary() noexcept {}

} // namespace vycisti
