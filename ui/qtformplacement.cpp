#include "ui/qtformplacement.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformscreen.h>
#include <qpa/qplatformwindow.h>

#include <xcb/xcb.h>

#include "ui/formdesign.h"
#include "ui/x11window.h"

namespace vycisti {

namespace {

QLineEdit& edit1(const QWidget& window) {
    auto* edit = window.findChild<QLineEdit*>(QStringLiteral("Edit1"));
    if (!edit)
        throw std::logic_error("The window has no Edit1");
    return *edit;
}

int scaled(int value, qreal factor) {
    return static_cast<int>(std::lround(value * factor));
}

// The system window of a widget, where it has been created.
xcb_window_t nativeWindow(const QWidget& widget) {
    return widget.windowHandle() && widget.windowHandle()->handle()
               ? static_cast<xcb_window_t>(widget.winId())
               : xcb_window_t{XCB_WINDOW_NONE};
}

QList<QRect> availableAreas() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->handle()->availableGeometry());
    return areas;
}

} // namespace

bool windowPositionsKnown() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QRect pulledOntoScreens(const QRect& outer, int titleHeight, const QList<QRect>& areas) {
    const auto toArea = [](const QRect& r) {
        return design::Area{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    };
    std::vector<design::Area> list;
    list.reserve(areas.size());
    for (const QRect& area : areas)
        list.push_back(toArea(area));
    const design::Area moved =
        design::pulledOntoAreas(toArea(outer), titleHeight, list.data(), static_cast<int>(list.size()));
    return QRect(moved.left, moved.top, moved.right - moved.left, moved.bottom - moved.top);
}

// Before the window exists, the ratio of the screen it will appear on.
double QtFormPlacement::ratio() const {
    return m_window.devicePixelRatioF();
}

bool QtFormPlacement::normalState() const {
    return !(m_window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

void QtFormPlacement::prepare() {
    m_window.winId();
    xcb_connection_t* c = x11::connection();
    if (!c)
        return;
    const xcb_window_t window = nativeWindow(m_window);
    const xcb_window_t root = x11::rootOf(c, window);
    // Without a window manager there is no frame.
    if (!x11::windowManagerRunning(c, root))
        return;
    x11::requestFrameExtents(c, root, window);
    if (const auto extents = x11::awaitFrameExtents(c, window)) {
        m_frame = *extents;
    }
}

QMargins QtFormPlacement::frameMargins(bool wait) const {
    if (xcb_connection_t* c = x11::connection()) {
        if (const xcb_window_t window = nativeWindow(m_window)) {
            std::optional<QMargins> extents = x11::frameExtents(c, window);
            if (!extents && wait && m_window.isVisible() &&
                x11::windowManagerRunning(c, x11::rootOf(c, window)))
                extents = x11::awaitFrameExtents(c, window);
            if (extents) {
                m_frame = *extents;
            }
        }
        return m_frame;
    }
    // Elsewhere the frame as Qt knows it.
    const QWindow* window = m_window.windowHandle();
    if (window && window->handle())
        return window->handle()->frameMargins();
    return m_frame;
}

QRect QtFormPlacement::outerRect(bool wait) const {
    const QWindow* window = m_window.windowHandle();
    if (xcb_connection_t* c = x11::connection(); c && window && window->handle()) {
        const xcb_window_t id = nativeWindow(m_window);
        if (const auto client = x11::clientRect(c, id); client && x11::viewable(c, id))
            return client->marginsAdded(frameMargins(wait));
    }
    if (window && window->handle() && m_window.isVisible())
        return window->handle()->geometry().marginsAdded(frameMargins(wait));
    // Not shown yet: where the window will be, with the frame it was promised.
    const QRect frame = m_window.frameGeometry();
    return QRect(QPoint(scaled(frame.left(), ratio()), scaled(frame.top(), ratio())), outerSize());
}

QSize QtFormPlacement::outerSize() const {
    const QMargins frame = frameMargins(false);
    return QSize(scaled(m_window.width(), ratio()) + frame.left() + frame.right(),
                 scaled(m_window.height(), ratio()) + frame.top() + frame.bottom());
}

void QtFormPlacement::moveOuterTo(QPoint topLeft) {
    const qreal r = ratio();
    QWindow* window = m_window.windowHandle();
    // A maximised window keeps the place as the one it is restored to.
    if (!window || !window->handle() || !normalState()) {
        m_window.move(scaled(topLeft.x(), 1 / r), scaled(topLeft.y(), 1 / r));
        return;
    }
    // The client area's place, from the frame the window manager promised: Qt counts a frame
    // only once it has drawn one.
    const QMargins frame = frameMargins(false);
    const QPoint client = topLeft + QPoint(frame.left(), frame.top());
    window->setPosition(scaled(client.x(), 1 / r), scaled(client.y(), 1 / r));
    // Qt places in whole logical pixels; at a fractional scale only the X server takes every
    // device pixel.  Once the window is shown, its place is asked for again in device pixels.
    m_clientPlace = client;
}

void QtFormPlacement::shown() {
    const std::optional<QPoint> place = std::exchange(m_clientPlace, std::nullopt);
    xcb_connection_t* c = x11::connection();
    if (place && c && normalState())
        x11::moveWindow(c, nativeWindow(m_window), *place);
}

void QtFormPlacement::centre() {
    const QRect area = QGuiApplication::primaryScreen()->handle()->availableGeometry();
    const QSize size = outerSize();
    const QPoint topLeft(area.left() + (area.width() - size.width()) / 2,
                         area.top() + (area.height() - size.height()) / 2);
    // Moving a window ends its maximised state: the restored state is asked for again.
    const Qt::WindowStates state = m_window.windowState();
    moveOuterTo(topLeft);
    m_window.setWindowState(state);
    m_normalPlace = QRect(topLeft, size);
}

WindowPlacement QtFormPlacement::placement() const {
    WindowPlacement placement;
    const Qt::WindowStates state = m_window.windowState();
    if (state & Qt::WindowMinimized) {
        placement.showCmd = ShowCmd::ShowMinimized;
        if (state & Qt::WindowMaximized)
            placement.flags = 2; // restores to maximised
    } else if (state & Qt::WindowMaximized) {
        placement.showCmd = ShowCmd::ShowMaximized;
    }
    placement.positionKnown = windowPositionsKnown();

    // The rectangle the window has when neither minimised nor maximised, with its frame: as it
    // stands while the window is shown normally, else the last one known.
    QRect outer = m_normalPlace;
    if ((m_window.isVisible() && normalState()) || !outer.isValid()) {
        outer = outerRect(true);
        if (m_window.isVisible() && normalState())
            m_normalPlace = outer;
    }
    placement.normalPosition = {outer.left(), outer.top(), outer.left() + outer.width(),
                                outer.top() + outer.height()};
    return placement;
}

// Only the position: the window has a fixed size, and its state is set on its own.
void QtFormPlacement::setPlacement(const WindowPlacement& placement) {
    if (!windowPositionsKnown())
        return;
    const WindowPlacement::Rect& rect = placement.normalPosition;
    QRect outer(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
    const int frameTop = frameMargins(false).top();
    const int titleHeight = frameTop > 0 ? frameTop : scaled(20, ratio());
    outer = pulledOntoScreens(outer, titleHeight, availableAreas());
    moveOuterTo(outer.topLeft());
    m_normalPlace = outer;
}

void QtFormPlacement::windowMoved() {
    if (m_window.isVisible() && normalState())
        m_normalPlace = outerRect(false);
}

int QtFormPlacement::screenWidth() const {
    return QGuiApplication::primaryScreen()->handle()->geometry().width();
}

int QtFormPlacement::screenHeight() const {
    return QGuiApplication::primaryScreen()->handle()->geometry().height();
}

int QtFormPlacement::pixelsPerInch() const {
    return scaled(96, ratio());
}

bool QtFormPlacement::borderSizeable() const {
    return m_window.minimumSize() != m_window.maximumSize();
}

bool QtFormPlacement::isVisible() const {
    return m_window.isVisible();
}

int QtFormPlacement::left() const {
    return outerRect(false).left();
}

int QtFormPlacement::top() const {
    return outerRect(false).top();
}

int QtFormPlacement::width() const {
    return outerSize().width();
}

int QtFormPlacement::height() const {
    return outerSize().height();
}

void QtFormPlacement::setWindowState(WindowState state) {
    Qt::WindowStates states = m_window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (state == WindowState::Maximized)
        states |= Qt::WindowMaximized;
    else if (state == WindowState::Minimized)
        states |= Qt::WindowMinimized;
    m_window.setWindowState(states);
    m_window.update();
}

// The main window is the application's only window: the application is minimised with it.
bool QtFormPlacement::applicationMinimized() const {
    return m_window.isMinimized();
}

// Once the event loop runs, as a minimise command posted to the application would.
void QtFormPlacement::minimizeApplication() {
    QMetaObject::invokeMethod(&m_window, &QWidget::showMinimized, Qt::QueuedConnection);
}

void QtFormPlacement::switchOffCentring() {
    m_centred = false;
}

std::string QtFormPlacement::edit1Text() const {
    return edit1(m_window).text().toStdString();
}

void QtFormPlacement::setEdit1Text(const std::string& text) {
    edit1(m_window).setText(QString::fromStdString(text));
}

} // namespace vycisti
