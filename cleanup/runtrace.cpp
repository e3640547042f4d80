/*
 * Collects the facts of a run as it goes and turns them into one event at its end. The trace
 * records the cutoff date and each cleaned table, passing both on to the window; then done or
 * ended takes a snapshot with the elapsed time, builds the event's strings and hands it to
 * writeRunEvent. Nothing thrown while reporting reaches the caller of done or ended.
 */
#include "cleanup/runtrace.h"

#include <algorithm>
#include <cstdio>

#include "cleanup/cleanuprun.h"
#include "cleanup/errortext.h"
#include "db/databaseerror.h"

namespace vycisti {

namespace {

constexpr CleanedTable allTables[] = {CleanedTable::Kuchyne, CleanedTable::Kuchynenap,
                                      CleanedTable::Uctenkynakl};

std::string rowsText(std::uint64_t rows) {
    return std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

std::string tableText(const RunFacts::Table& table) {
    std::string text = std::string(tableName(table.table)) + ": " + rowsText(table.rows) + " deleted";
    if (table.tries > 1)
        text += ", " + std::to_string(table.tries) + " tries";
    return text;
}

std::string cutoffText(const RunFacts& facts) {
    return facts.cutoff ? "cutoff date " + *facts.cutoff + ": older rows deleted"
                        : "no cutoff date: the run ended before it";
}

std::string tookText(std::chrono::milliseconds took) {
    // Digits are cut, not rounded: 59,999 ms reads "59.9 s", and 60,000 ms switches to "1 min 0
    // s".
    const auto ms = std::max<std::int64_t>(took.count(), 0);
    char text[64];
    if (ms < 60'000)
        std::snprintf(text, sizeof text, "took %lld.%lld s", static_cast<long long>(ms / 1000),
                      static_cast<long long>(ms % 1000 / 100));
    else
        std::snprintf(text, sizeof text, "took %lld min %lld s", static_cast<long long>(ms / 60'000),
                      static_cast<long long>(ms % 60'000 / 1000));
    return text;
}

} // namespace

// Six strings in fixed order: one per table even when it was not cleaned, then cutoff, duration
// and start. A table left out would shift the later strings.
RunEvent doneEvent(const RunFacts& facts) {
    RunEvent event{RunEnd::Done, {}};
    for (const CleanedTable table : allTables) {
        const auto cleaned = std::find_if(facts.cleaned.begin(), facts.cleaned.end(),
                                          [table](const RunFacts::Table& t) { return t.table == table; });
        event.strings.push_back(cleaned != facts.cleaned.end()
                                    ? tableText(*cleaned)
                                    : std::string(tableName(table)) + ": not cleaned");
    }
    event.strings.push_back(cutoffText(facts));
    event.strings.push_back(tookText(facts.took));
    event.strings.push_back(facts.started);
    return event;
}

// Also six strings, the cleaned tables joined into one, so their number does not depend on how far
// the run got.
RunEvent endedEvent(const RunFacts& facts, RunEnd end, const std::string& text, const std::string& outcome) {
    RunEvent event{end, {text, outcome}};
    std::string cleaned;
    for (const RunFacts::Table& table : facts.cleaned)
        cleaned += (cleaned.empty() ? "cleaned before it ended: " : "; ") + tableText(table);
    event.strings.push_back(cleaned.empty() ? "no table was cleaned" : cleaned);
    event.strings.push_back(cutoffText(facts));
    event.strings.push_back(tookText(facts.took));
    event.strings.push_back(facts.started);
    return event;
}

// Walks from the outermost error inwards until a CancelledError turns up; a nested_exception that
// holds nothing makes error null and ends the loop.
bool cancelledRun(std::exception_ptr error) {
    while (error) {
        try {
            std::rethrow_exception(error);
        } catch (const CancelledError&) {
            return true;
        } catch (const std::nested_exception& nested) {
            error = nested.nested_ptr();
        } catch (...) {
            return false;
        }
    }
    return false;
}

RunTrace::RunTrace(WindowItems& window, std::string started)
    : m_window(window), m_start(std::chrono::steady_clock::now()) {
    m_facts.started = std::move(started);
}

void RunTrace::cutoffChosen(const std::string& cutoff) {
    // Recorded before the window is told, so the fact stays even if that call throws.
    m_facts.cutoff = cutoff;
    m_window.cutoffChosen(cutoff);
}

void RunTrace::tableCleaned(CleanedTable table, std::uint64_t rowsDeleted, int tries) {
    m_facts.cleaned.push_back({table, rowsDeleted, tries});
    m_window.tableCleaned(table, rowsDeleted, tries);
}

RunFacts RunTrace::facts() const {
    RunFacts facts = m_facts;
    // Measured from the trace's construction at each call, on the steady clock, which a change of
    // the system time does not move.
    facts.took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
    return facts;
}

void RunTrace::done() const noexcept {
    try {
        writeRunEvent(doneEvent(facts()));
    } catch (...) {
        // Only memory could run out here; the run's outcome stands without its event.
    }
}

void RunTrace::ended(std::exception_ptr error, const std::string& text,
                     const std::string& outcome) const noexcept {
    try {
        writeRunEvent(
            endedEvent(facts(), cancelledRun(error) ? RunEnd::Cancelled : RunEnd::Failed, text, outcome));
    } catch (...) {
    }
}

void RunTrace::ended(std::exception_ptr error, const std::string& outcome) const noexcept {
    // displayMessage runs before the other overload's own try block, and an exception leaving a
    // noexcept function would end the program.
    try {
        ended(error, displayMessage(error).value_or("the run was aborted"), outcome);
    } catch (...) {
    }
}

} // namespace vycisti
