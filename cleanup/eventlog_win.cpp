#include "cleanup/runtrace.h"

#include <windows.h>

#include <vector>

#include "runevents.h"
#include "text/windowstext.h"

namespace vycisti {

namespace {

// The full identifiers of the message table: the severity bits above the ID that Event Viewer
// shows.
DWORD eventIdentifier(RunEnd end) {
    switch (end) {
    case RunEnd::Done:
        return VYCISTI_RUN_DONE;
    case RunEnd::Failed:
        return VYCISTI_RUN_FAILED;
    case RunEnd::Cancelled:
        return VYCISTI_RUN_CANCELLED;
    }
    return VYCISTI_RUN_FAILED;
}

} // namespace

void writeRunEvent(const RunEvent& event) noexcept {
    try {
        std::vector<std::wstring> strings;
        for (const std::string& text : event.strings)
            strings.push_back(wide(text));
        std::vector<LPCWSTR> pointers;
        for (const std::wstring& text : strings)
            pointers.push_back(text.c_str());
        // Without the source registered (a program copied by hand) the event is written all the
        // same: Event Viewer then shows its strings after a note that the description is missing.
        const HANDLE source = RegisterEventSourceW(nullptr, L"vycisti");
        if (source == nullptr)
            return;
        // A full log or a stopped service refuses: the run ends as it would have anyway.
        ReportEventW(source, event.end == RunEnd::Done ? EVENTLOG_INFORMATION_TYPE : EVENTLOG_ERROR_TYPE, 0,
                     eventIdentifier(event.end), nullptr, static_cast<WORD>(pointers.size()), 0,
                     pointers.data(), nullptr);
        DeregisterEventSource(source);
    } catch (...) {
    }
}

} // namespace vycisti
