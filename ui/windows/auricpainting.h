#pragma once

#include <string>

#include <windows.h>

#include "ui/auricpalette.h"

// The window's face in the style "Auric", painted with GDI: the form's background, the button
// and the edit box's frame.  Each takes the device context, the rectangle, the state to paint
// and the pixels per inch of the window.
namespace vycisti::win {

COLORREF colour(auric::Colour c);

// The form's face: a gradient from top to bottom under a gold line, over the client rectangle.
void paintFormBackground(HDC dc, const RECT& client, UINT dpi);

struct ButtonLook {
    bool disabled = false;
    bool pressed = false;
    bool focused = false;
    HFONT font = nullptr;
    std::wstring text;
};

// The button's rounded face, border and text inside rect; what lies outside the rounded
// corners is left as it is.
void paintButton(HDC dc, const RECT& rect, const ButtonLook& look, UINT dpi);

struct EditLook {
    bool focused = false;
    bool enabled = true;
};

// The edit box's frame: frame is the box's whole rectangle, client the part inside it where the
// text stands (both in the box's window coordinates).  The room between them takes the box's
// colour, and a one-pixel border goes round.
void paintEditFrame(HDC dc, const RECT& frame, const RECT& client, const EditLook& look);

} // namespace vycisti::win
