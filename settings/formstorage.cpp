#include "settings/formstorage.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <stdexcept>

#include "settings/integertext.h"
#include "text/encoding.h"

namespace vycisti {

namespace {

// A stored coordinate near the end of the range must not overflow; such a rectangle is then
// empty and not applied.
int clampedSum(int a, int b) {
    const long long sum = static_cast<long long>(a) + b;
    return static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX));
}

std::string screenSuffix(const FormPlacement& window) {
    return "(" + std::to_string(window.screenWidth()) + "x" + std::to_string(window.screenHeight()) + ")";
}

std::string fourNumbers(int a, int b, int c, int d) {
    return std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d);
}

// The four numbers of a stored position: words split at runs of blanks and commas, a missing
// or non-numeric word taking its default.
std::array<int, 4> fourWords(std::string_view text, const std::array<int, 4>& defaults) {
    std::array<int, 4> numbers = defaults;
    const auto separator = [](char c) { return c == ' ' || c == '\t' || c == ','; };
    std::size_t pos = 0;
    for (std::size_t word = 0; word < numbers.size(); ++word) {
        while (pos < text.size() && separator(text[pos]))
            ++pos;
        if (pos == text.size())
            break;
        const std::size_t start = pos;
        while (pos < text.size() && !separator(text[pos]))
            ++pos;
        if (const auto value = parseInteger(text.substr(start, pos - start), HexDigits::ValueBelow2To32))
            numbers[word] = *value;
    }
    return numbers;
}

WindowState stateForShowCmd(int showCmd) {
    switch (showCmd) {
    case ShowCmd::ShowMinimized:
    case ShowCmd::Minimize:
    case ShowCmd::ShowMinNoActive:
        return WindowState::Minimized;
    case ShowCmd::ShowMaximized:
        return WindowState::Maximized;
    default:
        return WindowState::Normal;
    }
}

} // namespace

FormStorage::FormStorage(std::filesystem::path iniFileName, std::string defaultSection)
    : m_file(std::move(iniFileName)), m_defaultSection(std::move(defaultSection)),
      m_section(m_defaultSection) {}

void FormStorage::setIniSection(std::string section) {
    m_section = section.empty() ? m_defaultSection : std::move(section);
}

std::string FormStorage::ReadString(std::string_view key, std::string_view def) const {
    std::optional<std::string> value = m_file.readString(m_section, key);
    return value ? std::move(*value) : std::string(def);
}

std::int32_t FormStorage::ReadInteger(std::string_view key, std::int32_t def) const {
    std::string text = ReadString(key, "");
    if (text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X")))
        text.replace(0, 2, "$");
    return parseInteger(text, HexDigits::AtMostEight, true).value_or(def);
}

void FormStorage::WriteValues(const std::vector<std::pair<std::string, std::string>>& values) const {
    std::vector<ProfileFile::Entry> entries;
    entries.reserve(values.size());
    for (const auto& [key, value] : values)
        entries.push_back({m_section, key, quoteForWriting(value)});
    m_file.write(entries);
}

void FormStorage::RestoreFormPlacement(FormPlacement& window) {
    m_saved = false;
    if (ReadInteger("FormVersion", 0) >= Version) {
        restorePosition(window);
        restoreState(window);
        try {
            window.setEdit1Text(std::string(trimControl(ReadString("Edit1_Text", window.edit1Text()))));
        } catch (const std::exception&) {
            // A text the box refuses leaves the box as it is.
        }
    }
    m_restored = true;
}

void FormStorage::restorePosition(FormPlacement& window) const {
    WindowPlacement placement = window.placement();
    // Applying the placement must not show a window that is not shown yet.
    if (!window.isVisible())
        placement.showCmd = ShowCmd::Hide;
    placement.flags = ReadInteger("Flags", placement.flags);

    const std::string suffix = screenSuffix(window);
    const auto readPosition = [&](const std::string& key) {
        std::string text = ReadString(key + suffix, "");
        return text.empty() ? ReadString(key, "") : text;
    };
    const std::string minMax = readPosition("MinMaxPos");
    const std::string normal = readPosition("NormPos");

    if (!minMax.empty()) {
        const auto [minX, minY, maxX, maxY] = fourWords(minMax, {0, 0, 0, 0});
        placement.minPosition = {minX, minY};
        placement.maxPosition = {maxX, maxY};
    }
    if (!normal.empty()) {
        const int left = window.left();
        const int top = window.top();
        const auto [l, t, r, b] =
            fourWords(normal, {left, top, left + window.width(), top + window.height()});
        placement.normalPosition = {l, t, r, b};
    }

    // Stored values are never scaled: at another pixel density the window stays where it would be.
    const bool found = !minMax.empty() || !normal.empty();
    if (!found || ReadInteger("PixelsPerInch", window.pixelsPerInch()) != window.pixelsPerInch())
        return;

    WindowPlacement::Rect& rect = placement.normalPosition;
    if (!window.borderSizeable()) {
        rect.right = clampedSum(rect.left, window.width());
        rect.bottom = clampedSum(rect.top, window.height());
    }
    if (rect.right > rect.left) {
        window.switchOffCentring();
        window.setPlacement(placement);
    }
}

void FormStorage::restoreState(FormPlacement& window) const {
    const WindowState state = stateForShowCmd(ReadInteger("ShowCmd", 0));
    // The main window's minimised state is the application's: the window itself stays normal.
    if (state == WindowState::Minimized)
        window.minimizeApplication();
    else
        window.setWindowState(state);
}

void FormStorage::SaveFormPlacement(FormPlacement& window) {
    // A window that was never shown has no placement worth keeping.
    if (!m_restored)
        return;

    WindowPlacement placement = window.placement();
    if (window.applicationMinimized())
        placement.showCmd = ShowCmd::ShowMinimized;
    const std::string suffix = screenSuffix(window);
    const WindowPlacement::Rect& rect = placement.normalPosition;

    std::vector<std::pair<std::string, std::string>> values{
        {"FormVersion", std::to_string(Version)},
        {"Flags", std::to_string(placement.flags)},
        {"ShowCmd", std::to_string(placement.showCmd)},
        {"PixelsPerInch", std::to_string(window.pixelsPerInch())},
    };
    // Where the window system tells no positions (Wayland), the ones stored by a session that
    // could tell them stay as they are.
    if (placement.positionKnown) {
        const std::string minMax = fourNumbers(placement.minPosition.x, placement.minPosition.y,
                                               placement.maxPosition.x, placement.maxPosition.y);
        const std::string normal = fourNumbers(rect.left, rect.top, rect.right, rect.bottom);
        values.insert(values.end(), {{"MinMaxPos" + suffix, minMax},
                                     {"MinMaxPos", minMax},
                                     {"NormPos" + suffix, normal},
                                     {"NormPos", normal}});
    }
    values.emplace_back("Visible", m_destroying ? "1" : "0");
    values.emplace_back("Edit1_Text", std::string(trimControl(window.edit1Text())));

    // One replacement of the file: a refused or interrupted save leaves the old file whole.
    WriteValues(values);
    m_saved = true;
}

void FormStorage::SaveAtDestruction(FormPlacement& window) {
    if (m_saved)
        return;
    m_destroying = true;
    try {
        SaveFormPlacement(window);
    } catch (...) {
        m_destroying = false;
        throw;
    }
    m_destroying = false;
}

std::string storedDayCount(const FormStorage& storage) {
    if (storage.ReadInteger("FormVersion", 0) < FormStorage::Version)
        return designedDayCount;
    return std::string(trimControl(storage.ReadString("Edit1_Text", designedDayCount)));
}

} // namespace vycisti
