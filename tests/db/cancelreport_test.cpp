/*
 * Fixes the wording that tells a user what became of a statement after an attempt to cancel it.
 * Each row pairs an outcome with its full sentence, and one parameterized test compares the two.
 * The sentence depends on two things together: whether the cancel itself went through, and how the
 * statement ended.
 */
#include "db/cancelreport.h"

#include <gtest/gtest.h>

namespace vycisti {
namespace {

using namespace std::chrono_literals;

struct ReportCase {
    const char* name;
    // Filled by position in the table: the reason for stopping, the error of the cancel if there
    // was one, whether that error was the server's refusal, how the statement ended, its error
    // text, and the time waited for an answer.
    CancelOutcome outcome;
    const char* message;
};

// GoogleTest finds this by the argument's namespace and prints the row's name for a parameter in
// place of its raw bytes.
void PrintTo(const ReportCase& c, std::ostream* out) {
    *out << c.name;
}

class CancelReportTest : public ::testing::TestWithParam<ReportCase> {};

// Only a statement that ended with the server's "interrupted" is said to be cancelled.
TEST_P(CancelReportTest, SaysWhatBecameOfTheStatement) {
    EXPECT_EQ(cancelReport(GetParam().outcome), GetParam().message);
}

// With a cancel error present, the flag chooses the words: true gives "the server refused to
// cancel", false gives "could not be cancelled". The waiting time shows up only where no cancel
// error is set: 15s yields "within 15 seconds", while the refused row with 1s does not mention it.
const ReportCase reportCases[] = {
    {"Cancelled",
     {"interrupted by SIGTERM", std::nullopt, false, StatementEnd::Interrupted, {}, 0s},
     "interrupted by SIGTERM: the statement in progress was cancelled on the server"},
    {"CompletedBeforeTheKill",
     {"interrupted by SIGINT", std::nullopt, false, StatementEnd::Completed, {}, 0s},
     "interrupted by SIGINT, but the statement in progress had already completed on the server"},
    {"EndedOtherwise",
     {"out of time", std::nullopt, false, StatementEnd::Failed, "SQL Error: Deadlock found", 0s},
     "out of time; the statement in progress ended with SQL Error: Deadlock found"},
    {"NoAnswerToTheKill",
     {"out of time", std::nullopt, false, StatementEnd::NoAnswer, {}, 15s},
     "out of time, but the server did not confirm the cancel within 15 seconds: the statement in progress "
     "may still complete on the server"},
    {"RefusedThenCompleted",
     {"interrupted by SIGTERM", "You are not owner of thread 7", true, StatementEnd::Completed, {}, 0s},
     "interrupted by SIGTERM, but the server refused to cancel the statement in progress (You are not owner "
     "of thread 7); it completed on the server"},
    {"RefusedStillRunning",
     {"interrupted by SIGTERM", "You are not owner of thread 7", true, StatementEnd::NoAnswer, {}, 1s},
     "interrupted by SIGTERM, but the server refused to cancel the statement in progress (You are not owner "
     "of thread 7): it may still complete on the server"},
    {"KillNotDeliveredThenFailed",
     {"interrupted by SIGHUP", "SQL Error: Too many connections", false, StatementEnd::Failed,
      "SQL Error: Lost connection", 0s},
     "interrupted by SIGHUP, but the statement in progress could not be cancelled (SQL Error: Too many "
     "connections); it then ended with SQL Error: Lost connection"},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, CancelReportTest, ::testing::ValuesIn(reportCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti
