#include "ui/widgetplacement.h"

#include <cmath>
#include <stdexcept>

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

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

} // namespace

bool windowPositionsKnown() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Before the window exists, the ratio of the screen it will appear on.
double WidgetPlacement::ratio() const {
    return m_window.devicePixelRatioF();
}

WindowPlacement WidgetPlacement::placement() const {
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

    // The rectangle the window has when neither minimised nor maximised, with its frame.
    const bool normal = !(state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    const QRect outer = normal || !m_normalPlace.isValid() ? m_window.frameGeometry() : m_normalPlace;
    const qreal r = ratio();
    placement.normalPosition = {scaled(outer.left(), r), scaled(outer.top(), r),
                                scaled(outer.left() + outer.width(), r),
                                scaled(outer.top() + outer.height(), r)};
    return placement;
}

// Only the position: the window has a fixed size, and its state is set on its own.
void WidgetPlacement::setPlacement(const WindowPlacement& placement) {
    if (!windowPositionsKnown())
        return;
    const qreal r = ratio();
    const WindowPlacement::Rect& rect = placement.normalPosition;
    const QPoint topLeft(scaled(rect.left, 1 / r), scaled(rect.top, 1 / r));
    m_window.move(topLeft);
    m_normalPlace = QRect(topLeft, QPoint(scaled(rect.right, 1 / r) - 1, scaled(rect.bottom, 1 / r) - 1));
}

void WidgetPlacement::windowMoved() {
    if (m_window.isVisible() &&
        !(m_window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        m_normalPlace = m_window.frameGeometry();
}

int WidgetPlacement::screenWidth() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return scaled(screen->geometry().width(), screen->devicePixelRatio());
}

int WidgetPlacement::screenHeight() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return scaled(screen->geometry().height(), screen->devicePixelRatio());
}

int WidgetPlacement::pixelsPerInch() const {
    return scaled(96, ratio());
}

bool WidgetPlacement::borderSizeable() const {
    return m_window.minimumSize() != m_window.maximumSize();
}

bool WidgetPlacement::isVisible() const {
    return m_window.isVisible();
}

int WidgetPlacement::left() const {
    return scaled(m_window.frameGeometry().left(), ratio());
}

int WidgetPlacement::top() const {
    return scaled(m_window.frameGeometry().top(), ratio());
}

int WidgetPlacement::width() const {
    return scaled(m_window.frameGeometry().width(), ratio());
}

int WidgetPlacement::height() const {
    return scaled(m_window.frameGeometry().height(), ratio());
}

void WidgetPlacement::setWindowState(WindowState state) {
    Qt::WindowStates states = m_window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (state == WindowState::Maximized)
        states |= Qt::WindowMaximized;
    else if (state == WindowState::Minimized)
        states |= Qt::WindowMinimized;
    m_window.setWindowState(states);
    m_window.update();
}

// The main window is the application's only window: the application is minimised with it.
bool WidgetPlacement::applicationMinimized() const {
    return m_window.isMinimized();
}

// Once the event loop runs, as a minimise command posted to the application would.
void WidgetPlacement::minimizeApplication() {
    QMetaObject::invokeMethod(&m_window, &QWidget::showMinimized, Qt::QueuedConnection);
}

void WidgetPlacement::switchOffCentring() {
    m_centred = false;
}

std::string WidgetPlacement::edit1Text() const {
    return edit1(m_window).text().toStdString();
}

void WidgetPlacement::setEdit1Text(const std::string& text) {
    edit1(m_window).setText(QString::fromStdString(text));
}

} // namespace vycisti
