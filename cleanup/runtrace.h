#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/windowitems.h"

namespace vycisti {

// How a cleanup run ended.  The values are the event IDs that Event Viewer shows for the
// program's events.
enum class RunEnd { Done = 1, Failed = 2, Cancelled = 3 };

// One event of the run in the system's log: its kind and its insertion strings, one fact each,
// the short facts before anything long, so that a viewer that shortens long strings still shows
// them.
struct RunEvent {
    RunEnd end = RunEnd::Done;
    std::vector<std::string> strings;
};

// What a run did, as far as it came.
struct RunFacts {
    struct Table {
        CleanedTable table;
        std::uint64_t rows;
        int tries;
    };
    // How the run was started: "started with --no-window", "started with the window's button".
    std::string started;
    std::optional<std::string> cutoff;
    std::vector<Table> cleaned;
    std::chrono::milliseconds took{0};
};

// The event of a run that went through: the rows deleted per table (and the tries where there
// was more than one), the cutoff date, how long it took and how it was started.
RunEvent doneEvent(const RunFacts& facts);
// The event of a run that failed or was cancelled: the text the user was given for it, the
// outcome (such as "exit status 2"), the tables cleaned before the failure, the cutoff date,
// how long it took and how it was started.
RunEvent endedEvent(const RunFacts& facts, RunEnd end, const std::string& text, const std::string& outcome);

// Whether the error stopped the run on a request or at its time limit, rather than a failure.
bool cancelledRun(std::exception_ptr error);

// Writes the event to the system's log: on Windows the Application log, source "vycisti"; a
// log that refuses is ignored, as the run's outcome does not depend on it.  Nothing elsewhere.
void writeRunEvent(const RunEvent& event) noexcept;

// The run's window items, passed on to the window, noting what the run did on the way; the
// run's event is written when it ends.
class RunTrace final : public WindowItems {
public:
    RunTrace(WindowItems& window, std::string started);

    void setButton1Enabled(bool enabled) override { m_window.setButton1Enabled(enabled); }
    int button1Tag() const override { return m_window.button1Tag(); }
    void setLabel2Visible(bool visible) override { m_window.setLabel2Visible(visible); }
    void setLabel3Visible(bool visible) override { m_window.setLabel3Visible(visible); }
    std::string edit1Text() const override { return m_window.edit1Text(); }
    void showInfoMessage(const std::string& text, const std::string& caption) override {
        m_window.showInfoMessage(text, caption);
    }
    void cutoffChosen(const std::string& cutoff) override;
    void tableCleaned(CleanedTable table, std::uint64_t rowsDeleted, int tries) override;
    void statementRetried(CleanedTable table, int nextTry, const std::string& cause) override {
        m_window.statementRetried(table, nextTry, cause);
    }

    // What the run did so far, with the time since the trace began.
    RunFacts facts() const;
    // The run went through.
    void done() const noexcept;
    // The run ended with the error; text is what the user was given for it.
    void ended(std::exception_ptr error, const std::string& text, const std::string& outcome) const noexcept;
    // The same, where the user was given the error display's box: its text.
    void ended(std::exception_ptr error, const std::string& outcome) const noexcept;

private:
    WindowItems& m_window;
    RunFacts m_facts;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace vycisti
