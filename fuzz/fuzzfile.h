#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vycisti::fuzz {

// One settings file for the whole fuzzing run, in a folder of its own that goes when the
// process ends; each input is written to it anew.
const std::filesystem::path& settingsFile();
void writeSettingsFile(std::string_view bytes);
std::string readSettingsFile();

// Stops the run with the message, so that libFuzzer keeps the input.
[[noreturn]] void fail(const std::string& message);

} // namespace vycisti::fuzz
