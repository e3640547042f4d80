#pragma once

#include <optional>

#include <QMargins>
#include <QPoint>
#include <QRect>

#include "settings/formplacement.h"

class QWidget;

namespace vycisti {

// The main window as the form storage sees it, on the window system at hand.  Positions are
// the window's outer rectangle (frame included) in device pixels; under X11 they come from the
// X server and the frame extents the window manager publishes, so they do not depend on when
// the window manager's frame arrives.  The window system keeps no minimised or maximised
// position, so those read -1.  The stored day count is the text of the window's edit box
// named "Edit1".
class QtFormPlacement final : public FormPlacement {
public:
    explicit QtFormPlacement(QWidget& window) : m_window(window) {}

    // Before the window is first shown: its system window is created and the window manager
    // asked for the frame it will give it, so that a stored or centred place counts the frame.
    void prepare();

    // Whether the window is still to be centred when first shown: a stored position holds instead.
    bool centred() const { return m_centred; }
    // Centres the window, frame included, in the primary screen's available area.
    void centre();
    // Once the window has been shown for the first time: the place Qt could only round is
    // asked of the window system to the device pixel.
    void shown();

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
    bool normalState() const;
    // The frame the window manager gives the window, in device pixels; wait: for a shown
    // window whose frame is not published yet, wait for it a moment.
    QMargins frameMargins(bool wait) const;
    // The window's outer rectangle as it stands now, in device pixels.
    QRect outerRect(bool wait) const;
    QSize outerSize() const;
    // Puts the window's outer top-left corner at a place in device pixels.
    void moveOuterTo(QPoint topLeft);

    QWidget& m_window;
    bool m_centred = true;
    mutable QMargins m_frame;            // the last frame known, device pixels
    mutable QRect m_normalPlace;         // frame included, device pixels
    std::optional<QPoint> m_clientPlace; // where the client area is to be shown, device pixels
};

// Wayland neither tells nor takes a window's position.
bool windowPositionsKnown();

// A window's outer rectangle moved, where it would leave its title bar out of reach, onto the
// available area nearest to it.  titleHeight: the height of the strip that must be reachable.
QRect pulledOntoScreens(const QRect& outer, int titleHeight, const QList<QRect>& availableAreas);

} // namespace vycisti
