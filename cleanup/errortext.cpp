#include "cleanup/errortext.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>

#include "settings/profilefile.h"

namespace vycisti {

namespace {

// Lower case of one UTF-8 encoded character sequence, for the letters a file name may hold.
std::string lowerUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(std::tolower(c));
        } else if (c == 0xC3 && i + 1 < text.size()) {
            // Latin-1 capitals U+00C0..U+00DE (but U+00D7) lie 0x20 below their small letters.
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97)
                next += 0x20;
            out += static_cast<char>(c);
            out += static_cast<char>(next);
            ++i;
        } else if ((c == 0xC4 || c == 0xC5) && i + 1 < text.size()) {
            // Latin Extended-A (č, ď, ě, ň, ř, š, ť, ž ...): capitals are the even code points,
            // except in U+0139..U+0148 and U+0179..U+017E, where they are the odd ones.
            const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            unsigned lower = cp;
            const bool oddCapitals = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
            if (oddCapitals ? (cp % 2 == 1) : (cp % 2 == 0 && cp != 0x138 && cp != 0x149 && cp != 0x17F))
                lower = cp + 1;
            if (cp == 0x178)
                lower = 0xFF;
            if (lower <= 0x7FF) {
                out += static_cast<char>(0xC0 | (lower >> 6));
                out += static_cast<char>(0x80 | (lower & 0x3F));
            }
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::size_t firstCharacterLength(std::string_view text) {
    if (text.empty())
        return 0;
    const auto c = static_cast<unsigned char>(text[0]);
    std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return std::min(n, text.size());
}

std::string innermostMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::nested_exception& outer) {
        const std::exception* self = dynamic_cast<const std::exception*>(&outer);
        std::string own = self ? self->what() : std::string();
        if (outer.nested_ptr()) {
            std::string inner = innermostMessage(outer.nested_ptr());
            if (!inner.empty())
                return inner;
        }
        return own;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace

std::string applicationTitle(const std::filesystem::path& executable) {
    std::string name = executable.filename().string();
    name = name.substr(0, name.find('.'));
    const std::size_t first = firstCharacterLength(name);
    return name.substr(0, first) + lowerUtf8(std::string_view(name).substr(first));
}

std::string applicationTitle() {
    return applicationTitle(executablePath());
}

std::string withPeriod(std::string_view message) {
    std::string out(message);
    if (!out.empty() && static_cast<unsigned char>(out.back()) > '.')
        out += '.';
    return out;
}

std::optional<std::string> displayMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const SilentAbort&) {
        return std::nullopt;
    } catch (...) {
    }
    return withPeriod(innermostMessage(error));
}

std::string lastChanceMessage(std::exception_ptr error, std::string_view module) {
    std::string message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
    }
    std::string className = "unknown";
    if (const std::type_info* type = error.__cxa_exception_type()) {
        int status = 0;
        const std::unique_ptr<char, decltype(&std::free)> demangled(
            abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
        className = status == 0 ? demangled.get() : type->name();
    }
    if (!message.ends_with('.'))
        message += '.';
    return "Exception " + className + " in module " + std::string(module) + " at 0000000000000000.\n" +
           message + "\n";
}

} // namespace vycisti
