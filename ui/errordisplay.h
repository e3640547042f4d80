#pragma once

#include <exception>

#include <QString>

namespace vycisti {

// The application's error display.  Every error that escapes one of our Qt entry points
// (a button's handler, the window's show, close and destroy hooks) ends here: it is shown
// with the application title as caption, and the program carries on.  A silent abort shows
// nothing.
void HandleException(std::exception_ptr error) noexcept;

// Shows the message as it is, in the error display's box.
void ShowException(const QString& message);

// Runs an entry point's work; an error that escapes it goes to the error display, since
// an exception must not unwind through Qt's event dispatch.
template <typename Work> void guarded(Work&& work) noexcept {
    try {
        work();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

} // namespace vycisti
