// A small Windows program that drives and reads the Windows window for the tests under Wine:
// each command prints what it finds, one "key=value" a line, and ends with 0, or with 1 and
// the reason on stderr.  Waits are bounded by the timeout given.
//
//   windriver form TIMEOUT_MS            the main window and its controls
//   windriver settext ID TEXT            a control's text
//   windriver click ID                   a click on a button, not waited for
//   windriver key ID VK                  a key pressed and released with the focus on a control
//   windriver box TITLE TIMEOUT_MS       the message box with that title: its text, its icon,
//                                        its owner
//   windriver answer TITLE TIMEOUT_MS    OK on that message box
//   windriver hover ID TIMEOUT_MS        the pointer moved onto a control; the text of the
//                                        tooltip that shows for it
//   windriver acl FILE                   the entries of a file's access list
//   windriver move X Y                   the main window moved, as a drag of its title bar does
//   windriver close                      a close request to the main window
//   windriver gone TIMEOUT_MS            waits until no main window is left
//   windriver resources FILE             manifest, icon group and version record of a file
//   windriver shortcut FILE              a shortcut's target and working folder
//   windriver hidden TIMEOUT_MS COMMAND  a program started on a window station nobody sees,
//                                        as a task that runs whether or not a user is logged on;
//                                        its exit status
//   windriver station                    exit status 1 on a window station someone sees
//   windriver lock FILE SECONDS          holds the file open with no sharing, as an editor or a
//                                        backup program may; prints "locked" once it holds it

#include <windows.h>

#include <aclapi.h>
#include <commctrl.h>
#include <objbase.h>
#include <objidl.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "tests/windows/dpiawareness.h"
#include "text/windowstext.h"
#include "ui/windows/controlids.h"

namespace {

using namespace vycisti::win;
using vycisti::utf8;
using Clock = std::chrono::steady_clock;

std::wstring textOf(HWND window) {
    wchar_t buffer[1024] = L"";
    // WM_GETTEXT rather than GetWindowText: the window is another process's.
    SendMessageTimeoutW(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer),
                        SMTO_ABORTIFHUNG, 5000, nullptr);
    return buffer;
}

int failed(const char* what) {
    std::fprintf(stderr, "windriver: %s\n", what);
    return 1;
}

template <typename Find> HWND waitFor(Find find, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if (HWND found = find())
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return nullptr;
}

HWND form() {
    HWND window = FindWindowW(formClassName, nullptr);
    return window && IsWindowVisible(window) ? window : nullptr;
}

struct BoxSearch {
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK findBox(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<BoxSearch*>(data);
    wchar_t className[64] = L"";
    GetClassNameW(window, className, 64);
    if (std::wcscmp(className, L"#32770") == 0 && IsWindowVisible(window) && textOf(window) == search.title) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

HWND box(const std::wstring& title) {
    BoxSearch search{title};
    EnumWindows(findBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void printRect(const char* name, const RECT& r) {
    std::printf("%s=%ld,%ld,%ld,%ld\n", name, r.left, r.top, r.right, r.bottom);
}

// How wide the text is in the window's font, Tahoma 8 pt at the window's scale, as this Wine's
// Tahoma draws it: a label grows to it where it is wider than designed.
int tahomaWidth(HWND window, const std::wstring& text) {
    HDC dc = GetDC(window);
    LOGFONTW font{};
    font.lfHeight = -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    wcscpy_s(font.lfFaceName, L"Tahoma");
    HFONT handle = CreateFontIndirectW(&font);
    HGDIOBJ old = SelectObject(dc, handle);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    DeleteObject(handle);
    ReleaseDC(window, dc);
    return size.cx;
}

int printForm(int timeoutMs) {
    HWND window = waitFor(form, timeoutMs);
    if (!window)
        return failed("no visible window of class TForm1");
    std::printf("title=%s\n", utf8(textOf(window)).c_str());
    RECT client{}, outer{};
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    std::printf("client=%ldx%ld\n", client.right, client.bottom);
    printRect("outer", outer);
    std::printf("style=%08lx\n", static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_STYLE)));
    std::printf("enabled=%d\n", IsWindowEnabled(window) ? 1 : 0);
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(window, &wp);
    std::printf("showcmd=%u\n", wp.showCmd);
    printRect("normal", wp.rcNormalPosition);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    printRect("work", monitor.rcWork);
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui);
    std::printf("active=%d\n", gui.hwndActive == window ? 1 : 0);
    const struct {
        const char* name;
        int id;
    } controls[] = {{"Label1", idLabel1}, {"Label2", idLabel2},   {"Label3", idLabel3},
                    {"Label4", idLabel4}, {"Button1", idButton1}, {"Edit1", idEdit1}};
    for (const auto& control : controls) {
        HWND child = GetDlgItem(window, control.id);
        if (!child)
            return failed("a control is missing");
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
        const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
        std::printf("%s=%s|%ld,%ld,%ld,%ld|visible=%d|enabled=%d|right=%d|focus=%d|textwidth=%d\n",
                    control.name, utf8(textOf(child)).c_str(), r.left, r.top, r.right - r.left,
                    r.bottom - r.top, IsWindowVisible(child) ? 1 : 0, IsWindowEnabled(child) ? 1 : 0,
                    control.id <= idLabel4 && (style & SS_TYPEMASK) == SS_RIGHT ? 1 : 0,
                    gui.hwndFocus == child ? 1 : 0, tahomaWidth(window, textOf(child)));
    }
    return 0;
}

// The pixels of an image of that size as draw(memory, screen) draws it, as 0x00RRGGBB.
template <typename Draw> std::vector<std::uint32_t> pixels(int width, int height, Draw draw) {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    draw(memory, screen);
    SelectObject(memory, old);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), out.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    for (auto& pixel : out)
        pixel &= 0xFFFFFF;
    return out;
}

