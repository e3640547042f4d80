#include "ui/tooltips.h"

#include <exception>

#include "cleanup/cutoffdate.h"
#include "cleanup/daycount.h"

namespace vycisti {

namespace {

constexpr const char* noBreakSpace = "\u00A0";

// The number as it stands in a date: no leading zeros, but at least one digit.
std::string_view withoutLeadingZeros(std::string_view digits) {
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    return digits;
}

} // namespace

std::string czechNumber(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    if (digits.size() < 5)
        return digits;
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += noBreakSpace;
        out += digits[i];
    }
    return out;
}

std::string czechDate(std::string_view isoDate) {
    // The year may have more than four digits; month and day are the last five characters.
    if (isoDate.size() < 10)
        return std::string(isoDate);
    const std::string_view year = isoDate.substr(0, isoDate.size() - 6);
    const std::string_view month = isoDate.substr(isoDate.size() - 5, 2);
    const std::string_view day = isoDate.substr(isoDate.size() - 2, 2);
    return std::string(withoutLeadingZeros(day)) + ". " + std::string(withoutLeadingZeros(month)) + ". " +
           std::string(year);
}

std::string dayCountToolTip(std::string_view edit1Text, const LocalDateTime& now) {
    try {
        const std::int32_t dayCount = parseDayCount(edit1Text);
        std::string text = "Ponechá záznamy od " + czechDate(cutoffDate(now, dayCount));
        if (dayCount < 0)
            text += ", smaže i dnešní záznamy";
        return text;
    } catch (const std::exception& e) {
        // The message the run would stop with.
        return e.what();
    }
}

std::string deletedRowsToolTip(std::uint64_t rows) {
    const char* verb = "Smazáno";
    const char* noun = "záznamů";
    if (rows == 1) {
        verb = "Smazán";
        noun = "záznam";
    } else if (rows >= 2 && rows <= 4) {
        verb = "Smazány";
        noun = "záznamy";
    }
    return std::string(verb) + " " + czechNumber(rows) + " " + noun;
}

} // namespace vycisti
