#include "ui/widgetplacement.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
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

// The few X11 requests that tell a window's true place and frame.  Qt learns the frame only
// once the window manager has reparented the window, and reports no frame until then.
namespace x11 {

xcb_connection_t* connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // Atoms live as long as the X server: each is asked for once.
    static std::map<std::string, xcb_atom_t> known;
    if (const auto found = known.find(name); found != known.end())
        return found->second;
    const auto reply = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)>(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name),
                              nullptr),
        &std::free);
    if (!reply)
        return XCB_ATOM_NONE;
    return known[name] = reply->atom;
}

// The 32-bit values of a window's property, empty where it has none.
std::vector<uint32_t> cardinals(xcb_connection_t* c, xcb_window_t window, const char* name, uint32_t count) {
    const xcb_atom_t property = atom(c, name);
    if (property == XCB_ATOM_NONE)
        return {};
    const auto reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, count), nullptr),
        &std::free);
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window) {
    const auto reply = std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)>(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    return reply ? reply->root : xcb_window_t{XCB_WINDOW_NONE};
}

bool windowManagerRunning(xcb_connection_t* c, xcb_window_t root) {
    return !cardinals(c, root, "_NET_SUPPORTING_WM_CHECK", 1).empty();
}

bool viewable(xcb_connection_t* c, xcb_window_t window) {
    const auto reply = std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)>(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

// _NET_FRAME_EXTENTS: left, right, top, bottom.
std::optional<QMargins> frameExtents(xcb_connection_t* c, xcb_window_t window) {
    const std::vector<uint32_t> values = cardinals(c, window, "_NET_FRAME_EXTENTS", 4);
    if (values.size() < 4)
        return std::nullopt;
    return QMargins(static_cast<int>(values[0]), static_cast<int>(values[2]), static_cast<int>(values[1]),
                    static_cast<int>(values[3]));
}

// Asks the window manager to publish the frame it will give the window, before it is mapped.
void requestFrameExtents(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// The frame extents, waiting for the window manager up to a bound: it publishes them on its own
// time.  Nothing where no window manager runs or it does not answer.
std::optional<QMargins> awaitFrameExtents(xcb_connection_t* c, xcb_window_t window) {
    for (int i = 0; i < 100; ++i) {
        if (auto extents = frameExtents(c, window))
            return extents;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// The client area on the screen, in device pixels.
std::optional<QRect> clientRect(xcb_connection_t* c, xcb_window_t window) {
    const auto geometry = std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)>(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    if (!geometry)
        return std::nullopt;
    const auto origin = std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)>(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, geometry->root, 0, 0),
                                        nullptr),
        &std::free);
    if (!origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

void moveWindow(xcb_connection_t* c, xcb_window_t window, QPoint topLeft) {
    const uint32_t values[] = {static_cast<uint32_t>(topLeft.x()), static_cast<uint32_t>(topLeft.y())};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(c);
}

} // namespace x11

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
double WidgetPlacement::ratio() const {
    return m_window.devicePixelRatioF();
}

bool WidgetPlacement::normalState() const {
    return !(m_window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

void WidgetPlacement::prepare() {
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

QMargins WidgetPlacement::frameMargins(bool wait) const {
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

QRect WidgetPlacement::outerRect(bool wait) const {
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

QSize WidgetPlacement::outerSize() const {
    const QMargins frame = frameMargins(false);
    return QSize(scaled(m_window.width(), ratio()) + frame.left() + frame.right(),
                 scaled(m_window.height(), ratio()) + frame.top() + frame.bottom());
}

void WidgetPlacement::moveOuterTo(QPoint topLeft) {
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

void WidgetPlacement::shown() {
    const std::optional<QPoint> place = std::exchange(m_clientPlace, std::nullopt);
    xcb_connection_t* c = x11::connection();
    if (place && c && normalState())
        x11::moveWindow(c, nativeWindow(m_window), *place);
}

void WidgetPlacement::centre() {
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
void WidgetPlacement::setPlacement(const WindowPlacement& placement) {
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

void WidgetPlacement::windowMoved() {
    if (m_window.isVisible() && normalState())
        m_normalPlace = outerRect(false);
}

int WidgetPlacement::screenWidth() const {
    return QGuiApplication::primaryScreen()->handle()->geometry().width();
}

int WidgetPlacement::screenHeight() const {
    return QGuiApplication::primaryScreen()->handle()->geometry().height();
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
    return outerRect(false).left();
}

int WidgetPlacement::top() const {
    return outerRect(false).top();
}

int WidgetPlacement::width() const {
    return outerSize().width();
}

int WidgetPlacement::height() const {
    return outerSize().height();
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
