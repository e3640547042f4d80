/*
 * Runs the main window and starts the cleanup from it. Messages reach the object through
 * windowProc, which finds it in the window's user data and passes them to handle(). A click or
 * Enter goes through onButton1 to m_run, whose callback does the cleanup; serveLoopUntil keeps
 * messages flowing until it is told that the work is done, and runOnWindowThread brings calls over
 * to the window's thread. Closing asks m_run first, then saves the placement and destroys the
 * window, and WM_DESTROY ends the message loop.
 */
#include "ui/windows/tform1.h"

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

#include "cleanup/cleanuprun.h"
#include "cleanup/runtrace.h"
#include "text/windowstext.h"
#include "ui/auricpalette.h"
#include "ui/formdesign.h"
#include "ui/tooltips.h"
#include "ui/windows/auricpainting.h"
#include "ui/windows/controlids.h"
#include "ui/windows/controltext.h"
#include "ui/windows/dpi.h"
#include "ui/windows/messagebox.h"

namespace vycisti::win {

namespace {

// Work that the run's thread hands to the window's thread (lParam: a std::function<void()>*).
constexpr UINT runOnWindowThreadMessage = WM_APP + 1;

} // namespace

void registerWindowClasses(HINSTANCE instance) {
    // Registering the same class name twice fails, so later calls return at once. The flag is set
    // only after success, which lets a failed attempt be repeated.
    static bool registered = false;
    if (registered)
        return;
    // The common control classes, tooltips among them, must be registered before such a window can
    // be created.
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
    : FormStorage2(settingsFile), ZQuery1(ZConnection1),
      m_run(*this, *this,
            [this](WindowItems& items) {
                // Each run leaves one event in the Application log: the batch run is the quiet one.
                const bool quiet = items.button1Tag() != 0;
                RunTrace trace(items, quiet ? "started with a word argument, in the window"
                                            : "started with the window's button");
                CleanupContext context{trace, FormStorage2, ZConnection1, ZQuery1, m_clock};
                // The trace learns of either outcome; a failure is recorded and then thrown on, so
                // that the caller of this callback still gets the error.
                try {
                    runCleanup(context);
                } catch (...) {
                    trace.ended(std::current_exception(),
                                quiet ? "exit status 2 once the window is closed" : "the window stays open");
                    throw;
                }
                trace.done();
            }),
      m_batch(batch) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    registerWindowClasses(instance);
    // The this pointer comes back in WM_NCCREATE, so m_window is already set while CreateWindowExW
    // is still running. The size starts at 0 by 0 because the scale can be asked for only once the
    // window exists.
    m_window = CreateWindowExW(formExStyle, formClassName, wide(windowCaption).c_str(), formStyle,
                               CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, this);
    if (!m_window)
        throw std::runtime_error("Cannot create the window TForm1");
    createControls();
    createToolTips();
    layOut(windowDpi(m_window));
    // Comes last, as it needs the window, the edit box and the scale. Until it is filled,
    // WM_DESTROY saves nothing.
    m_placement.emplace(m_window, Edit1, m_dpi);
}

TForm1::~TForm1() {
    // Null once the window has been destroyed, because WM_NCDESTROY clears it. The font and
    // brushes are deleted after the window, whose controls may use them to the end.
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

void TForm1::showMainWindow() {
    guarded([this] { FormStorage2.RestoreFormPlacement(*m_placement); });
    guarded([this] { FormShow(); });
    // Asked only after the restore, since a stored position takes the place of centring.
    if (m_placement->centred())
        m_placement->centre();
    ShowWindow(m_window, m_placement->firstShowCommand());
    UpdateWindow(m_window);
    SetForegroundWindow(m_window);
    SetFocus(Button1);
}

void TForm1::Button1Click() {
    m_run.click();
}

void TForm1::FormShow() {
    m_run.show(m_batch);
}

// Only the address of work travels. That holds because the caller, and with it the function
// object, waits until the call is over; the window's thread must be serving messages meanwhile.
void TForm1::runOnWindowThread(const std::function<void()>& work) {
    // SendMessageW from the run's thread waits until the window's thread has carried it out.
    SendMessageW(m_window, runOnWindowThreadMessage, 0, reinterpret_cast<LPARAM>(&work));
}

void TForm1::serveLoopUntil(const std::atomic<bool>& done) {
    bool quitAsked = false;
    int quitCode = 0;
    // done is looked at only between messages, and GetMessageW sleeps while there are none.
    // Whoever sets done must therefore call wakeLoop afterwards.
    while (!done) {
        MSG message;
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // WM_QUIT is taken out of the queue here, so it is remembered and posted again after the
        // loop; otherwise the outer message loop would never see it.
        if (got == 0) {
            quitAsked = true;
            quitCode = static_cast<int>(message.wParam);
            continue;
        }
        // On an error message holds nothing to dispatch.
        if (got < 0)
            continue;
        if (!preTranslate(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // A quit asked for during the run is carried out now.
    if (quitAsked)
        PostQuitMessage(quitCode);
}

void TForm1::wakeLoop() {
    // WM_NULL has no effect in handle(); it only makes GetMessageW return, so that serveLoopUntil
    // tests done again.
    PostMessageW(m_window, WM_NULL, 0, 0);
}

void TForm1::endLoop() {
    // The message loop ends at its first turn; the window gets no close request.
    PostQuitMessage(0);
}

// Takes the same way as WM_CLOSE, so m_run can refuse here too. Once the window is gone, nothing
// happens.
void TForm1::closeWindow() {
    if (m_window)
        onClose();
}

// True means the message is used up and must be neither translated nor dispatched. Messages for
// windows other than the button and the edit box pass untouched.
bool TForm1::preTranslate(MSG& message) {
    if (message.hwnd != Button1 && message.hwnd != Edit1)
        return false;
    if (message.message == WM_KEYDOWN) {
        switch (message.wParam) {
        case VK_TAB: {
            // Two controls in the tab order: Tab and Shift+Tab both go to the other one.
            HWND next = message.hwnd == Button1 ? Edit1 : Button1;
            SetFocus(next);
            // Selects the whole text, so that typing after Tab replaces the old day count.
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
    // serveLoopUntil dispatches messages during a run, so a second click or Enter can arrive
    // inside the first; it is dropped here.
    if (m_run.running() || !IsWindowEnabled(Button1))
        return;
    guarded([this] { Button1Click(); });
    m_run.closeIfAskedDuringRun();
}

void TForm1::onClose() {
    if (!m_run.mayClose())
        return;
    // Saved while the window and its edit box still exist. DestroyWindow then sends WM_DESTROY and
    // WM_NCDESTROY before it returns, after which m_window is null.
    guarded([this] { FormStorage2.SaveFormPlacement(*m_placement); });
    DestroyWindow(m_window);
}

// The focus is given back only if no control has it and this window is active, so an operator who
// has moved to the edit box or to another program is not disturbed.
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

// Only the texts are kept here; the tooltip fetches them through TTN_GETDISPINFOW when it is about
// to show. Other tables have no label to explain.
void TForm1::tableCleaned(CleanedTable table, std::uint64_t rowsDeleted, int /*tries*/) {
    if (table == CleanedTable::Kuchyne)
        m_label2ToolTip = wide(deletedRowsToolTip(rowsDeleted));
    else if (table == CleanedTable::Kuchynenap)
        m_label3ToolTip = wide(deletedRowsToolTip(rowsDeleted));
}

void TForm1::paintBackground(HDC dc) const {
    RECT client{};
    GetClientRect(m_window, &client);
    paintFormBackground(dc, client, m_dpi);
}

void TForm1::drawButton(const DRAWITEMSTRUCT& item) const {
    HDC dc = item.hDC;
    const bool disabled = item.itemState & ODS_DISABLED;
    // The window's face shows at the rounded corners.
    POINT origin{item.rcItem.left, item.rcItem.top};
    MapWindowPoints(item.hwndItem, m_window, &origin, 1);
    const int saved = SaveDC(dc);
    // Shifts the form's coordinates onto the button's: for a button at (40, 100) the origin moves
    // to (-40, -100), so the form's pixel (40, 100) lands on the button's corner and the gradient
    // runs on unbroken.
    SetViewportOrgEx(dc, -origin.x, -origin.y, nullptr);
    paintBackground(dc);
    // paintButton draws in the button's own coordinates, so the shift must be undone first.
    RestoreDC(dc, saved);
    paintButton(dc, item.rcItem,
                {disabled, (item.itemState & ODS_SELECTED) != 0, (item.itemState & ODS_FOCUS) && !disabled,
                 m_font, windowText(item.hwndItem)},
                m_dpi);
}

LRESULT CALLBACK TForm1::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Links window and object before other messages need it. Those that come earlier find no user
    // data and get the default handling.
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form)
        return DefWindowProcW(window, message, wParam, lParam);
    // The last message of a window: the link is cut both ways, so neither the destructor nor
    // closeWindow touches a dead handle.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        form->m_window = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return form->handle(message, wParam, lParam);
}

// Cases that return have dealt with the message; those that break leave it to DefWindowProcW at
// the end.
LRESULT TForm1::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case runOnWindowThreadMessage:
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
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
        // Child windows are destroyed only after this message, so the edit box's text can still be
        // read for saving.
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
            // Reached only when the window is activated without being minimised, which a nonzero
            // high word would tell.
            HWND focus = m_focus && IsWindowEnabled(m_focus) ? m_focus : Button1;
            // With the button disabled during a run, the window keeps the focus until it is back.
            SetFocus(IsWindowEnabled(focus) ? focus : m_window);
        }
        return 0;
    case WM_SETCURSOR:
        // Only over the client area: the frame keeps its sizing arrows.
        if (m_run.running() && LOWORD(lParam) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
            return TRUE;
        }
        break;
    case WM_ERASEBKGND:
        paintBackground(reinterpret_cast<HDC>(wParam));
        // Nonzero tells Windows that the background is done.
        return 1;
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        const HWND control = reinterpret_cast<HWND>(lParam);
        SetTextColor(dc,
                     colour(control == Label2 || control == Label3 ? auric::progressText : auric::labelText));
        SetBkMode(dc, TRANSPARENT);
        // The hollow brush and the transparent text let the form's gradient show behind the
        // labels.
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    }
    case WM_CTLCOLOREDIT: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        const bool focused = GetFocus() == Edit1;
        SetTextColor(dc, colour(auric::editText));
        // The colour behind the characters must match the brush for the rest of the box, or the
        // text would stand on a patch. Both brushes live until the destructor.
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
            // The tool is known by its window handle, which arrives in idFrom.
            const HWND tool = reinterpret_cast<HWND>(header->idFrom);
            if (tool == Edit1)
                m_toolTipText = wide(dayCountToolTip(edit1Text(), m_clock.now()));
            else if (tool == Label2)
                m_toolTipText = m_label2ToolTip;
            else if (tool == Label3)
                m_toolTipText = m_label3ToolTip;
            // The tooltip reads the text through this pointer after the return, so it must lie in
            // a member and not in a local string.
            info->lpszText = m_toolTipText.data();
            return 0;
        }
        break;
    }
    case WM_DPICHANGED: {
        // Moved to a monitor of another scale: everything follows, at the place Windows suggests.
        const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
        const POINT topLeft{suggested.left, suggested.top};
        // The low word is the new dpi. Only the suggested corner is passed on, not the suggested
        // size.
        layOut(LOWORD(wParam), &topLeft);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

} // namespace vycisti::win