// A rectangle of the screen.
std::vector<std::uint32_t> screenPixels(const RECT& r) {
    return pixels(r.right - r.left, r.bottom - r.top, [&](HDC memory, HDC screen) {
        BitBlt(memory, 0, 0, r.right - r.left, r.bottom - r.top, screen, r.left, r.top, SRCCOPY);
    });
}

// An icon of the system as a static control draws it: stretched to the control's size over the
// background.
std::vector<std::uint32_t> drawnIcon(const wchar_t* id, int width, int height, std::uint32_t background) {
    return pixels(width, height, [&](HDC memory, HDC) {
        HBRUSH brush = CreateSolidBrush(RGB(background >> 16, (background >> 8) & 0xFF, background & 0xFF));
        RECT all{0, 0, width, height};
        FillRect(memory, &all, brush);
        DeleteObject(brush);
        DrawIconEx(memory, 0, 0, LoadIconW(nullptr, id), width, height, 0, nullptr, DI_NORMAL);
    });
}

// The mean difference of two images of the same size, per colour channel, 0 to 255.
double difference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift : {0, 8, 16})
            sum +=
                std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF));
    return a.empty() ? 255 : sum / (3.0 * static_cast<double>(a.size()));
}

// Which of the system's icons a message box shows.  Its handle belongs to the box's process and
// cannot be compared here, so the icon is told by its pixels on the screen: the nearest of the
// four drawn the same way, if near enough.  Read again until one matches, as the box may not be
// painted yet, or lie under another window: the box is raised before each further reading.
const char* iconKind(HWND box, HWND icon, int timeoutMs) {
    if (!icon || !IsWindowVisible(icon) || !SendMessageW(icon, STM_GETICON, 0, 0))
        return "none";
    const struct {
        const char* name;
        const wchar_t* id;
    } kinds[] = {{"hand", IDI_HAND},
                 {"asterisk", IDI_ASTERISK},
                 {"exclamation", IDI_EXCLAMATION},
                 {"question", IDI_QUESTION}};
    const auto end = Clock::now() + std::chrono::milliseconds(std::min(timeoutMs, 15000));
    std::string distances;
    for (bool first = true;; first = false) {
        if (!first) {
            if (Clock::now() >= end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            SetWindowPos(box, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        }
        RECT r{};
        GetClientRect(icon, &r);
        MapWindowPoints(icon, nullptr, reinterpret_cast<POINT*>(&r), 2);
        if (r.right - r.left >= 8 && r.bottom - r.top >= 8) {
            const auto shown = screenPixels(r);
            // The corner is outside every one of the round or triangular icons.
            const std::uint32_t background = shown.front();
            const char* nearest = nullptr;
            double best = 255;
            distances.clear();
            for (const auto& kind : kinds) {
                const double d =
                    difference(shown, drawnIcon(kind.id, r.right - r.left, r.bottom - r.top, background));
                char entry[32];
                std::snprintf(entry, sizeof entry, "%s%s:%.1f", distances.empty() ? "" : ",", kind.name, d);
                distances += entry;
                if (d < best) {
                    best = d;
                    nearest = kind.name;
                }
            }
            // Drawn alike, the same icon differs by rounding at most; the nearest other one, the
            // question mark to the information sign, by some five levels on average.
            if (best < 2.0) {
                std::printf("icon_distances=%s\n", distances.c_str());
                return nearest;
            }
        }
    }
    std::printf("icon_distances=%s\n", distances.c_str());
    return "none";
}

int printBox(const std::wstring& title, int timeoutMs) {
    HWND found = waitFor([&] { return box(title); }, timeoutMs);
    if (!found)
        return failed("no such message box");
    // The text of a message box is its static control 0xFFFF; its icon a static of 0x0014.
    std::printf("text=%s\n", utf8(textOf(GetDlgItem(found, 0xFFFF))).c_str());
    // The icon: a static control, 0x14 on Windows, 0x440 under Wine.
    HWND icon = GetDlgItem(found, 0x14);
    if (!icon)
        icon = GetDlgItem(found, 0x440);
    std::printf("icon=%s\n", iconKind(found, icon, timeoutMs));
    HWND owner = GetWindow(found, GW_OWNER);
    wchar_t className[64] = L"";
    if (owner)
        GetClassNameW(owner, className, 64);
    std::printf("owner=%s\n", utf8(className).c_str());
    int buttons = 0;
    for (HWND child = GetWindow(found, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        GetClassNameW(child, className, 64);
        if (_wcsicmp(className, L"Button") == 0 && IsWindowVisible(child))
            ++buttons;
    }
    std::printf("buttons=%d\n", buttons);
    if (HWND main = FindWindowW(formClassName, nullptr))
        std::printf("form_enabled=%d\n", IsWindowEnabled(main) ? 1 : 0);
    return 0;
}

int answer(const std::wstring& title, int timeoutMs) {
    HWND found = waitFor([&] { return box(title); }, timeoutMs);
    if (!found)
        return failed("no such message box");
    PostMessageW(found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(found, IDOK)));
    if (!waitFor([&]() -> HWND { return IsWindow(found) ? nullptr : HWND(1); }, timeoutMs))
        return failed("the message box stayed open");
    return 0;
}

// A control of the main window, once that is shown.
HWND control(const wchar_t* id) {
    HWND window = waitFor(form, 20000);
    return window ? GetDlgItem(window, _wtoi(id)) : nullptr;
}

// A key as the keyboard gives it: to the control with the focus, through the message loop.
int key(const wchar_t* id, const wchar_t* vk) {
    HWND target = control(id);
    if (!target)
        return failed("no such control");
    const auto code = static_cast<WPARAM>(std::wcstoul(vk, nullptr, 0));
    const UINT scan = MapVirtualKeyW(static_cast<UINT>(code), MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, code, 1 | (scan << 16));
    if (code == VK_RETURN || code == VK_SPACE || code == VK_TAB)
        PostMessageW(target, WM_CHAR,
                     code == VK_RETURN ? L'\r'
                     : code == VK_TAB  ? L'\t'
                                       : L' ',
                     1 | (scan << 16));
    PostMessageW(target, WM_KEYUP, code, 1 | (scan << 16) | 0xC0000000);
    return 0;
}

// The visible tooltip window of a process, if any.
HWND toolTipOf(DWORD process) {
    struct Search {
        DWORD process;
        HWND found = nullptr;
    } search{process};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(data);
            wchar_t className[64] = L"";
            GetClassNameW(window, className, 64);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (_wcsicmp(className, TOOLTIPS_CLASSW) == 0 && owner == search.process &&
                IsWindowVisible(window)) {
                search.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The pointer moved to a point of the screen as the mouse moves it, an input of its own.
void movePointer(POINT to) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = MulDiv(to.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input.mi.dy = MulDiv(to.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

// The pointer onto the centre of a control, after a move off the window that ends any tooltip
// shown before; the text of the tooltip that shows then.
int hover(const wchar_t* id, int timeoutMs) {
    HWND target = control(id);
    if (!target)
        return failed("no such control");
    DWORD process = 0;
    GetWindowThreadProcessId(target, &process);
    RECT window{}, r{};
    GetWindowRect(GetAncestor(target, GA_ROOT), &window);
    movePointer({std::max(0L, window.left - 20), std::max(0L, window.top - 20)});
    if (!waitFor([&]() -> HWND { return toolTipOf(process) ? nullptr : HWND(1); }, timeoutMs))
        return failed("a tooltip stays shown with the pointer off the window");
    GetWindowRect(target, &r);
    const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    if (HWND there = WindowFromPoint(centre); there != target) {
        wchar_t className[64] = L"";
        GetClassNameW(there, className, 64);
        std::fprintf(stderr, "windriver: the control is covered by a window of class %s\n",
                     utf8(className).c_str());
        return 1;
    }
    movePointer({centre.x - 2, centre.y});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    movePointer(centre);
    HWND tip = waitFor([&] { return toolTipOf(process); }, timeoutMs);
    if (!tip)
        return failed("no tooltip shown");
    std::printf("text=%s\n", utf8(textOf(tip)).c_str());
    return 0;
}

// The entries of a file's access list: allowed or denied, to whom, and the access mask.
int printAcl(const wchar_t* file) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = GetNamedSecurityInfoW(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                               nullptr, &dacl, nullptr, &descriptor);
    if (status != ERROR_SUCCESS)
        return failed("cannot read the security of the file");
    if (!dacl)
        std::printf("dacl=null\n");
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)))
            continue;
        const char* type = header->AceType == ACCESS_ALLOWED_ACE_TYPE  ? "allow"
                           : header->AceType == ACCESS_DENIED_ACE_TYPE ? "deny"
                                                                       : nullptr;
        if (!type) {
            std::printf("ace=type%u\n", header->AceType);
            continue;
        }
        // Both kinds share one layout: header, mask, the SID from SidStart.
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        wchar_t* sid = nullptr;
        ConvertSidToStringSidW(reinterpret_cast<PSID>(&ace->SidStart), &sid);
        std::printf("ace=%s|%s|0x%08lx|flags=%u\n", type, sid ? utf8(sid).c_str() : "?",
                    static_cast<unsigned long>(ace->Mask), header->AceFlags);
        LocalFree(sid);
    }
    LocalFree(descriptor);
    return 0;
}

struct IconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};

