// The facts of a run's event, in the order the event gives them.

#include <gtest/gtest.h>

#include <stdexcept>

#include "cleanup/runtrace.h"
#include "db/databaseerror.h"

namespace vycisti {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// A finished run over three tables, each entry giving the table, its deleted rows and its tries.
// It is returned by value, so a test may cut or change its own copy.
RunFacts nightly() {
    RunFacts facts;
    facts.started = "started with --no-window --timeout=3600";
    facts.cutoff = "2025-11-24";
    facts.cleaned = {{CleanedTable::Kuchyne, 1, 1},
                     {CleanedTable::Kuchynenap, 1520, 3},
                     {CleanedTable::Uctenkynakl, 0, 1}};
    // Expected as "2.4 s": the time is cut to tenths, not rounded up to 2.5.
    facts.took = 2'450ms;
    return facts;
}

TEST(RunEvent, DoneGivesTheCountsPerTableFirstWithTheTriesWhereMoreThanOne) {
    const RunEvent event = doneEvent(nightly());
    EXPECT_EQ(event.end, RunEnd::Done);
    // The singular is used for exactly 1 row, so 0 gives "0 rows". Tries are mentioned for the
    // table with 3 and left out for those with 1.
    EXPECT_EQ(event.strings,
              (Strings{"kuchyne: 1 row deleted", "kuchynenap: 1520 rows deleted, 3 tries",
                       "uctenkynakl: 0 rows deleted", "cutoff date 2025-11-24: older rows deleted",
                       "took 2.4 s", "started with --no-window --timeout=3600"}));
}

TEST(RunEvent, EndedGivesTheUsersTextAndOutcomeFirstThenHowFarTheRunCame) {
    RunFacts facts = nightly();
    // Keeps only the first table, as if the run had stopped after it.
    facts.cleaned.resize(1);
    // 3,725,900 ms is 3,725.9 s, which is 62 min (3,720 s) and 5.9 s, shown as "62 min 5 s". The
    // fraction is dropped and hours are not split off.
    facts.took = 3'725'900ms;
    EXPECT_EQ(
        endedEvent(facts, RunEnd::Cancelled, "vycisti: interrupted.", "exit status 2").strings,
        (Strings{"vycisti: interrupted.", "exit status 2", "cleaned before it ended: kuchyne: 1 row deleted",
                 "cutoff date 2025-11-24: older rows deleted", "took 62 min 5 s",
                 "started with --no-window --timeout=3600"}));

    // A day count that is no number ends the run before its cutoff date and any table.
    RunFacts early;
    // The other facts keep their defaults, so the expected texts show the wording for no cutoff
    // date, no tables and no time.
    early.started = "started with the window's button";
    const RunEvent event =
        endedEvent(early, RunEnd::Failed, "'21d' is not a valid integer value.", "the window stays open");
    EXPECT_EQ(event.end, RunEnd::Failed);
    EXPECT_EQ(event.strings, (Strings{"'21d' is not a valid integer value.", "the window stays open",
                                      "no table was cleaned", "no cutoff date: the run ended before it",
                                      "took 0.0 s", "started with the window's button"}));
}

// The event of each kind has the same number of strings: its message names each of them.
TEST(RunEvent, EveryKindHasSixStrings) {
    // Default facts are the barest input: a missing fact must get a phrase of its own, since
    // leaving its string out would shift those after it.
    EXPECT_EQ(doneEvent(RunFacts{}).strings.size(), 6u);
    EXPECT_EQ(endedEvent(RunFacts{}, RunEnd::Failed, "x", "y").strings.size(), 6u);
}

TEST(RunEvent, OnlyAStopOrTheTimeLimitIsACancelledRun) {
    // Throws copies of both arguments with their own types, so the chain holds a real
    // CancelledError or DatabaseError under the outer error.
    const auto nestedIn = [](auto outer, auto inner) {
        try {
            try {
                throw inner;
            } catch (...) {
                std::throw_with_nested(outer);
            }
        } catch (...) {
            return std::current_exception();
        }
    };
    EXPECT_TRUE(cancelledRun(std::make_exception_ptr(CancelledError("interrupted by SIGTERM"))));
    // The outer runtime_error alone says nothing of a cancel; the answer has to come from the
    // exception nested in it.
    EXPECT_TRUE(cancelledRun(nestedIn(std::runtime_error("outer"), CancelledError("time limit"))));
    EXPECT_FALSE(cancelledRun(std::make_exception_ptr(DatabaseError("SQL Error: Access denied", 1045))));
    EXPECT_FALSE(cancelledRun(nestedIn(std::runtime_error("outer"), DatabaseError("lost", 2013))));
    // A null pointer, meaning no error, is accepted and is not a cancelled run.
    EXPECT_FALSE(cancelledRun(nullptr));
}

} // namespace
} // namespace vycisti
