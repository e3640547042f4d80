/*
 * Reads a window's text and measures text in pixels.
 */
#include "ui/windows/controltext.h"

namespace vycisti::win {

std::wstring windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    // Cuts the terminator and any surplus, as the length asked for may exceed what is copied; a
    // failure gives an empty string.
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

int textWidth(HWND window, HFONT font, const std::wstring& text) {
    HDC dc = GetDC(window);
    // A window's DC does not start with the control's font.
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return size.cx;
}

} // namespace vycisti::win
