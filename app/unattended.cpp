#include "app/unattended.h"

#include "app/output.h"

#include <optional>
#include <ostream>
#include <vector>

#include "cleanup/cleanuprun.h"
#include "cleanup/errortext.h"
#include "cleanup/runtrace.h"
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

// The lines of --dry-run and --verbose on their way out; what went wrong if one could not be
// written.
class Report {
public:
    explicit Report(std::ostream* out) : m_out(out) {}
    void line(const std::string& text, Priority priority = Priority::Info) {
        if (!m_out)
            return;
        if (auto problem = writeAll(*m_out, forStream(*m_out, text + '\n', priority)); problem && !m_problem)
            m_problem = std::move(problem);
    }
    const std::optional<std::string>& problem() const { return m_problem; }

private:
    std::ostream* m_out;
    std::optional<std::string> m_problem;
};

// The window's items without a window: a quiet run shows no box.  With --verbose each try
// after the first is said as it comes, with its cause.
class HeadlessWindow final : public WindowItems {
public:
    // The day count is read from the settings file when the run asks for it, as the window's is
    // restored from it: a file that is there but cannot be read fails the run at that read.
    HeadlessWindow(const FormStorage& storage, Report* retries) : m_storage(storage), m_retries(retries) {}

    void setButton1Enabled(bool) override {}
    int button1Tag() const override { return 1; }
    void setLabel2Visible(bool) override {}
    void setLabel3Visible(bool) override {}
    std::string edit1Text() const override { return storedDayCount(m_storage); }
    void showInfoMessage(const std::string&, const std::string&) override {}
    void tableCleaned(CleanedTable table, std::uint64_t rows, int tries) override {
        m_cleaned.push_back({table, rows, tries});
    }
    void statementRetried(CleanedTable table, int nextTry, const std::string& cause) override {
        if (m_retries)
            m_retries->line(std::string(tableName(table)) + ": try " + std::to_string(nextTry) + " after " +
                                cause,
                            Priority::Warning);
    }

    const std::vector<Cleaned>& cleaned() const { return m_cleaned; }

private:
    const FormStorage& m_storage;
    Report* m_retries;
    std::vector<Cleaned> m_cleaned;
};

std::string rowsText(std::uint64_t rows) {
    return std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

// Whether the run's statements travelled encrypted, and how.
std::string encryptionText(const Connection& connection) {
    const std::optional<std::string> version = connection.tlsVersion();
    return version ? "connection: encrypted (" + *version + ")" : "connection: not encrypted";
}

} // namespace

int runUnattended(const std::filesystem::path& iniFile, const Clock& clock, const std::string& title,
                  std::ostream& err, const UnattendedOptions& options, std::ostream* out) {
    // Said on a line of its own before whatever follows from it, such as a connection through
    // the default socket that a file in its place would have pointed elsewhere.  A file that is
    // there but cannot be read is no such case: its first read ends the run.
    if (settingsFileMissing(iniFile))
        err << forStream(
            err, title + ": The settings file " + pathText(iniFile) + " is missing; the defaults apply.\n",
            Priority::Warning);

    FormStorage storage(iniFile);
    Report report(out);
    Connection connection;
    connection.setCancellation(options.cancellation);
    if (options.verbose)
        connection.setNodeObserver([&report](const std::string& node, const std::string& cause) {
            report.line("node " + node + " passed over: " + cause);
        });
    Query query(connection);
    HeadlessWindow window(storage, options.verbose ? &report : nullptr);
    // The run's event (not for --dry-run, which changes nothing) tells what it did.
    RunTrace trace(window, options.started);
    CleanupContext ctx{trace, storage, connection, query, clock};
    // The line that ends a failed run: on err, and in the run's event.
    const auto failed = [&](std::exception_ptr error, const std::string& message) {
        const std::string line = title + ": " + message;
        err << forStream(err, line + '\n', Priority::Error);
        if (!options.dryRun)
            trace.ended(error, line, "exit status " + std::to_string(exitRunFailed));
        return exitRunFailed;
    };
    try {
        if (options.dryRun) {
            for (const TableCount& count : countCleanup(ctx))
                report.line(std::string(tableName(count.table)) + ": " + rowsText(count.rows) +
                            " would be deleted");
            report.line(encryptionText(connection));
            if (report.problem())
                return failed(nullptr, "the counts could not be written to standard output (" +
                                           *report.problem() + "); nothing was deleted.");
            return exitOk;
        }
        runCleanup(ctx);
        if (options.verbose) {
            for (const Cleaned& cleaned : window.cleaned())
                report.line(std::string(tableName(cleaned.table)) + ": " + rowsText(cleaned.rows) +
                            " deleted, " + std::to_string(cleaned.tries) +
                            (cleaned.tries == 1 ? " try" : " tries"));
            report.line(encryptionText(connection));
        }
        if (report.problem())
            // The cleanup stays done: only its report is lost, and the status says so.
            return failed(nullptr, "the cleanup was done, but its report could not be written to standard "
                                   "output (" +
                                       *report.problem() + ").");
        trace.done();
        return exitOk;
    } catch (...) {
        const auto message = displayMessage(std::current_exception());
        if (message)
            return failed(std::current_exception(), *message);
        // A silent abort says nothing on err; its event still tells that the run did not go through.
        if (!options.dryRun)
            trace.ended(std::current_exception(), title + ": the run was aborted",
                        "exit status " + std::to_string(exitRunFailed));
        return exitRunFailed;
    }
}

} // namespace vycisti
