#pragma once

#include <exception>

#include <QString>

#include "ui/guarded.h"

namespace vycisti {

// The application's error display (HandleException, guarded) on Qt: every error that escapes
// one of our Qt entry points (a button's handler, the window's show, close and destroy hooks)
// ends there.

// Shows the message as it is, in the error display's box.
void ShowException(const QString& message);

} // namespace vycisti
