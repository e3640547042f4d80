#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/formplacement.h"
#include "settings/profilefile.h"

namespace vycisti {

// The day count as the window is designed with it.
inline constexpr const char* designedDayCount = "21";

// The window's form storage: reads and writes single values of one section of the settings
// file.  The current section is the window's own ("TForm1") unless set otherwise.
class FormStorage {
public:
    // Compared with the stored "FormVersion": a lower stored version skips the restore.
    static constexpr std::int32_t Version = 0;

    explicit FormStorage(std::filesystem::path iniFileName = settingsFilePath(),
                         std::string defaultSection = "TForm1");

    // The empty text selects the default section again.
    void setIniSection(std::string section);
    const std::string& iniSection() const { return m_section; }
    const std::filesystem::path& iniFileName() const { return m_file.path(); }

    // The value of key in the current section; def when the file, the section or the key is
    // absent.  Throws SettingsReadError where the file is there but cannot be read.
    std::string ReadString(std::string_view key, std::string_view def) const;

    // The value of key as an integer ("0x" taken as "$", decimal in the signed 32-bit range,
    // at most eight hexadecimal digits); def when absent, empty or not an integer.  Throws
    // SettingsReadError as ReadString does.
    std::int32_t ReadInteger(std::string_view key, std::int32_t def) const;

    // Writes the values into the current section in one pass, applying the quoting rule of
    // text values.  Throws ProfileWriteError.
    void WriteValues(const std::vector<std::pair<std::string, std::string>>& values) const;

    // The restore pass, when the window is first shown: the stored placement, state and day
    // count from the current section.  Sets the restored flag.  A file that is there but cannot
    // be read raises SettingsReadError before anything is applied, and leaves the flag clear:
    // the save passes then write nothing over a file whose values were never seen.
    void RestoreFormPlacement(FormPlacement& window);

    // The save pass, on a close request: the window's placement, state and day count into the
    // current section, as one replacement of the file.  Does nothing before a restore pass;
    // sets the saved flag once the file is written.  Throws ProfileWriteError, leaving the
    // file as it was.
    void SaveFormPlacement(FormPlacement& window);

    // The save at destruction: a save pass with "Visible" 1, unless a complete save happened
    // since the last restore.
    void SaveAtDestruction(FormPlacement& window);

    bool restored() const { return m_restored; }
    bool saved() const { return m_saved; }
    bool destroying() const { return m_destroying; }

private:
    void restorePosition(FormPlacement& window) const;
    void restoreState(FormPlacement& window) const;

    ProfileFile m_file;
    std::string m_defaultSection;
    std::string m_section;
    bool m_restored = false;
    bool m_saved = false;
    bool m_destroying = false;
};

// The day count that the restore pass would put into Edit1, for a run without a window: the
// stored "Edit1_Text" of the current section trimmed, the designed "21" where it is absent
// or the stored "FormVersion" is below the storage's version.  Throws SettingsReadError.
std::string storedDayCount(const FormStorage& storage);

} // namespace vycisti