int resources(const wchar_t* file) {
    HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return failed("cannot open the file");
    if (HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
        std::printf("manifest<<\n%.*s\n>>manifest\n", static_cast<int>(SizeofResource(module, manifest)),
                    text);
    }
    if (HRSRC group = FindResourceW(module, L"MAINICON", MAKEINTRESOURCEW(14))) {
        const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
        const WORD count = *reinterpret_cast<const WORD*>(data + 4);
        for (WORD i = 0; i < count; ++i) {
            IconEntry entry{};
            std::memcpy(&entry, data + 6 + 14 * i, 14);
            HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3));
            const auto* bytes =
                image ? static_cast<const BYTE*>(LockResource(LoadResource(module, image))) : nullptr;
            const bool png = bytes && std::memcmp(bytes, "\x89PNG", 4) == 0;
            std::printf("icon=%d|%d|%s\n", entry.width ? entry.width : 256, entry.bitCount,
                        png ? "png" : "bmp");
        }
    }
    FreeLibrary(module);
    const DWORD size = GetFileVersionInfoSizeW(file, nullptr);
    std::vector<BYTE> info(size);
    if (size && GetFileVersionInfoW(file, 0, size, info.data())) {
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        if (VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
            std::printf("fixed=%u.%u.%u.%u|%u.%u.%u.%u|os=%lx|type=%lu\n", HIWORD(fixed->dwFileVersionMS),
                        LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                        LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
                        LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                        LOWORD(fixed->dwProductVersionLS), static_cast<unsigned long>(fixed->dwFileOS),
                        static_cast<unsigned long>(fixed->dwFileType));
        WORD* translation = nullptr;
        if (VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                           &length) &&
            length >= 4)
            std::printf("translation=%04x%04x\n", translation[0], translation[1]);
        for (const wchar_t* name : {L"FileDescription", L"FileVersion", L"ProductName", L"ProductVersion"}) {
            wchar_t* value = nullptr;
            const std::wstring path = std::wstring(L"\\StringFileInfo\\040904E4\\") + name;
            if (VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) && value)
                std::printf("%s=%s\n", utf8(name).c_str(), utf8(value).c_str());
        }
    }
    return 0;
}

