#pragma once

#include <exception>

namespace vycisti {

// The last-chance handler for an error that escaped before the event loop: the box
// "Application Error" naming the error's class, the module of this code and the message.
void showLastChance(std::exception_ptr error) noexcept;

} // namespace vycisti
