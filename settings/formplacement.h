#pragma once

#include <string>

namespace vycisti {

// Show-state codes of a window placement, as the settings file stores them.
namespace ShowCmd {
inline constexpr int Hide = 0;
inline constexpr int ShowNormal = 1;
inline constexpr int ShowMinimized = 2;
inline constexpr int ShowMaximized = 3;
inline constexpr int Show = 5;
inline constexpr int Minimize = 6;
inline constexpr int ShowMinNoActive = 7;
inline constexpr int Restore = 9;
} // namespace ShowCmd

// Where a window is and in which state, in the window system's screen coordinates (device
// pixels).  -1 marks a minimised or maximised position that the window system does not keep.
struct WindowPlacement {
    struct Point {
        int x = -1;
        int y = -1;
        bool operator==(const Point&) const = default;
    };
    struct Rect {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        bool operator==(const Rect&) const = default;
    };

    int flags = 0; // 2: a minimised window restores to maximised
    int showCmd = ShowCmd::ShowNormal;
    Point minPosition;
    Point maxPosition;
    Rect normalPosition;
    // False where the window system neither tells nor takes a window's position (Wayland):
    // then no position is stored, rather than one made up.
    bool positionKnown = true;

    bool operator==(const WindowPlacement&) const = default;
};

enum class WindowState { Normal, Minimized, Maximized };

// The main window as the form storage sees it when it saves and restores the window section.
class FormPlacement {
public:
    virtual ~FormPlacement() = default;

    virtual WindowPlacement placement() const = 0;
    virtual void setPlacement(const WindowPlacement& placement) = 0;

    // The primary screen's size in device pixels, and the pixels per inch of the window's screen.
    virtual int screenWidth() const = 0;
    virtual int screenHeight() const = 0;
    virtual int pixelsPerInch() const = 0;

    virtual bool borderSizeable() const = 0;
    virtual bool isVisible() const = 0;
    virtual int left() const = 0;
    virtual int top() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;

    virtual void setWindowState(WindowState state) = 0;
    // The window is the application's main window: its minimised state is the application's.
    virtual bool applicationMinimized() const = 0;
    virtual void minimizeApplication() = 0;
    // A stored position must hold, so the window is no longer centred when first shown.
    virtual void switchOffCentring() = 0;

    virtual std::string edit1Text() const = 0;
    virtual void setEdit1Text(const std::string& text) = 0;
};

} // namespace vycisti
