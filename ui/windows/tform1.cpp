#include "ui/windows/tform1.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "cleanup/cleanuprun.h"
#include "cleanup/runtrace.h"
#include "text/windowstext.h"
#include "ui/auricpalette.h"
#include "ui/formdesign.h"
#include "ui/tooltips.h"
#include "ui/windows/controlids.h"
#include "ui/windows/dpi.h"
#include "ui/windows/messagebox.h"

namespace vycisti::win {

namespace {

// Work that the run's thread hands to the window's thread (lParam: a std::function<void()>*).
constexpr UINT runOnWindowThread = WM_APP + 1;

constexpr DWORD formStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD formExStyle = 0;

WNDPROC originalEditProc = nullptr;

COLORREF colour(auric::Colour c) {
    return RGB((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff);
}

COLORREF mixed(auric::Colour from, auric::Colour to, int step, int steps) {
    const auto channel = [&](int shift) {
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
    const int spans = static_cast<int>(colours.size()) - 1;
    for (int y = 0; y < height; ++y) {
        // Where this row lies between the stops.
        const int position = height > 1 ? y * spans * 1000 / (height - 1) : 0;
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

// The width of a text in a window's font.
int textWidth(HWND window, HFONT font, const std::wstring& text) {
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return size.cx;
}

std::wstring windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

// The window's items as the run sees them from its own thread.  Each call is carried out on
// the window's thread and waited for (SendMessageW), so the run's steps keep their order and
// the controls are only ever touched by the thread that owns them; an error raised there
// travels back to the run.
class WindowItemsOnWindowThread final : public WindowItems {
public:
    WindowItemsOnWindowThread(WindowItems& window, HWND handle) : m_window(window), m_handle(handle) {}

    void setButton1Enabled(bool enabled) override {
        call([&] { m_window.setButton1Enabled(enabled); });
    }
    int button1Tag() const override {
        return call([&] { return m_window.button1Tag(); });
    }
    void setLabel2Visible(bool visible) override {
        call([&] { m_window.setLabel2Visible(visible); });
    }
    void setLabel3Visible(bool visible) override {
        call([&] { m_window.setLabel3Visible(visible); });
    }
    std::string edit1Text() const override {
        return call([&] { return m_window.edit1Text(); });
    }
    void showInfoMessage(const std::string& text, const std::string& caption) override {
        call([&] { m_window.showInfoMessage(text, caption); });
    }
    void tableCleaned(CleanedTable table, std::uint64_t rowsDeleted, int tries) override {
        call([&] { m_window.tableCleaned(table, rowsDeleted, tries); });
    }

private:
    template <typename Work> std::invoke_result_t<Work> call(Work work) const {
        using Result = std::invoke_result_t<Work>;
        std::exception_ptr error;
        if constexpr (std::is_void_v<Result>) {
            std::function<void()> job = [&] {
                try {
                    work();
                } catch (...) {
                    error = std::current_exception();
                }
            };
            SendMessageW(m_handle, runOnWindowThread, 0, reinterpret_cast<LPARAM>(&job));
            if (error)
                std::rethrow_exception(error);
        } else {
            Result result{};
            std::function<void()> job = [&] {
                try {
                    result = work();
                } catch (...) {
                    error = std::current_exception();
                }
            };
            SendMessageW(m_handle, runOnWindowThread, 0, reinterpret_cast<LPARAM>(&job));
            if (error)
                std::rethrow_exception(error);
            return result;
        }
    }

    WindowItems& m_window;
    HWND m_handle;
};

} // namespace

void registerWindowClasses(HINSTANCE instance) {
    static bool registered = false;
    if (registered)
        return;
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = &TForm1::windowProc;
    form.hInstance = instance;
    form.hIcon = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                               GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    form.hIconSm =
        static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                      GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    form.lpszClassName = formClassName;
    if (!RegisterClassExW(&form))
        throw std::runtime_error("Cannot register the window class TForm1");
    registered = true;
}

TForm1::TForm1(bool batch, const std::filesystem::path& settingsFile)
    : FormStorage2(settingsFile), ZQuery1(ZConnection1), m_batch(batch) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    registerWindowClasses(instance);
    m_window = CreateWindowExW(formExStyle, formClassName, wide(windowCaption).c_str(), formStyle,
                               CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, this);
    if (!m_window)
        throw std::runtime_error("Cannot create the window TForm1");
    createControls();
    createToolTips();
    layOut(windowDpi(m_window));
    m_placement.emplace(m_window, Edit1, m_dpi);
}

TForm1::~TForm1() {
    if (m_window) {
        ShowWindow(m_window, SW_HIDE);
        // WM_DESTROY saves the window section, unless the close did.
        DestroyWindow(m_window);
    }
    if (m_font)
        DeleteObject(m_font);
    if (m_editBrush)
        DeleteObject(m_editBrush);
    if (m_editFocusBrush)
        DeleteObject(m_editFocusBrush);
}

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

void TForm1::layOut(UINT dpi) {
    m_dpi = dpi;
    HFONT font = CreateFontW(-scaled(design::fontPixelHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, wide(design::fontFamily).c_str());
    const auto place = [&](HWND control, const design::Control& designed, bool rightAligned) {
        RECT r{scaled(designed.rect.left, dpi), scaled(designed.rect.top, dpi),
               scaled(designed.rect.left + designed.rect.width, dpi),
               scaled(designed.rect.top + designed.rect.height, dpi)};
        // Where the font at hand sets a label's text wider than designed, the label grows away
        // from its anchored edge rather than cut the text.
        if (control != Button1 && control != Edit1) {
            const int needed = textWidth(control, font, windowText(control));
            if (needed > r.right - r.left) {
                if (rightAligned)
                    r.left = r.right - needed;
                else
                    r.right = r.left + needed;
            }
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

    const SIZE clientSize{scaled(design::clientWidth, dpi), scaled(design::clientHeight, dpi)};
    RECT outer{0, 0, clientSize.cx, clientSize.cy};
    adjustWindowRect(outer, formStyle, formExStyle, dpi);
    SIZE outerSize{outer.right - outer.left, outer.bottom - outer.top};
    SetWindowPos(m_window, nullptr, 0, 0, outerSize.cx, outerSize.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A per-monitor aware window of the first kind keeps the frame of the system's scale on a
    // monitor of another one: the outer size makes up for what the client area misses.
    RECT client{};
    if (!IsIconic(m_window) && GetClientRect(m_window, &client) &&
        (client.right != clientSize.cx || client.bottom != clientSize.cy)) {
        outerSize.cx += clientSize.cx - client.right;
        outerSize.cy += clientSize.cy - client.bottom;
        SetWindowPos(m_window, nullptr, 0, 0, outerSize.cx, outerSize.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(m_window, nullptr, TRUE);
}

void TForm1::showMainWindow() {
    guarded([this] { FormStorage2.RestoreFormPlacement(*m_placement); });
    guarded([this] { FormShow(); });
    if (m_placement->centred())
        m_placement->centre();
    ShowWindow(m_window, m_placement->firstShowCommand());
    UpdateWindow(m_window);
    SetForegroundWindow(m_window);
    SetFocus(Button1);
}

void TForm1::Button1Click() {
    // A click queued behind the one that started the run must not start a second one.
    if (m_running)
        return;
    // Before the window is shown (the batch run) there is no window to serve: the run keeps
    // this thread.
    if (!IsWindowVisible(m_window)) {
        RunTrace trace(*this, "started with a word argument, in the window");
        CleanupContext context{trace, FormStorage2, ZConnection1, ZQuery1, m_clock};
        try {
            runCleanup(context);
        } catch (...) {
            trace.ended(std::current_exception(), "exit status 2 once the window is closed");
            throw;
        }
        trace.done();
        return;
    }
    WindowItemsOnWindowThread items(*this, m_window);
    RunTrace trace(items, "started with the window's button");
    CleanupContext context{trace, FormStorage2, ZConnection1, ZQuery1, m_clock};
    std::exception_ptr error;
    std::atomic<bool> done = false;
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running{m_running};
    // The connection and the query are the run's alone until it ends: this thread touches
    // neither meanwhile, so the client library sees one thread at a time.
    std::thread worker([&] {
        try {
            runCleanup(context);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        // Wakes the loop below.
        PostMessageW(m_window, WM_NULL, 0, 0);
    });
    serveWindowUntil(done);
    worker.join();
    // A quit asked for during the run is carried out now.
    if (std::exchange(m_quitDuringRun, false))
        PostQuitMessage(m_quitCode);
    if (error) {
        trace.ended(error, "the window stays open");
        std::rethrow_exception(error);
    }
    trace.done();
}

void TForm1::serveWindowUntil(const std::atomic<bool>& done) {
    while (!done) {
        MSG message;
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            m_quitDuringRun = true;
            m_quitCode = static_cast<int>(message.wParam);
            continue;
        }
        if (got < 0)
            continue;
        if (!preTranslate(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

void TForm1::FormShow() {
    if (!m_batch)
        return;
    // The flag goes back to 0 on every way out, so that a run started with the button after
    // a failed batch run ends with the completion box again, as on the other platform.
    struct QuietRun {
        int& tag;
        ~QuietRun() { tag = 0; }
    } quiet{m_button1Tag};
    m_button1Tag = 1;
    m_batchRunFailed = true;
    Button1Click();
    m_batchRunFailed = false;
    // The message loop ends at its first turn; the window gets no close request.
    PostQuitMessage(0);
}

bool TForm1::preTranslate(MSG& message) {
    if (message.hwnd != Button1 && message.hwnd != Edit1)
        return false;
    if (message.message == WM_KEYDOWN) {
        switch (message.wParam) {
        case VK_TAB: {
            // Two controls in the tab order: Tab and Shift+Tab both go to the other one.
            HWND next = message.hwnd == Button1 ? Edit1 : Button1;
            SetFocus(next);
            if (next == Edit1)
                SendMessageW(Edit1, EM_SETSEL, 0, -1);
            return true;
        }
        case VK_RETURN:
            // Enter clicks the focused button; in the edit box it does nothing (no default button).
            if (message.hwnd == Button1)
                onButton1();
            return true;
        default:
            return false;
        }
    }
    // The characters of those keys would make the edit box beep.
    if (message.message == WM_CHAR && (message.wParam == L'\r' || message.wParam == L'\t'))
        return true;
    return false;
}

void TForm1::onButton1() {
    if (m_running || !IsWindowEnabled(Button1))
        return;
    guarded([this] { Button1Click(); });
    closeIfAskedDuringRun();
}

void TForm1::onClose() {
    // The run still needs the window: it closes once the run has ended.
    if (m_running) {
        m_closeAskedDuringRun = true;
        return;
    }
    guarded([this] { FormStorage2.SaveFormPlacement(*m_placement); });
    DestroyWindow(m_window);
}

void TForm1::closeIfAskedDuringRun() {
    if (std::exchange(m_closeAskedDuringRun, false) && m_window)
        onClose();
}

void TForm1::setButton1Enabled(bool enabled) {
    EnableWindow(Button1, enabled);
    // A button disabled with the focus loses it: it gets it back for the next Enter.
    if (HWND focus = GetFocus(); enabled && (!focus || focus == m_window) && GetActiveWindow() == m_window)
        SetFocus(Button1);
}

void TForm1::setLabel2Visible(bool visible) {
    ShowWindow(Label2, visible ? SW_SHOW : SW_HIDE);
}

void TForm1::setLabel3Visible(bool visible) {
    ShowWindow(Label3, visible ? SW_SHOW : SW_HIDE);
}

std::string TForm1::edit1Text() const {
    return utf8(windowText(Edit1));
}

void TForm1::showInfoMessage(const std::string& text, const std::string& caption) {
    ShowInfoMessage(text, caption);
}

void TForm1::tableCleaned(CleanedTable table, std::uint64_t rowsDeleted, int /*tries*/) {
    if (table == CleanedTable::Kuchyne)
        m_label2ToolTip = wide(deletedRowsToolTip(rowsDeleted));
    else if (table == CleanedTable::Kuchynenap)
        m_label3ToolTip = wide(deletedRowsToolTip(rowsDeleted));
}

void TForm1::paintBackground(HDC dc) const {
    RECT client{};
    GetClientRect(m_window, &client);
    fillGradient(dc, client, {auric::formTop, auric::formBottom});
    // The gold line along the top.
    fillSolid(dc, {client.left, client.top, client.right, client.top + scaled(2, m_dpi)}, auric::formLine);
}

void TForm1::drawButton(const DRAWITEMSTRUCT& item) const {
    HDC dc = item.hDC;
    const RECT r = item.rcItem;
    const bool disabled = item.itemState & ODS_DISABLED;
    const bool pressed = item.itemState & ODS_SELECTED;
    const bool focused = (item.itemState & ODS_FOCUS) && !disabled;

    // The window's face shows at the rounded corners.
    RECT client{};
    GetClientRect(m_window, &client);
    POINT origin{r.left, r.top};
    MapWindowPoints(item.hwndItem, m_window, &origin, 1);
    const int saved = SaveDC(dc);
    SetViewportOrgEx(dc, -origin.x, -origin.y, nullptr);
    paintBackground(dc);
    RestoreDC(dc, saved);

    const int radius = scaled(3, m_dpi) * 2;
    HRGN shape = CreateRoundRectRgn(r.left, r.top, r.right + 1, r.bottom + 1, radius, radius);
    SelectClipRgn(dc, shape);
    if (disabled)
        fillSolid(dc, r, auric::buttonDisabledBackground);
    else if (pressed)
        fillGradient(dc, r, {auric::buttonPressedTop, auric::buttonPressedBottom});
    else
        fillGradient(dc, r, {auric::buttonTop, auric::buttonMiddle, auric::buttonBottom});
    SelectClipRgn(dc, nullptr);
    DeleteObject(shape);

    const auric::Colour border = disabled  ? auric::buttonDisabledBorder
                                 : focused ? auric::buttonFocusBorder
                                           : auric::buttonBorder;
    const int borderWidth = focused ? scaled(2, m_dpi) : std::max(1, scaled(1, m_dpi));
    HPEN pen = CreatePen(PS_INSIDEFRAME, borderWidth, colour(border));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, r.left, r.top, r.right, r.bottom, radius, radius);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);

    std::wstring text = windowText(item.hwndItem);
    RECT textRect = r;
    if (pressed)
        OffsetRect(&textRect, 0, 1);
    HGDIOBJ oldFont = SelectObject(dc, m_font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour(disabled ? auric::buttonDisabledText : auric::buttonText));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, oldFont);
}

void TForm1::paintEditBorder() const {
    HDC dc = GetWindowDC(Edit1);
    RECT r{};
    GetWindowRect(Edit1, &r);
    OffsetRect(&r, -r.left, -r.top);
    // The frame's room above and below the text, in the box's colour.
    RECT client{};
    GetClientRect(Edit1, &client);
    MapWindowPoints(Edit1, nullptr, reinterpret_cast<POINT*>(&client), 2);
    RECT outer{};
    GetWindowRect(Edit1, &outer);
    OffsetRect(&client, -outer.left, -outer.top);
    const bool focused = GetFocus() == Edit1;
    HBRUSH face = CreateSolidBrush(colour(focused ? auric::editFocusBackground : auric::editBackground));
    ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
    FillRect(dc, &r, face);
    DeleteObject(face);
    const auric::Colour border = !IsWindowEnabled(Edit1) ? auric::editDisabledBorder
                                 : focused               ? auric::editFocusBorder
                                                         : auric::editBorder;
    HBRUSH brush = CreateSolidBrush(colour(border));
    FrameRect(dc, &r, brush);
    DeleteObject(brush);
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

LRESULT CALLBACK TForm1::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        form->m_window = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return form->handle(message, wParam, lParam);
}

LRESULT TForm1::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case runOnWindowThread:
        (*reinterpret_cast<std::function<void()>*>(lParam))();
        return 0;
    case WM_COMMAND:
        // Only the button commands; Enter and Esc (IDOK, IDCANCEL) start nothing.
        if (LOWORD(wParam) == idButton1 && HIWORD(wParam) == BN_CLICKED)
            onButton1();
        return 0;
    case WM_CLOSE:
        onClose();
        return 0;
    case WM_DESTROY:
        if (m_placement) {
            ShowWindow(m_window, SW_HIDE);
            guarded([this] { FormStorage2.SaveAtDestruction(*m_placement); });
        }
        PostQuitMessage(0);
        return 0;
    case WM_ACTIVATE:
        // The focus leaves with the window and comes back to the control that had it.
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (HWND focus = GetFocus(); focus && IsChild(m_window, focus))
                m_focus = focus;
        } else if (!HIWORD(wParam)) {
            HWND focus = m_focus && IsWindowEnabled(m_focus) ? m_focus : Button1;
            // With the button disabled during a run, the window keeps the focus until it is back.
            SetFocus(IsWindowEnabled(focus) ? focus : m_window);
        }
        return 0;
    case WM_SETCURSOR:
        if (m_running && LOWORD(lParam) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
            return TRUE;
        }
        break;
    case WM_ERASEBKGND:
        paintBackground(reinterpret_cast<HDC>(wParam));
        return 1;
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        const HWND control = reinterpret_cast<HWND>(lParam);
        SetTextColor(dc,
                     colour(control == Label2 || control == Label3 ? auric::progressText : auric::labelText));
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    case WM_CTLCOLOREDIT: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        const bool focused = GetFocus() == Edit1;
        SetTextColor(dc, colour(auric::editText));
        SetBkColor(dc, colour(focused ? auric::editFocusBackground : auric::editBackground));
        return reinterpret_cast<LRESULT>(focused ? m_editFocusBrush : m_editBrush);
    }
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item.hwndItem == Button1) {
            drawButton(item);
            return TRUE;
        }
        break;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code == TTN_GETDISPINFOW) {
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
            const HWND tool = reinterpret_cast<HWND>(header->idFrom);
            if (tool == Edit1)
                m_toolTipText = wide(dayCountToolTip(edit1Text(), m_clock.now()));
            else if (tool == Label2)
                m_toolTipText = m_label2ToolTip;
            else if (tool == Label3)
                m_toolTipText = m_label3ToolTip;
            info->lpszText = m_toolTipText.data();
            return 0;
        }
        break;
    }
    case WM_DPICHANGED: {
        // Moved to a monitor of another scale: everything follows, at the place Windows suggests.
        layOut(LOWORD(wParam));
        const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(m_window, nullptr, suggested.left, suggested.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

} // namespace vycisti::win
