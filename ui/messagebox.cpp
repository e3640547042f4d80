#include "ui/messagebox.h"

#include <utility>

#include <QApplication>
#include <QEventLoop>

namespace vycisti {

namespace {

MessageBoxHandler& currentHandler() {
    static MessageBoxHandler handler;
    return handler;
}

void showRealBox(const MessageBoxRequest& request) {
    // An application-modal box belongs to the active window, where there is one; a
    // non-modal one belongs to none, so that no window is disabled while it is open.
    QWidget* owner = request.modality == Qt::NonModal ? nullptr : QApplication::activeWindow();
    QMessageBox box(request.icon, request.caption, request.text, request.button, owner);
    box.setWindowModality(request.modality);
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
