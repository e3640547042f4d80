#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include <QString>

namespace vycisti {

// "Exception <class> in module <file> at <address>.", a line break, the message with a "."
// unless it already ends in one, and a line break.  The address is where the error was
// raised, relative to the module; 0 where it is not known.
QString lastChanceText(const std::string& className, const std::string& module, std::uintptr_t address,
                       const std::string& message);

// The last-chance handler for an error that escaped before the event loop: the box
// "Application Error" naming the error's class, the module of this code and the message.
void showLastChance(std::exception_ptr error) noexcept;

} // namespace vycisti
