#pragma once

#include <optional>

#include <windows.h>

#include "settings/formplacement.h"

namespace vycisti::win {

// The main window as the form storage sees it, through GetWindowPlacement and
// SetWindowPlacement: the values the settings file keeps are those the window system reports,
// in its own coordinates.  The stored day count is the text of the window's edit box.
class Win32FormPlacement final : public FormPlacement {
public:
    // dpi: the pixels per inch the window is laid out for, kept up to date by the window.
    Win32FormPlacement(HWND window, HWND edit, const UINT& dpi)
        : m_window(window), m_edit(edit), m_dpi(dpi) {}

    // Whether the window is still to be centred when first shown: a stored position holds instead.
    bool centred() const { return m_centred; }
    // Centres the window in the work area of its monitor.
    void centre();
    // How the window is to be shown the first time: normal or maximized, as restored.
    int firstShowCommand() const;

    WindowPlacement placement() const override;
    void setPlacement(const WindowPlacement& placement) override;
    int screenWidth() const override;
    int screenHeight() const override;
    int pixelsPerInch() const override;
    bool borderSizeable() const override;
    bool isVisible() const override;
    int left() const override;
    int top() const override;
    int width() const override;
    int height() const override;
    void setWindowState(WindowState state) override;
    bool applicationMinimized() const override;
    void minimizeApplication() override;
    void switchOffCentring() override;
    std::string edit1Text() const override;
    void setEdit1Text(const std::string& text) override;

private:
    RECT windowRect() const;

    HWND m_window;
    HWND m_edit;
    const UINT& m_dpi;
    bool m_centred = true;
    std::optional<WindowState> m_stateAtShow;
};

} // namespace vycisti::win
