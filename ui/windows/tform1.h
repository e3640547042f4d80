#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include <windows.h>

#include "cleanup/clock.h"
#include "cleanup/windowitems.h"
#include "db/connection.h"
#include "db/query.h"
#include "settings/formstorage.h"
#include "settings/profilefile.h"
#include "ui/formrun.h"
#include "ui/windows/win32formplacement.h"

namespace vycisti::win {

// The main window written with the Windows API: the day count, the button that starts a
// cleanup run and the two labels that report the tables cleaned.  It owns the form storage,
// the connection and the query; they live as long as the window does.  What it does with a
// run is the run driver's; the window serves it its loop and its controls.
// TForm1, Button1, Edit1, Label1-Label4, Button1Click and FormShow keep the window's design
// names: they are the settings section "TForm1", its keys (Edit1_Text), the window class and
// the control names the window tests look for.
class TForm1 final : public WindowItems, private FormFace {
public:
    // batch: the program was started with an argument, so FormShow runs one quiet cleanup.
    explicit TForm1(bool batch = false, const std::filesystem::path& settingsFile = settingsFilePath());
    // Hides the window, saves the window section unless it was saved on a close, and destroys it.
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    HWND handle() const { return m_window; }
    // Watched by the connection while it waits on the server: a stop request cancels the
    // statement in progress there.
    void setCancellation(const Cancellation* cancellation) { ZConnection1.setCancellation(cancellation); }

    // Shows the window for the first time: the form storage's restore pass, then FormShow,
    // then the window is centred in its monitor's work area (unless a stored place holds) and
    // made visible with the focus on Button1.  An error of the first two goes to the error
    // display, and the window is shown all the same.
    void showMainWindow();

    // The cleanup run.  While the window is shown its statements run on a thread of their own
    // and this thread serves the window; every window item the run touches is handled here, in
    // the run's order.  Returns when the run has ended; raises the error of a failing step.
    void Button1Click();
    // In batch mode, one quiet cleanup run, then the message loop is asked to end.
    void FormShow();

    // Keyboard handling of the window that the message loop does before dispatching: Tab
    // between the controls, Enter on Button1.  True where the message was taken.
    bool preTranslate(MSG& message);

    int button1Tag() const override { return m_run.button1Tag(); }
    bool batchRunFailed() const { return m_run.batchRunFailed(); }
    bool running() const { return m_run.running(); }

    void setButton1Enabled(bool enabled) override;
    void setLabel2Visible(bool visible) override;
    void setLabel3Visible(bool visible) override;
    std::string edit1Text() const override;
    void showInfoMessage(const std::string& text, const std::string& caption) override;
    void tableCleaned(CleanedTable table, std::uint64_t rowsDeleted, int tries) override;

private:
    static constexpr DWORD formStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    static constexpr DWORD formExStyle = 0;

    friend void registerWindowClasses(HINSTANCE instance);
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    void createControls();
    void createToolTips();
    // Places, sizes and the font of everything for the window's pixels per inch; the window
    // moved to topLeft as well where one is given.
    void layOut(UINT dpi, const POINT* topLeft = nullptr);
    void paintBackground(HDC dc) const;
    void drawButton(const DRAWITEMSTRUCT& item) const;
    void paintEditBorder() const;
    void onButton1();
    void onClose();

    // The loop and the window as the run driver sees them.
    void runOnWindowThread(const std::function<void()>& work) override;
    void serveLoopUntil(const std::atomic<bool>& done) override;
    void wakeLoop() override;
    void endLoop() override;
    bool windowShown() const override { return IsWindowVisible(m_window) != FALSE; }
    void closeWindow() override;

    HWND m_window = nullptr;
    HWND Button1 = nullptr;
    FormStorage FormStorage2;
    Connection ZConnection1;
    Query ZQuery1;
    HWND Edit1 = nullptr;
    HWND Label1 = nullptr;
    HWND Label2 = nullptr;
    HWND Label3 = nullptr;
    HWND Label4 = nullptr;
    HWND m_toolTips = nullptr;

    std::optional<Win32FormPlacement> m_placement;
    HFONT m_font = nullptr;
    HBRUSH m_editBrush = nullptr;
    HBRUSH m_editFocusBrush = nullptr;
    UINT m_dpi = 96;
    int m_textHeight = 13;
    HWND m_focus = nullptr;
    std::wstring m_label2ToolTip;
    std::wstring m_label3ToolTip;
    std::wstring m_toolTipText;

    SystemClock m_clock;
    FormRun m_run;
    bool m_batch;
};

// Registers the window class of TForm1 and the application's hidden window; once per process.
void registerWindowClasses(HINSTANCE instance);

} // namespace vycisti::win
