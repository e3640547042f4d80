/*
 * Gives the settings tests a scratch folder and whole-file byte access. A test creates the folder,
 * writes exact bytes into it, lets the code under test change them, then compares the bytes and
 * the sorted names; the destructor clears up. Errors are thrown, except in the destructor, which
 * ignores them.
 */
#include "tests/settings/testfiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace vycisti::test {

TempFolder::TempFolder() {
    std::random_device random;
    // create_directory returns false for a name already taken, so another random name is drawn;
    // when attempts 0 to 100 all collide, it throws.
    for (int attempt = 0; m_path.empty(); ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() / ("vycisti-settings-" + std::to_string(random()));
        if (fs::create_directory(candidate))
            m_path = candidate;
        else if (attempt == 100)
            throw std::runtime_error("cannot create a temporary folder");
    }
    // Set outright, so the folder ends up 0755 whatever the umask is.
    fs::permissions(m_path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
}

TempFolder::~TempFolder() {
    // The walk reaches a folder before stepping into it, so the added owner rights come in time.
    // Links are passed over because permissions() would follow them to their target.
    std::error_code ec;
    // Folders a test made read-only must open up again before they can be emptied.
    for (auto it = fs::recursive_directory_iterator(m_path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory() && !it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string fixture(std::string_view name) {
    return readBytes(fs::path(VYCISTI_TEST_DATA) / "settings" / name);
}

std::string folderListing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets a test compare with a fixed text such as
    // "a\nb\n".
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const auto& name : names)
        listing += name + "\n";
    return listing;
}

} // namespace vycisti::test
