#pragma once

namespace vycisti {

// The system's Unicode character tables, whatever locale or language the program runs in.
char32_t lowerCodePoint(char32_t cp);
bool isLetter(char32_t cp);

} // namespace vycisti
