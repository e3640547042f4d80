#include "cleanup/cleanuprun.h"

#include "cleanup/clock.h"
#include "cleanup/cutoffdate.h"
#include "cleanup/daycount.h"
#include "cleanup/windowitems.h"
#include "db/connection.h"
#include "db/nodelist.h"
#include "db/query.h"
#include "db/tls.h"
#include "settings/formstorage.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <variant>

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

[[noreturn]] void badSetting(const FormStorage& storage, std::string_view key, const std::string& why) {
    throw std::runtime_error(std::string(key) + "=" + storage.ReadString(key, "") + " in [MySql] of " +
                             pathText(storage.iniFileName()) + ": " + why);
}

// A value that cannot be right ends the run before any connection is attempted, rather than
// connecting somewhere else (a port is 16 bits: 99999 would reach port 34463).
std::int32_t readBounded(const FormStorage& storage, std::string_view key, std::int32_t def, std::int32_t low,
                         std::int32_t high) {
    const std::int32_t value = storage.ReadInteger(key, def);
    if (value < low || value > high)
        badSetting(storage, key, "outside " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

// The keys this program added to the file take only what their documentation describes: a
// whole decimal number in range.  A slip such as "2x" or a number too large for its type
// ends the run rather than reading as something else.
int readStrict(const FormStorage& storage, std::string_view key, int def, int low, int high) {
    const std::string text = storage.ReadString(key, "");
    if (text.empty())
        return def;
    const bool digits = std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (!digits || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        badSetting(storage, key,
                   "not a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

// TLS and TLSCA: the mode, and the CA file taken from the settings file's folder when its path
// is relative (the working directory of a scheduled run is anybody's guess).  A CA file that
// cannot serve ends the run here, before any login.
void readTlsSettings(const FormStorage& storage, Connection& connection) {
    const std::optional<TlsMode> mode = parseTlsMode(storage.ReadString("TLS", ""));
    if (!mode)
        badSetting(storage, "TLS", "not one of required, verified or empty");
    const std::string ca = storage.ReadString("TLSCA", "");
    if (ca.empty()) {
        connection.setTls(*mode);
        return;
    }
    if (*mode != TlsMode::Verified)
        badSetting(storage, "TLSCA", "a CA file is used only with TLS=verified");
    // The folder of the file itself, where the settings are reached through a link (as the
    // package's are).
    std::error_code ignored;
    std::filesystem::path settings = std::filesystem::canonical(storage.iniFileName(), ignored);
    if (settings.empty())
        settings = storage.iniFileName();
    const std::filesystem::path file =
        settings.parent_path() / std::filesystem::path(std::u8string(ca.begin(), ca.end()));
    if (const auto problem = caFileProblem(file))
        badSetting(storage, "TLSCA", *problem);
    connection.setTls(*mode, file);
}

void readConnectionSettings(FormStorage& storage, Connection& connection) {
    const std::string hosts = storage.ReadString("IP", "localhost");
    const std::int32_t port = readBounded(storage, "Port", 3306, 1, 65535);
    if (const auto parsed = parseNodeList(hosts, static_cast<unsigned>(port));
        const std::string* problem = std::get_if<std::string>(&parsed))
        badSetting(storage, "IP", *problem);
    connection.setHostName(hosts);
    connection.setPassword(storage.ReadString("Password", ""));
    connection.setUser(storage.ReadString("User", "root"));
    connection.setPort(port);
    connection.setDatabase(storage.ReadString("Database", "prodej"));
    connection.setLibraryLocation(libraryLocation);
    connection.setConnectTimeout(readStrict(storage, "ConnectTimeout", 10, 0, 24 * 3600));
    connection.setRetries(readStrict(storage, "Retries", 2, 0, 100));
    readTlsSettings(storage, connection);
}

// Tells the window why the statement of a table is sent again, while that statement runs.
class RetryReport {
public:
    RetryReport(Connection& connection, WindowItems& window, CleanedTable table) : m_connection(connection) {
        connection.setRetryObserver([&window, table](int nextTry, const std::string& cause) {
            window.statementRetried(table, nextTry, cause);
        });
    }
    ~RetryReport() { m_connection.setRetryObserver({}); }
    RetryReport(const RetryReport&) = delete;
    RetryReport& operator=(const RetryReport&) = delete;

private:
    Connection& m_connection;
};

void execute(CleanupContext& ctx, CleanedTable table, const std::string& statement) {
    WindowItems& window = ctx.window;
    Query& query = ctx.ZQuery1;
    const RetryReport report(ctx.ZConnection1, window, table);
    query.setSQL(statement);
    query.ExecSQL();
    window.tableCleaned(table, query.RowsAffected(), query.Tries());
}

// The connection settings read, and the cutoff date of today's run.
std::string prepare(CleanupContext& ctx) {
    ctx.FormStorage2.setIniSection("MySql");
    {
        // Back to the window's own section however the reading ends: the window section is
        // saved into whatever section is current.
        struct SectionGuard {
            FormStorage& storage;
            ~SectionGuard() { storage.setIniSection(""); }
        } guard{ctx.FormStorage2};
        readConnectionSettings(ctx.FormStorage2, ctx.ZConnection1);
    }
    return cutoffDate(ctx.clock.now(), parseDayCount(ctx.window.edit1Text()));
}

} // namespace

// The cutoff date holds only digits and hyphens, so nothing typed reaches the statement as text.
std::string kuchyneStatement(const std::string& cutoff) {
    return "delete from kuchyne where date(datum) < \"" + cutoff + "\"";
}

std::string kuchynenapStatement(const std::string& cutoff) {
    return "delete from kuchynenap where date(datum) < \"" + cutoff + "\"";
}

const char* tableName(CleanedTable table) {
    switch (table) {
    case CleanedTable::Kuchyne:
        return "kuchyne";
    case CleanedTable::Kuchynenap:
        return "kuchynenap";
    case CleanedTable::Uctenkynakl:
        return "uctenkynakl";
    }
    return "";
}

std::vector<TableCount> countCleanup(CleanupContext& ctx) {
    const std::string cutoff = prepare(ctx);
    // The same conditions as the statements of the run.
    const std::string condition = " where date(datum) < \"" + cutoff + "\"";
    std::vector<TableCount> counts;
    for (const auto& [table, sql] :
         {std::pair{CleanedTable::Kuchyne, "select count(*) from kuchyne" + condition},
          std::pair{CleanedTable::Kuchynenap, "select count(*) from kuchynenap" + condition},
          std::pair{CleanedTable::Uctenkynakl, std::string("select count(*) from uctenkynakl")}}) {
        const RetryReport report(ctx.ZConnection1, ctx.window, table);
        counts.push_back({table, ctx.ZConnection1.executeNumber(sql)});
    }
    return counts;
}

void runCleanup(CleanupContext& ctx) {
    WindowItems& window = ctx.window;
    window.setButton1Enabled(false);
    window.setLabel2Visible(false);
    window.setLabel3Visible(false);

    ButtonGuard guard(window);
    const std::string cutoff = prepare(ctx);
    window.cutoffChosen(cutoff);

    execute(ctx, CleanedTable::Kuchyne, kuchyneStatement(cutoff));
    window.setLabel2Visible(true);
    execute(ctx, CleanedTable::Kuchynenap, kuchynenapStatement(cutoff));
    window.setLabel3Visible(true);
    execute(ctx, CleanedTable::Uctenkynakl, uctenkynaklStatement);

    if (window.button1Tag() == 0)
        window.showInfoMessage(completionText, windowCaption);
    ctx.ZQuery1.clearSQL();
}

} // namespace vycisti
