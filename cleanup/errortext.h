#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vycisti {

// An error that ends what is being done without telling the user anything.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// The application title from the executable's file name: the name cut at its first ".",
// every character after the first in lower case ("VYCISTI.EXE" gives "Vycisti").
std::string applicationTitle(const std::filesystem::path& executable);
// The title of the running executable.
std::string applicationTitle();

// A "." appended unless the message is empty or its last character is "." or below
// ("!", ")", a blank), as the error display shows it.
std::string withPeriod(std::string_view message);

// The message the error display shows for an error: the innermost nested error's message
// where that is not empty, with the "." rule; nothing for a silent abort.
std::optional<std::string> displayMessage(std::exception_ptr error);

// The report of an error that escaped all handling before the event loop: "Exception <class>
// in module <module> at <address>.", a line break, the message with a "." unless it ends in
// one, and a line break.  The address where the error arose is not known: it reads as zero.
std::string lastChanceMessage(std::exception_ptr error, std::string_view module);

} // namespace vycisti
