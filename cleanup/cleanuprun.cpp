#include "cleanup/cleanuprun.h"

#include "cleanup/clock.h"
#include "cleanup/cutoffdate.h"
#include "cleanup/daycount.h"
#include "cleanup/windowitems.h"
#include "db/connection.h"
#include "db/query.h"
#include "settings/formstorage.h"

namespace vycisti {

namespace {

// Names the Windows build of the client library; the library is linked, so it only keeps
// the connection's settings as they always were.
constexpr const char* libraryLocation = ".\\libmySQL50.dll";

// Enables Button1 again however the run ends.
class ButtonGuard {
public:
    explicit ButtonGuard(WindowItems& window) : m_window(window) {}
    ~ButtonGuard() { m_window.setButton1Enabled(true); }
    ButtonGuard(const ButtonGuard&) = delete;
    ButtonGuard& operator=(const ButtonGuard&) = delete;

private:
    WindowItems& m_window;
};

void readConnectionSettings(FormStorage& storage, Connection& connection) {
    connection.setHostName(storage.ReadString("IP", "localhost"));
    connection.setPassword(storage.ReadString("Password", ""));
    connection.setUser(storage.ReadString("User", "root"));
    connection.setPort(storage.ReadInteger("Port", 3306));
    connection.setDatabase(storage.ReadString("Database", "prodej"));
    connection.setLibraryLocation(libraryLocation);
}

void execute(WindowItems& window, Query& query, CleanedTable table, const std::string& statement) {
    query.setSQL(statement);
    query.ExecSQL();
    window.tableCleaned(table, query.RowsAffected(), 1);
}

} // namespace

// The cutoff date holds only digits and hyphens, so nothing typed reaches the statement as text.
std::string kuchyneStatement(const std::string& cutoff) {
    return "delete from kuchyne where date(datum) < \"" + cutoff + "\"";
}

std::string kuchynenapStatement(const std::string& cutoff) {
    return "delete from kuchynenap where date(datum) < \"" + cutoff + "\"";
}

void runCleanup(CleanupContext& ctx) {
    WindowItems& window = ctx.window;
    window.setButton1Enabled(false);
    window.setLabel2Visible(false);
    window.setLabel3Visible(false);

    ctx.FormStorage2.setIniSection("MySql");
    ButtonGuard guard(window);
    readConnectionSettings(ctx.FormStorage2, ctx.ZConnection1);
    // Back to the window's own section before anything can fail: the window section is saved
    // into whatever section is current.
    ctx.FormStorage2.setIniSection("");

    const LocalDateTime now = ctx.clock.now();
    const std::int32_t dayCount = parseDayCount(window.edit1Text());
    const std::string cutoff = cutoffDate(now, dayCount);

    execute(window, ctx.ZQuery1, CleanedTable::Kuchyne, kuchyneStatement(cutoff));
    window.setLabel2Visible(true);
    execute(window, ctx.ZQuery1, CleanedTable::Kuchynenap, kuchynenapStatement(cutoff));
    window.setLabel3Visible(true);
    execute(window, ctx.ZQuery1, CleanedTable::Uctenkynakl, uctenkynaklStatement);

    if (window.button1Tag() == 0)
        window.showInfoMessage(completionText, windowCaption);
    ctx.ZQuery1.clearSQL();
}

} // namespace vycisti
