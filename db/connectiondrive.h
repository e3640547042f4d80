#pragma once

// The loop over the client library's non-blocking calls, shared by the opening of a node and
// the statements: a template, so that each call's start and continuation stay inline.

#include "db/characterset.h"
#include "db/clientlibrary.h"
#include "db/connection.h"
#include "text/encoding.h"

namespace vycisti {

template <typename Start, typename Continue>
void Connection::drive(MYSQL* handle, Phase phase, std::optional<Clock::time_point> bound, Start start,
                       Continue resume) {
    int status = start();
    while (status != 0)
        status = resume(await(handle, status, phase, bound));
    if (phase == Phase::Statement && m_cancel) {
        // The server's answer to a statement stopped by KILL QUERY.
        constexpr unsigned queryInterrupted = 1317;
        // The run ends here whatever the server answered; the answer tells what became of
        // the statement.
        const unsigned code = client().mysql_errno(handle);
        if (code == 0)
            endCancelled(StatementEnd::Completed);
        if (code == queryInterrupted)
            endCancelled(StatementEnd::Interrupted);
        endCancelled(StatementEnd::Failed,
                     "SQL Error: " +
                         fromCharacterSet(trimControl(client().mysql_error(handle)), m_characterSet));
    }
}

} // namespace vycisti