int shortcut(const wchar_t* file) {
    CoInitialize(nullptr);
    IShellLinkW* link = nullptr;
    IPersistFile* persist = nullptr;
    wchar_t target[MAX_PATH] = L"", folder[MAX_PATH] = L"";
    bool read = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&link))) &&
                SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
                SUCCEEDED(persist->Load(file, STGM_READ)) &&
                SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
                SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH));
    if (persist)
        persist->Release();
    if (link)
        link->Release();
    CoUninitialize();
    if (!read)
        return failed("cannot read the shortcut");
    std::printf("target=%s\nfolder=%s\n", utf8(target).c_str(), utf8(folder).c_str());
    return 0;
}

int hidden(int timeoutMs, const wchar_t* commandLine) {
    // A window station of its own is not the interactive one (WinSta0).
    HWINSTA station = CreateWindowStationW(L"vycisti-service", 0, WINSTA_ALL_ACCESS, nullptr);
    if (!station)
        return failed("cannot create a window station");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    wchar_t desktop[] = L"vycisti-service\\Default";
    startup.lpDesktop = desktop;
    PROCESS_INFORMATION process{};
    std::wstring command = commandLine;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return failed("cannot start the program");
    CloseHandle(process.hThread);
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hProcess);
        return failed("the program did not end");
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    std::printf("status=%lu\n", static_cast<unsigned long>(status));
    return 0;
}

