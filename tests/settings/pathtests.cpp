/*
 * Checks where the program looks for its settings file, first as a rule on path text and then on a
 * running process. The table feeds made-up executable paths to settingsFilePathFor. The last test
 * copies the probe executable into a temporary folder, starts it through a shell from two working
 * folders and through a link, and compares the one line it prints with the expected path.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "settings/profilefile.h"
#include "tests/settings/testfiles.h"

namespace fs = std::filesystem;

namespace vycisti {
namespace {

using test::PrintTo;

struct PathCase {
    const char* name;
    const char* executable;
    const char* expected;
};

class SettingsPathRule : public testing::TestWithParam<PathCase> {};

TEST_P(SettingsPathRule, ReplacesTheExtensionByIni) {
    EXPECT_EQ(settingsFilePathFor(GetParam().executable), fs::path(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Names, SettingsPathRule,
    testing::Values(PathCase{"NoExtension", "/opt/kasa/vycisti", "/opt/kasa/vycisti.INI"},
                    PathCase{"WindowsName", "/opt/kasa/VYCISTI.EXE", "/opt/kasa/VYCISTI.INI"},
                    PathCase{"LastDotOnly", "/opt/kasa/vycisti.1.0.bin", "/opt/kasa/vycisti.1.0.INI"},
                    PathCase{"DotInFolderOnly", "/opt/kasa.d/vycisti", "/opt/kasa.d/vycisti.INI"},
                    PathCase{"TrailingDot", "/opt/kasa/vycisti.", "/opt/kasa/vycisti.INI"},
                    PathCase{"LowerCaseIni", "/opt/kasa/vycisti.ini", "/opt/kasa/vycisti.INI"}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// What the probe executable prints as its settings file when started from cwd by command.
std::string probe(const fs::path& cwd, const fs::path& command) {
    // The quotes let the shell take a path with blanks as one word; neither path may hold an
    // apostrophe itself.
    const std::string line = "cd '" + cwd.string() + "' && '" + command.string() + "'";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe)
        return "popen failed";
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    ::pclose(pipe);
    // The probe ends its line with a newline, which is no part of the path.
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

TEST(SettingsPath, IsBesideTheRealExecutableWhateverTheWorkingFolder) {
    test::TempFolder folder;
    fs::create_directories(folder / "kasa");
    fs::create_directories(folder / "elsewhere");
    fs::create_directories(folder / "links");
    const fs::path executable = folder / "kasa" / "VYCISTI.EXE";
    fs::copy_file(VYCISTI_PATH_PROBE, executable);
    fs::create_symlink(executable, folder / "links" / "cleanup");
    // Expected paths are compared as text, so a link in the temporary folder's own path has to be
    // resolved first; canonical needs the folder to exist.
    const fs::path real = fs::canonical(folder.path());

    const fs::path expected = real / "kasa" / "VYCISTI.INI";
    EXPECT_EQ(probe(folder / "elsewhere", executable), expected.string());
    EXPECT_EQ(probe(folder / "kasa", "./VYCISTI.EXE"), expected.string());
    EXPECT_EQ(probe(folder / "elsewhere", folder / "links" / "cleanup"), expected.string());
}

} // namespace
} // namespace vycisti
