#pragma once

#include <cstdint>
#include <string_view>

// The colours of the style "Auric": warm gold on a calm parchment face.  Gold marks what can
// be acted on (the button, the focused edit box, the selection); everything else stays quiet
// so the text reads well.  The Qt window's style sheet names them as @name@; the Windows
// window paints with them directly.

namespace vycisti::auric {

// 0xRRGGBB.
using Colour = std::uint32_t;

inline constexpr Colour face = 0xf1ece1;
inline constexpr Colour text = 0x2b2520;
inline constexpr Colour selection = 0xe2b84c;
// The text in the edit box, and selected text.
inline constexpr Colour editText = 0x221d16;
// The window's face runs from the top colour to the bottom one, under a gold line.
inline constexpr Colour formTop = 0xf6f2e9;
inline constexpr Colour formBottom = 0xebe4d5;
inline constexpr Colour formLine = 0xd2a53c;
inline constexpr Colour labelText = 0x3a3128;
inline constexpr Colour disabledText = 0xa69d8c;
// The progress labels: a deeper gold, so that a finished table catches the eye.
inline constexpr Colour progressText = 0x7b5a0e;
inline constexpr Colour editBackground = 0xfffdf8;
inline constexpr Colour editBorder = 0xc2b38e;
inline constexpr Colour editHoverBorder = 0xb9964a;
inline constexpr Colour editFocusBorder = 0x9a6a08;
inline constexpr Colour editFocusBackground = 0xfffaea;
inline constexpr Colour editDisabledBackground = 0xece6da;
inline constexpr Colour editDisabledBorder = 0xd3cab8;
inline constexpr Colour buttonText = 0x2b2218;
// The button's face: three stops, at its top, its middle and its bottom.
inline constexpr Colour buttonTop = 0xfcf1cf;
inline constexpr Colour buttonMiddle = 0xf1d98f;
inline constexpr Colour buttonBottom = 0xe2c064;
inline constexpr Colour buttonBorder = 0xa97f24;
inline constexpr Colour buttonHoverTop = 0xfff7dd;
inline constexpr Colour buttonHoverMiddle = 0xf6e2a4;
inline constexpr Colour buttonHoverBottom = 0xe9cb78;
// The focused button shows its focus in a border of two pixels.
inline constexpr Colour buttonFocusBorder = 0x7d5808;
inline constexpr Colour buttonPressedTop = 0xdcb650;
inline constexpr Colour buttonPressedBottom = 0xebcd7c;
inline constexpr Colour buttonDisabledText = 0xa2998a;
inline constexpr Colour buttonDisabledBackground = 0xe6e0d4;
inline constexpr Colour buttonDisabledBorder = 0xcbc2ae;
inline constexpr Colour toolTipBackground = 0xfff8e2;
inline constexpr Colour toolTipBorder = 0xc49a35;

struct NamedColour {
    std::string_view name;
    Colour colour;
};

// Every colour by the name the style sheet uses.
inline constexpr NamedColour palette[] = {
    {"face", face},
    {"text", text},
    {"selection", selection},
    {"editText", editText},
    {"formTop", formTop},
    {"formBottom", formBottom},
    {"formLine", formLine},
    {"labelText", labelText},
    {"disabledText", disabledText},
    {"progressText", progressText},
    {"editBackground", editBackground},
    {"editBorder", editBorder},
    {"editHoverBorder", editHoverBorder},
    {"editFocusBorder", editFocusBorder},
    {"editFocusBackground", editFocusBackground},
    {"editDisabledBackground", editDisabledBackground},
    {"editDisabledBorder", editDisabledBorder},
    {"buttonText", buttonText},
    {"buttonTop", buttonTop},
    {"buttonMiddle", buttonMiddle},
    {"buttonBottom", buttonBottom},
    {"buttonBorder", buttonBorder},
    {"buttonHoverTop", buttonHoverTop},
    {"buttonHoverMiddle", buttonHoverMiddle},
    {"buttonHoverBottom", buttonHoverBottom},
    {"buttonFocusBorder", buttonFocusBorder},
    {"buttonPressedTop", buttonPressedTop},
    {"buttonPressedBottom", buttonPressedBottom},
    {"buttonDisabledText", buttonDisabledText},
    {"buttonDisabledBackground", buttonDisabledBackground},
    {"buttonDisabledBorder", buttonDisabledBorder},
    {"toolTipBackground", toolTipBackground},
    {"toolTipBorder", toolTipBorder},
};

} // namespace vycisti::auric
