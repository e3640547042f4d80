#pragma once

// The control identifiers of the Windows main window, by which tests find its controls.
// None is IDOK (1) or IDCANCEL (2): Enter and Esc in the window start nothing.

namespace vycisti::win {

inline constexpr const wchar_t* formClassName = L"TForm1";

inline constexpr int idLabel1 = 101;
inline constexpr int idLabel2 = 102;
inline constexpr int idLabel3 = 103;
inline constexpr int idLabel4 = 104;
inline constexpr int idButton1 = 105;
inline constexpr int idEdit1 = 106;

} // namespace vycisti::win
