#pragma once

#include <QRect>

#include "settings/formplacement.h"

class QWidget;

namespace vycisti {

// The main window as the form storage sees it, on the window system at hand.  Positions are
// the window's outer rectangle (frame included, where the window manager tells it) in device
// pixels; the window system keeps no minimised or maximised position, so those read -1.
// The stored day count is the text of the window's edit box named "Edit1".
class WidgetPlacement final : public FormPlacement {
public:
    explicit WidgetPlacement(QWidget& window) : m_window(window) {}

    // Whether the window is still to be centred when first shown: a stored position holds instead.
    bool centred() const { return m_centred; }

    // To be called whenever the window has moved: while it is neither minimised nor maximised,
    // its place is the one to keep.  Window managers frame maximised windows differently, so
    // this place cannot be worked out afterwards.
    void windowMoved();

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
    double ratio() const;

    QWidget& m_window;
    bool m_centred = true;
    QRect m_normalPlace; // frame included, in the window's own coordinates
};

// Wayland neither tells nor takes a window's position.
bool windowPositionsKnown();

} // namespace vycisti
