#pragma once

#include <functional>

#include <QFont>
#include <QMessageBox>
#include <QString>

namespace vycisti {

// Every message box of the program goes through here, so that tests can answer them
// without opening one.
struct MessageBoxRequest {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton button = QMessageBox::Ok;
    // NonModal: the box waits for the operator but leaves every window usable.
    Qt::WindowModality modality = Qt::ApplicationModal;
};

using MessageBoxHandler = std::function<void(const MessageBoxRequest&)>;

// Replaces what shows the boxes (an empty handler restores the real boxes); returns the
// handler it replaces.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

// Shows the box and returns when the operator has closed it.
void showMessageBox(const MessageBoxRequest& request);

// The program's main window.  While it is shown, every box is transient for it: above it and
// centred on it.  Before that, a box stands on its own.
void setMainWindow(QWidget* window);

// The narrowest width at which a box's title bar shows its whole caption, with the window
// manager's icon and buttons beside it.
int captionWidth(const QString& caption, const QFont& font);

// The completion box: information icon, one OK.  It disables no window, so the main window
// stays usable while it is open.
void ShowInfoMessage(const QString& text, const QString& caption);

// The box of the error display: stop icon, one OK, every window disabled while it is open.
void showErrorBox(const QString& text, const QString& caption);

// "Style '<name>' not found": error icon, one Close button.
void showStyleNotFoundBox(const QString& styleName);

// The last-chance box for an error that escaped before the event loop.
void showApplicationErrorBox(const QString& text);

} // namespace vycisti
