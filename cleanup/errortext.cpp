/*
 * Builds the texts shown for errors and the application title. A title is cut at the first dot and
 * lowered code point by code point, with malformed UTF-8 copied through unchanged. displayMessage
 * first turns a silent abort into no text, then follows nested errors inwards and adds the period;
 * lastChanceMessage instead reports the outermost error with its class name.
 */
#include "cleanup/errortext.h"

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>

#include "cleanup/lettercase.h"
#include "settings/profilefile.h"
#include "text/encoding.h"

namespace vycisti {

namespace {

// The code point of the UTF-8 sequence at text[i] and its length; 0 for a byte that starts no
// well-formed sequence (a file name is bytes, not necessarily UTF-8).
std::size_t decodeUtf8(std::string_view text, std::size_t i, char32_t& cp) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t n = 0;
    // The smallest code point that needs this length; C1 81 would decode to 0x41, below 0x80, and
    // is refused as overlong.
    char32_t min = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > text.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 89 gives 3, then 3 * 64 + 9 = 0xC9.
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Lower case by the Unicode character tables, Greek's word-final sigma included; bytes that
// are not UTF-8 stay as they are.
std::string lowerUtf8(std::string_view text, bool afterLetter) {
    constexpr char32_t capitalSigma = 0x3A3, finalSigma = 0x3C2;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = decodeUtf8(text, i, cp);
        // One byte is copied and skipped, so the loop still advances; it also counts as a
        // non-letter for a sigma after it.
        if (n == 0) {
            out += text[i++];
            afterLetter = false;
            continue;
        }
        char32_t lower = lowerCodePoint(cp);
        // Final sigma needs a letter before it and none after: the last one in "ΣΑΣ" becomes ς,
        // while a lone Σ becomes σ.
        if (cp == capitalSigma && afterLetter) {
            char32_t next = 0;
            if (i + n >= text.size() || decodeUtf8(text, i + n, next) == 0 || !isLetter(next))
                lower = finalSigma;
        }
        appendUtf8(out, lower);
        afterLetter = isLetter(cp);
        i += n;
    }
    return out;
}

// The length of the first character, a well-formed UTF-8 sequence or a lone byte.
std::size_t firstCharacterLength(std::string_view text) {
    if (text.empty())
        return 0;
    char32_t cp = 0;
    return std::max<std::size_t>(decodeUtf8(text, 0, cp), 1);
}

bool firstIsLetter(std::string_view text) {
    char32_t cp = 0;
    return !text.empty() && decodeUtf8(text, 0, cp) != 0 && isLetter(cp);
}

// Recurses along nested_ptr. The nested_exception handler comes first because an error from
// throw_with_nested is usually a std::exception too, and the later handler would miss what it
// carries.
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
    std::string name = pathText(executable.filename());
    name = name.substr(0, name.find('.'));
    const std::size_t first = firstCharacterLength(name);
    // The first character keeps its case and only tells the lowering whether a letter precedes,
    // which matters to a sigma right after it.
    return name.substr(0, first) + lowerUtf8(std::string_view(name).substr(first), firstIsLetter(name));
}

std::string applicationTitle() {
    return applicationTitle(executablePath());
}

std::string withPeriod(std::string_view message) {
    std::string out(message);
    // Compared unsigned, so a message ending in a non-ASCII letter, whose last byte is 0x80 or
    // more, gets its period.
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
        // __cxa_demangle allocates with malloc, so the result is released with free; on failure
        // the raw type name is used.
        const std::unique_ptr<char, decltype(&std::free)> demangled(
            abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
        className = status == 0 ? demangled.get() : type->name();
    }
    // Unlike withPeriod, an empty message becomes "." and "!" becomes "!.".
    if (!message.ends_with('.'))
        message += '.';
    return "Exception " + className + " in module " + std::string(module) + " at 0000000000000000.\n" +
           message + "\n";
}

} // namespace vycisti
