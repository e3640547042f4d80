// The real window in this process, moved between monitors of other scales the way Windows
// tells it: WM_DPICHANGED with the new pixels per inch and the place it suggests.  Wine cannot
// move a window between monitors of different scale, and the message's RECT pointer does not
// cross processes, so the message is sent here.  Needs an X server (dpichange_test.sh).

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/windows/dpiawareness.h"
#include "ui/formdesign.h"
#include "ui/windows/controlids.h"
#include "ui/windows/tform1.h"

namespace {

using namespace vycisti;
using namespace vycisti::win;

// A design length at dpi, rounded as Windows rounds MulDiv.
int at(int designed, int dpi) {
    return MulDiv(designed, dpi, 96);
}

struct Designed {
    const design::Control& control;
    int id;
    // Labels may grow where the font sets their text wider; they keep their anchored edge.
    enum { Exact, GrowsRight, GrowsLeft } anchor;
};

const Designed controls[] = {
    {design::label1, idLabel1, Designed::GrowsRight}, {design::label2, idLabel2, Designed::GrowsLeft},
    {design::label3, idLabel3, Designed::GrowsLeft},  {design::label4, idLabel4, Designed::GrowsRight},
    {design::button1, idButton1, Designed::Exact},    {design::edit1, idEdit1, Designed::Exact},
};

// A control's rectangle in the client area of its parent.
RECT placeOf(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

int fontHeightOf(HWND control) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    LOGFONTW logFont{};
    if (!font || !GetObjectW(font, sizeof logFont, &logFont))
        return 0;
    return logFont.lfHeight;
}

// The window's own messages and the window manager's answers, until `done` holds, WM_QUIT
// comes or `ms` milliseconds have passed.
template <typename Done> void pumpMessages(DWORD ms, Done done) {
    const DWORD end = GetTickCount() + ms;
    while (!done() && static_cast<int>(end - GetTickCount()) > 0) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                return;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

// Half a second of messages.
void settle() {
    pumpMessages(500, [] { return false; });
}

// settle(), then messages until `done` holds or 5 s have passed: under load the window
// manager's answer to a new frame can come later than settle() waits.
template <typename Done> void settleUntil(Done done) {
    settle();
    pumpMessages(5000, done);
}

class TempFolder {
public:
    TempFolder() {
        wchar_t name[MAX_PATH];
        GetTempFileNameW(std::filesystem::temp_directory_path().c_str(), L"dpi", 0, name);
        m_path = name;
        std::filesystem::remove(m_path);
        std::filesystem::create_directory(m_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

TEST(DpiChange, LaysOutForTheNewScaleAtTheSuggestedPlaceAndBackWithoutDrift) {
    test::makePerMonitorAware();
    TempFolder folder;
    const std::filesystem::path settings = folder.path() / "vycisti.INI";
    auto form = std::make_unique<TForm1>(false, settings);
    HWND window = form->handle();
    form->showMainWindow();
    settle();

    RECT client{};
    GetClientRect(window, &client);
    ASSERT_EQ(client.right, design::clientWidth) << "the window does not start at 96 dpi";
    ASSERT_EQ(client.bottom, design::clientHeight) << "the window does not start at 96 dpi";
    std::vector<RECT> atStart;
    for (const Designed& d : controls)
        atStart.push_back(placeOf(GetDlgItem(window, d.id)));

    // Over to a monitor at 150 %, back to one at 100 % and over again; the window is closed at
    // the last.  The client sizes and Button1 are those the design gives, spelt out.
    struct Step {
        int dpi;
        POINT suggested;
        SIZE clientSize;
        RECT button1;
        int fontHeight;
    };
    const Step steps[] = {
        {144, {200, 150}, {564, 168}, {156, 96, 156 + 266, 96 + 38}, -17},
        {96, {60, 40}, {376, 112}, {104, 64, 104 + 177, 64 + 25}, -11},
        {144, {230, 170}, {564, 168}, {156, 96, 156 + 266, 96 + 38}, -17},
    };
    int dpi = 96;
    for (const Step& step : steps) {
        SCOPED_TRACE("to " + std::to_string(step.dpi) + " dpi");
        // Windows suggests the window's outer rectangle at the new scale, on the new monitor.
        RECT outer{};
        GetWindowRect(window, &outer);
        RECT suggested{step.suggested.x, step.suggested.y,
                       step.suggested.x + MulDiv(outer.right - outer.left, step.dpi, dpi),
                       step.suggested.y + MulDiv(outer.bottom - outer.top, step.dpi, dpi)};
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(step.dpi, step.dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        dpi = step.dpi;
        settleUntil([&] {
            GetClientRect(window, &client);
            return client.right == step.clientSize.cx && client.bottom == step.clientSize.cy;
        });

        GetClientRect(window, &client);
        EXPECT_EQ(client.right, step.clientSize.cx);
        EXPECT_EQ(client.bottom, step.clientSize.cy);
        GetWindowRect(window, &outer);
        EXPECT_EQ(outer.left, step.suggested.x);
        EXPECT_EQ(outer.top, step.suggested.y);

        for (std::size_t i = 0; i < std::size(controls); ++i) {
            const Designed& d = controls[i];
            SCOPED_TRACE(d.control.name);
            HWND control = GetDlgItem(window, d.id);
            const RECT r = placeOf(control);
            const design::Rect& want = d.control.rect;
            EXPECT_EQ(r.top, at(want.top, dpi));
            EXPECT_EQ(r.bottom, at(want.top + want.height, dpi));
            if (d.anchor != Designed::GrowsLeft)
                EXPECT_EQ(r.left, at(want.left, dpi));
            else
                EXPECT_LE(r.left, at(want.left, dpi));
            if (d.anchor != Designed::GrowsRight)
                EXPECT_EQ(r.right, at(want.left + want.width, dpi));
            else
                EXPECT_GE(r.right, at(want.left + want.width, dpi));
            EXPECT_EQ(fontHeightOf(control), step.fontHeight);
            // Back at 96 dpi every control is where it started, to the pixel.
            if (dpi == 96) {
                EXPECT_EQ(r.left, atStart[i].left);
                EXPECT_EQ(r.top, atStart[i].top);
                EXPECT_EQ(r.right, atStart[i].right);
                EXPECT_EQ(r.bottom, atStart[i].bottom);
            }
        }
        const RECT button1 = placeOf(GetDlgItem(window, idButton1));
        EXPECT_TRUE(EqualRect(&button1, &step.button1))
            << "Button1 at " << button1.left << "," << button1.top << " size " << button1.right - button1.left
            << "x" << button1.bottom - button1.top;
    }

    // Closed at 144 dpi: the section keeps the scale the window is at.
    SendMessageW(window, WM_CLOSE, 0, 0);
    settle();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetPrivateProfileIntW(L"TForm1", L"PixelsPerInch", 0, settings.c_str()), 144);
    form.reset();
}

} // namespace
