#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cleanup/clock.h"

namespace vycisti {

// What the day count typed so far means, for Edit1's tooltip: the first day whose rows stay
// ("Ponechá záznamy od 24. 11. 2026"), with a warning where a negative count deletes today's
// rows too; the error's own text where the run would refuse the count.
std::string dayCountToolTip(std::string_view edit1Text, const LocalDateTime& now);

// The rows a statement deleted, in Czech: "Smazáno 12 345 záznamů", the verb and the noun
// agreeing with the number.
std::string deletedRowsToolTip(std::uint64_t rows);

// A number with its digits grouped by threes as Czech writes it: from five digits on, with
// a no-break space between the groups, so that a number is never broken across lines.
std::string czechNumber(std::uint64_t value);

// "yyyy-mm-dd" as Czech writes a date: "24. 11. 2026".
std::string czechDate(std::string_view isoDate);

} // namespace vycisti
