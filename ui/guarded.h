#pragma once

#include <exception>

namespace vycisti {

// The application's error display, as the face at hand shows it: the error's message with the
// application title as caption; nothing for a silent abort.  The program carries on.
void HandleException(std::exception_ptr error) noexcept;

// Runs an entry point's work; an error that escapes it goes to the error display, since an
// exception must not unwind through the window system's dispatch.
template <typename Work> void guarded(Work&& work) noexcept {
    try {
        work();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

} // namespace vycisti
