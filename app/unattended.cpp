#include "app/unattended.h"

#include <ostream>
#include <vector>

#include "cleanup/cleanuprun.h"
#include "cleanup/errortext.h"
#include "cleanup/windowitems.h"
#include "db/connection.h"
#include "db/query.h"
#include "settings/formstorage.h"
#include "settings/profilefile.h"

namespace vycisti {

namespace {

struct Cleaned {
    CleanedTable table;
    std::uint64_t rows;
    int tries;
};

// The window's items without a window: a quiet run shows no box.
class HeadlessWindow final : public WindowItems {
public:
    explicit HeadlessWindow(std::string dayCount) : m_dayCount(std::move(dayCount)) {}

    void setButton1Enabled(bool) override {}
    int button1Tag() const override { return 1; }
    void setLabel2Visible(bool) override {}
    void setLabel3Visible(bool) override {}
    std::string edit1Text() const override { return m_dayCount; }
    void showInfoMessage(const std::string&, const std::string&) override {}
    void tableCleaned(CleanedTable table, std::uint64_t rows, int tries) override {
        m_cleaned.push_back({table, rows, tries});
    }

    const std::vector<Cleaned>& cleaned() const { return m_cleaned; }

private:
    std::string m_dayCount;
    std::vector<Cleaned> m_cleaned;
};

std::string rowsText(std::uint64_t rows) {
    return std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

} // namespace

int runUnattended(const std::filesystem::path& iniFile, const Clock& clock, const std::string& title,
                  std::ostream& err, const UnattendedOptions& options, std::ostream* out) {
    // Said on a line of its own before whatever follows from it, such as a connection through
    // the default socket that the file would have pointed elsewhere.
    if (const auto problem = settingsFileProblem(iniFile))
        err << title << ": the settings file " << pathText(iniFile) << " cannot be read: " << *problem
            << "; the defaults apply\n";

    FormStorage storage(iniFile);
    HeadlessWindow window(storedDayCount(storage));
    Connection connection;
    connection.setCancellation(options.cancellation);
    Query query(connection);
    CleanupContext ctx{window, storage, connection, query, clock};
    try {
        if (options.dryRun) {
            const auto counts = countCleanup(ctx);
            if (out)
                for (const TableCount& count : counts)
                    *out << tableName(count.table) << ": " << rowsText(count.rows) << " would be deleted\n";
            return exitOk;
        }
        runCleanup(ctx);
        if (options.verbose && out)
            for (const Cleaned& cleaned : window.cleaned())
                *out << tableName(cleaned.table) << ": " << rowsText(cleaned.rows) << " deleted, "
                     << cleaned.tries << (cleaned.tries == 1 ? " try" : " tries") << '\n';
        return exitOk;
    } catch (...) {
        if (const auto message = displayMessage(std::current_exception()))
            err << title << ": " << *message << '\n';
        return exitRunFailed;
    }
}

} // namespace vycisti
