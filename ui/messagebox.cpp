#include "ui/messagebox.h"

#include <utility>

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPointer>
#include <QSpacerItem>

#include "ui/resources.h"

namespace vycisti {

namespace {

MessageBoxHandler& currentHandler() {
    static MessageBoxHandler handler;
    return handler;
}

QPointer<QWidget>& mainWindow() {
    static QPointer<QWidget> window;
    return window;
}

// A box's layout lays it out no narrower than its caption needs.
void keepCaptionWhole(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    const int width = captionWidth(box.windowTitle(), box.font());
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                  1, grid->columnCount());
}

void showRealBox(const MessageBoxRequest& request) {
    // Transient for the main window while it is shown, so that a click into the main window
    // does not bury the box.  Before that, an application-modal box belongs to the active
    // window where there is one, and a non-modal one to none.
    QWidget* owner = nullptr;
    if (QWidget* window = mainWindow(); window && window->isVisible())
        owner = window;
    else if (request.modality != Qt::NonModal)
        owner = QApplication::activeWindow();
    // The application's icon is given after the main window's first paint; a box before that
    // still carries it.
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(applicationIcon());
    QMessageBox box(request.icon, request.caption, request.text, request.button, owner);
    box.setWindowModality(request.modality);
    keepCaptionWhole(box);
    if (request.modality != Qt::NonModal) {
        box.exec();
        return;
    }
    // exec() would make the box application-modal: wait for it in a loop of our own.
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec();
}

} // namespace

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) {
    return std::exchange(currentHandler(), std::move(handler));
}

void setMainWindow(QWidget* window) {
    mainWindow() = window;
}

int captionWidth(const QString& caption, const QFont& font) {
    // The window manager's title font is not known here: a bold one a size larger than the
    // box's own is on the safe side.  Room for the icon, three buttons and the margins, each
    // about as wide as the title bar is high.
    QFont title = font;
    title.setBold(true);
    if (title.pixelSize() > 0)
        title.setPixelSize(title.pixelSize() * 6 / 5);
    else
        title.setPointSizeF(title.pointSizeF() * 1.2);
    const QFontMetrics metrics(title);
    const int titleBarHeight = metrics.height() + 8;
    return metrics.horizontalAdvance(caption) + 5 * titleBarHeight;
}

void showMessageBox(const MessageBoxRequest& request) {
    if (const MessageBoxHandler& handler = currentHandler())
        handler(request);
    else
        showRealBox(request);
}

void ShowInfoMessage(const QString& text, const QString& caption) {
    showMessageBox({text, caption, QMessageBox::Information, QMessageBox::Ok, Qt::NonModal});
}

void showErrorBox(const QString& text, const QString& caption) {
    showMessageBox({text, caption, QMessageBox::Critical, QMessageBox::Ok, Qt::ApplicationModal});
}

void showStyleNotFoundBox(const QString& styleName) {
    showMessageBox({QStringLiteral("Style '%1' not found").arg(styleName), QStringLiteral("Error"),
                    QMessageBox::Critical, QMessageBox::Close, Qt::ApplicationModal});
}

void showApplicationErrorBox(const QString& text) {
    showMessageBox({text, QStringLiteral("Application Error"), QMessageBox::Critical, QMessageBox::Ok,
                    Qt::ApplicationModal});
}

} // namespace vycisti
