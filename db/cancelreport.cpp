/*
 * Builds the message of a cancelled run from two facts: whether the cancel request failed, and how
 * the statement then ended. Without a failure one sentence covers both; with one, the failure is
 * told first and the ending added.
 */
#include "db/cancelreport.h"

#include "db/secondstext.h"

namespace vycisti {

std::string cancelReport(const CancelOutcome& outcome) {
    if (!outcome.killFailure) {
        switch (outcome.end) {
        case StatementEnd::Interrupted:
            return outcome.reason + ": the statement in progress was cancelled on the server";
        case StatementEnd::Completed:
            return outcome.reason + ", but the statement in progress had already completed on the server";
        case StatementEnd::Failed:
            return outcome.reason + "; the statement in progress ended with " + outcome.failure;
        case StatementEnd::NoAnswer:
            return outcome.reason + ", but the server did not confirm the cancel within " +
                   secondsText(outcome.waited.count()) +
                   ": the statement in progress may still complete on the server";
        }
    }
    // With the reason "interrupted by SIGINT", a refusal "no privilege" and the end Completed, the
    // text becomes "interrupted by SIGINT, but the server refused to cancel the statement in
    // progress (no privilege); it completed on the server".
    std::string text = outcome.reason + ", but " +
                       (outcome.killRefused ? "the server refused to cancel the statement in progress ("
                                            : "the statement in progress could not be cancelled (") +
                       *outcome.killFailure + ")";
    switch (outcome.end) {
    // A failed cancel request does not settle the ending, so an interrupted statement is still
    // reported as such.
    case StatementEnd::Interrupted:
        return text + "; it was interrupted on the server all the same";
    case StatementEnd::Completed:
        return text + "; it completed on the server";
    case StatementEnd::Failed:
        return text + "; it then ended with " + outcome.failure;
    case StatementEnd::NoAnswer:
        return text + ": it may still complete on the server";
    }
    return text;
}

} // namespace vycisti