// An event's text as Event Viewer makes it: the message of the full identifier in the file's
// message table, with the insertion strings in place.
int eventMessage(const wchar_t* file, const wchar_t* identifier, int count, wchar_t** strings) {
    HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return failed("cannot open the file");
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY, module,
        static_cast<DWORD>(std::wcstoul(identifier, nullptr, 0)),
        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<LPWSTR>(&text), 0,
        count > 0 ? reinterpret_cast<va_list*>(strings) : nullptr);
    FreeLibrary(module);
    if (length == 0)
        return failed("no such message");
    std::printf("%s", utf8(text).c_str());
    LocalFree(text);
    return 0;
}

int stationVisible() {
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    if (!GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags, &needed))
        return 2;
    return (flags.dwFlags & WSF_VISIBLE) ? 1 : 0;
}

int lock(const wchar_t* file, int seconds) {
    HANDLE handle = CreateFileW(file, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failed("the file cannot be opened");
    std::printf("locked\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(seconds) * 1000);
    CloseHandle(handle);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    vycisti::test::makePerMonitorAware();
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"form" && argc == 3)
        return printForm(_wtoi(argv[2]));
    if (command == L"settext" && argc == 4) {
        HWND target = control(argv[2]);
        if (!target)
            return failed("no such control");
        const std::wstring text = argv[3];
        SendMessageW(target, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        return 0;
    }
    if (command == L"click" && argc == 3) {
        HWND target = control(argv[2]);
        if (!target)
            return failed("no such control");
        PostMessageW(target, BM_CLICK, 0, 0);
        return 0;
    }
    if (command == L"key" && argc == 4)
        return key(argv[2], argv[3]);
    if (command == L"box" && argc == 4)
        return printBox(argv[2], _wtoi(argv[3]));
    if (command == L"answer" && argc == 4)
        return answer(argv[2], _wtoi(argv[3]));
    if (command == L"hover" && argc == 4)
        return hover(argv[2], _wtoi(argv[3]));
    if (command == L"acl" && argc == 3)
        return printAcl(argv[2]);
    if (command == L"move" && argc == 4) {
        HWND window = waitFor(form, 20000);
        if (!window)
            return failed("no main window");
        SetWindowPos(window, nullptr, _wtoi(argv[2]), _wtoi(argv[3]), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        return 0;
    }
    if (command == L"close" && argc == 2) {
        HWND window = form();
        if (!window)
            return failed("no main window");
        PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    if (command == L"gone" && argc == 3)
        return waitFor([]() -> HWND { return FindWindowW(formClassName, nullptr) ? nullptr : HWND(1); },
                       _wtoi(argv[2]))
                   ? 0
                   : failed("the main window is still there");
    if (command == L"hidden" && argc == 4)
        return hidden(_wtoi(argv[2]), argv[3]);
    if (command == L"station" && argc == 2)
        return stationVisible();
    if (command == L"shortcut" && argc == 3)
        return shortcut(argv[2]);
    if (command == L"resources" && argc == 3)
        return resources(argv[2]);
    if (command == L"lock" && argc == 4)
        return lock(argv[2], _wtoi(argv[3]));
    if (command == L"event" && argc >= 4)
        return eventMessage(argv[2], argv[3], argc - 4, argv + 4);
    return failed("usage: windriver "
                  "form|settext|click|key|box|answer|hover|acl|move|close|gone|resources|event|shortcut|"
                  "hidden|station|lock ...");
}
