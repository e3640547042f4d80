#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vycisti {

class Clock;
class Connection;
class FormStorage;
class Query;
class WindowItems;
enum class CleanedTable;

// What the run works on: the window's items and its three components.
struct CleanupContext {
    WindowItems& window;
    FormStorage& FormStorage2;
    Connection& ZConnection1;
    Query& ZQuery1;
    const Clock& clock;
};

// The three statements, with the cutoff date in place.
std::string kuchyneStatement(const std::string& cutoff);
std::string kuchynenapStatement(const std::string& cutoff);
inline constexpr const char* uctenkynaklStatement = "delete from uctenkynakl";

inline constexpr const char* completionText = "Hotovo - uvolněno";
inline constexpr const char* windowCaption = "Údržba kasa";

// The cleanup run: reads the connection settings, turns the day count into a cutoff date and
// sends the three delete statements.  Raises the error of a failing step; Button1 is enabled
// again on every way out.
void runCleanup(CleanupContext& ctx);

// The table's name as the statements write it.
const char* tableName(CleanedTable table);

// What the run would delete, table by table, with the same settings, cutoff and conditions;
// sends only counting queries.
struct TableCount {
    CleanedTable table;
    std::uint64_t rows;
};
std::vector<TableCount> countCleanup(CleanupContext& ctx);

} // namespace vycisti
