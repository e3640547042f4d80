/*
 * Gives fuzz targets one settings file on disk, its content replaced at each write. Writing and
 * reading both reach it through settingsFile, whose first call creates the temporary folder that
 * holds it.
 */
#include "fuzz/fuzzfile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vycisti::fuzz {

namespace {

struct Folder {
    fs::path path;
    Folder() {
        // Memory-backed where there is such a folder: every input goes through it.
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string name = (base / "vycisti-fuzz-XXXXXX").string();
        // mkdtemp replaces the six X's inside the string itself, so the path is taken from it only
        // afterwards.
        if (!::mkdtemp(name.data()))
            throw std::runtime_error("cannot create a folder for the fuzzing run");
        path = name;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

} // namespace

const fs::path& settingsFile() {
    // Built once, on the first call; `folder` must come first because `file` is derived from its
    // path.
    static const Folder folder;
    static const fs::path file = folder.path / "vycisti.INI";
    return file;
}

void writeSettingsFile(std::string_view bytes) {
    std::ofstream out(settingsFile(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush())
        fail("cannot write the settings file");
}

std::string readSettingsFile() {
    std::ifstream in(settingsFile(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}

} // namespace vycisti::fuzz
