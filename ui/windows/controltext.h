#pragma once

#include <string>

#include <windows.h>

namespace vycisti::win {

// The text a window or control holds.
std::wstring windowText(HWND window);

// The width of a text in a window's font.
int textWidth(HWND window, HFONT font, const std::wstring& text);

} // namespace vycisti::win
