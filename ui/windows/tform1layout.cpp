#include "ui/windows/tform1.h"

#include <commctrl.h>

#include <stdexcept>
#include <string>

#include "text/windowstext.h"
#include "ui/auricpalette.h"
#include "ui/formdesign.h"
#include "ui/windows/auricpainting.h"
#include "ui/windows/controlids.h"
#include "ui/windows/controltext.h"
#include "ui/windows/dpi.h"

// The window's controls: made, laid out for the window's pixels per inch, and the edit box's
// frame drawn in the style's colours.
namespace vycisti::win {

namespace {

WNDPROC originalEditProc = nullptr;

} // namespace

void TForm1::createControls() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const auto create = [&](const wchar_t* windowClass, const design::Control& control, DWORD style, int id) {
        HWND child =
            CreateWindowExW(0, windowClass, wide(control.text).c_str(), WS_CHILD | style, 0, 0, 0, 0,
                            m_window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        if (!child)
            throw std::runtime_error(std::string("Cannot create the control ") + control.name);
        return child;
    };
    // In the order of the window's design.  Label2 and Label3 notify, so that their tooltips
    // see the mouse.
    Label1 = create(L"STATIC", design::label1, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, idLabel1);
    Label2 = create(L"STATIC", design::label2, SS_RIGHT | SS_NOPREFIX | SS_NOTIFY, idLabel2);
    Label3 = create(L"STATIC", design::label3, SS_RIGHT | SS_NOPREFIX | SS_NOTIFY, idLabel3);
    Label4 = create(L"STATIC", design::label4, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, idLabel4);
    Button1 = create(L"BUTTON", design::button1, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, idButton1);
    Edit1 = create(L"EDIT", design::edit1, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, idEdit1);
    // The edit box draws its border in the style's colours.
    originalEditProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(Edit1, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&editProc)));
    m_editBrush = CreateSolidBrush(colour(auric::editBackground));
    m_editFocusBrush = CreateSolidBrush(colour(auric::editFocusBackground));
}

void TForm1::createToolTips() {
    m_toolTips = CreateWindowExW(
        WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_window, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!m_toolTips)
        return;
    SendMessageW(m_toolTips, TTM_SETTIPBKCOLOR, colour(auric::toolTipBackground), 0);
    SendMessageW(m_toolTips, TTM_SETTIPTEXTCOLOR, colour(auric::text), 0);
    // Each text is asked for when the tip is about to show: Edit1's depends on the date.
    for (HWND tool : {Edit1, Label2, Label3}) {
        TTTOOLINFOW info{};
        info.cbSize = sizeof info;
        info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        info.hwnd = m_window;
        info.uId = reinterpret_cast<UINT_PTR>(tool);
        info.lpszText = LPSTR_TEXTCALLBACKW;
        SendMessageW(m_toolTips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    }
}

void TForm1::layOut(UINT dpi, const POINT* topLeft) {
    m_dpi = dpi;
    HFONT font = CreateFontW(-scaled(design::fontPixelHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, wide(design::fontFamily).c_str());
    const auto place = [&](HWND control, const design::Control& designed, bool rightAligned) {
        RECT r{scaled(designed.rect.left, dpi), scaled(designed.rect.top, dpi),
               scaled(designed.rect.left + designed.rect.width, dpi),
               scaled(designed.rect.top + designed.rect.height, dpi)};
        // A label grows where the font at hand sets its text wider than designed.
        if (control != Button1 && control != Edit1) {
            const design::Rect grown =
                design::grownForText({r.left, r.top, r.right - r.left, r.bottom - r.top},
                                     textWidth(control, font, windowText(control)), rightAligned);
            r = {grown.left, grown.top, grown.left + grown.width, grown.top + grown.height};
        }
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    };
    place(Label1, design::label1, false);
    place(Label2, design::label2, true);
    place(Label3, design::label3, true);
    place(Label4, design::label4, false);
    place(Button1, design::button1, false);
    place(Edit1, design::edit1, false);
    const int margin = scaled(2, dpi);
    SendMessageW(Edit1, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
    if (m_font)
        DeleteObject(m_font);
    m_font = font;
    HDC dc = GetDC(m_window);
    HGDIOBJ old = SelectObject(dc, m_font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(m_window, dc);
    m_textHeight = metrics.tmHeight;
    // The edit box works out its frame again for the new text height.
    SetWindowPos(Edit1, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);

    // The window's size (and place) in one request, worked out in full first: a window manager
    // that answers a first guess late, after its correction, leaves the window at the guess.
    const SIZE clientSize{scaled(design::clientWidth, dpi), scaled(design::clientHeight, dpi)};
    RECT outer{0, 0, clientSize.cx, clientSize.cy};
    adjustWindowRect(outer, formStyle, formExStyle, dpi);
    SIZE outerSize{outer.right - outer.left, outer.bottom - outer.top};
    // The frame at dpi is a guess that the window's own non-client calculation settles: a
    // per-monitor aware window of the first kind keeps the frame of the system's scale on a
    // monitor of another one.  A minimised window has no frame to measure.
    if (!IsIconic(m_window)) {
        RECT client = outer;
        SendMessageW(m_window, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
        outerSize.cx += clientSize.cx - (client.right - client.left);
        outerSize.cy += clientSize.cy - (client.bottom - client.top);
    }
    SetWindowPos(m_window, nullptr, topLeft ? topLeft->x : 0, topLeft ? topLeft->y : 0, outerSize.cx,
                 outerSize.cy, SWP_NOZORDER | SWP_NOACTIVATE | (topLeft ? 0 : SWP_NOMOVE));
    InvalidateRect(m_window, nullptr, TRUE);
}

void TForm1::paintEditBorder() const {
    HDC dc = GetWindowDC(Edit1);
    RECT frame{};
    GetWindowRect(Edit1, &frame);
    const RECT outer = frame;
    OffsetRect(&frame, -outer.left, -outer.top);
    // The frame's room above and below the text, in the box's colour.
    RECT client{};
    GetClientRect(Edit1, &client);
    MapWindowPoints(Edit1, nullptr, reinterpret_cast<POINT*>(&client), 2);
    OffsetRect(&client, -outer.left, -outer.top);
    paintEditFrame(dc, frame, client, {GetFocus() == Edit1, IsWindowEnabled(Edit1) != FALSE});
    ReleaseDC(Edit1, dc);
}

LRESULT CALLBACK TForm1::editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(GetParent(window), GWLP_USERDATA));
    switch (message) {
    case WM_NCCALCSIZE:
        // The text stands in the middle of the box, as in the Qt window: the room above and
        // below it is the box's frame.
        if (form && wParam) {
            const LRESULT result = CallWindowProcW(originalEditProc, window, message, wParam, lParam);
            RECT& client = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0];
            const int spare = (client.bottom - client.top) - form->m_textHeight;
            if (spare > 1) {
                client.top += spare / 2;
                client.bottom -= spare - spare / 2;
            }
            return result;
        }
        break;
    case WM_NCPAINT:
        if (form) {
            form->paintEditBorder();
            return 0;
        }
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        const LRESULT result = CallWindowProcW(originalEditProc, window, message, wParam, lParam);
        RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE);
        return result;
    }
    default:
        break;
    }
    return CallWindowProcW(originalEditProc, window, message, wParam, lParam);
}

} // namespace vycisti::win
