/*
 * Paints the form, the button and the edit frame with plain GDI calls into the caller's device
 * context. Palette colours reach GDI through colour() or, inside gradients, through mixed(), which
 * both turn the palette's red-first order into a COLORREF. Brushes, pens and regions created here
 * are deleted before the method that made them returns, while the font in ButtonLook stays the
 * caller's.
 */
#include "ui/windows/auricpainting.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "ui/windows/dpi.h"

namespace vycisti::win {

namespace {

COLORREF mixed(auric::Colour from, auric::Colour to, int step, int steps) {
    const auto channel = [&](int shift) {
        // Red, green and blue are mixed apart, in signed int so that a falling channel works: from
        // 200 to 100 at step 500 of 1000 gives 200 - 50 = 150.
        const int a = static_cast<int>((from >> shift) & 0xff);
        const int b = static_cast<int>((to >> shift) & 0xff);
        return static_cast<BYTE>(a + (b - a) * step / std::max(steps, 1));
    };
    return RGB(channel(16), channel(8), channel(0));
}

// A vertical gradient through the stops, spread evenly from the rectangle's top to its bottom.
void fillGradient(HDC dc, const RECT& rect, std::initializer_list<auric::Colour> stops) {
    const int height = rect.bottom - rect.top;
    const std::vector<auric::Colour> colours(stops);
    // At least two stops are needed, since each row is mixed from colours[span] and its successor.
    const int spans = static_cast<int>(colours.size()) - 1;
    for (int y = 0; y < height; ++y) {
        // Where this row lies between the stops.
        const int position = height > 1 ? y * spans * 1000 / (height - 1) : 0;
        // Positions count in thousandths of a span. With three stops and 5 rows, row 2 gets 1000,
        // exactly the middle colour; row 4 gets 2000, which is held to span 1 with step 1000, the
        // last colour.
        const int span = std::min(position / 1000, spans - 1);
        const RECT row{rect.left, rect.top + y, rect.right, rect.top + y + 1};
        HBRUSH brush =
            CreateSolidBrush(mixed(colours[span], colours[span + 1], position - span * 1000, 1000));
        FillRect(dc, &row, brush);
        DeleteObject(brush);
    }
}

void fillSolid(HDC dc, const RECT& rect, auric::Colour c) {
    HBRUSH brush = CreateSolidBrush(colour(c));
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

} // namespace

COLORREF colour(auric::Colour c) {
    return RGB((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff);
}

void paintFormBackground(HDC dc, const RECT& client, UINT dpi) {
    fillGradient(dc, client, {auric::formTop, auric::formBottom});
    // The gold line along the top.
    fillSolid(dc, {client.left, client.top, client.right, client.top + scaled(2, dpi)}, auric::formLine);
}

void paintButton(HDC dc, const RECT& r, const ButtonLook& look, UINT dpi) {
    // GDI wants the width of the corner's ellipse, hence twice the radius: 6 at 96 dpi.
    const int radius = scaled(3, dpi) * 2;
    HRGN shape = CreateRoundRectRgn(r.left, r.top, r.right + 1, r.bottom + 1, radius, radius);
    SelectClipRgn(dc, shape);
    if (look.disabled)
        fillSolid(dc, r, auric::buttonDisabledBackground);
    else if (look.pressed)
        fillGradient(dc, r, {auric::buttonPressedTop, auric::buttonPressedBottom});
    else
        fillGradient(dc, r, {auric::buttonTop, auric::buttonMiddle, auric::buttonBottom});
    // The clip must go before the border is drawn, or it would cut into the rounded outline.
    SelectClipRgn(dc, nullptr);
    DeleteObject(shape);

    const auric::Colour border = look.disabled  ? auric::buttonDisabledBorder
                                 : look.focused ? auric::buttonFocusBorder
                                                : auric::buttonBorder;
    const int borderWidth = look.focused ? scaled(2, dpi) : std::max(1, scaled(1, dpi));
    HPEN pen = CreatePen(PS_INSIDEFRAME, borderWidth, colour(border));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // Without the hollow brush, RoundRect would fill over the face just painted.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, r.left, r.top, r.right, r.bottom, radius, radius);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);

    RECT textRect = r;
    if (look.pressed)
        OffsetRect(&textRect, 0, 1);
    HGDIOBJ oldFont = SelectObject(dc, look.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour(look.disabled ? auric::buttonDisabledText : auric::buttonText));
    DrawTextW(dc, look.text.c_str(), static_cast<int>(look.text.size()), &textRect,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, oldFont);
}

void paintEditFrame(HDC dc, const RECT& frame, const RECT& client, const EditLook& look) {
    HBRUSH face = CreateSolidBrush(colour(look.focused ? auric::editFocusBackground : auric::editBackground));
    // Keeps the fill off the text area; the exclusion stays in dc after the return.
    ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
    FillRect(dc, &frame, face);
    DeleteObject(face);
    const auric::Colour border = !look.enabled  ? auric::editDisabledBorder
                                 : look.focused ? auric::editFocusBorder
                                                : auric::editBorder;
    HBRUSH brush = CreateSolidBrush(colour(border));
    FrameRect(dc, &frame, brush);
    DeleteObject(brush);
}

} // namespace vycisti::win
