#include "ui/errordisplay.h"

#include <QCoreApplication>
#include <QWidget>

#include "cleanup/errortext.h"
#include "ui/messagebox.h"

namespace vycisti {

void HandleException(std::exception_ptr error) noexcept {
    // A drag in progress would keep the mouse from reaching the box.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (const auto message = displayMessage(error))
        ShowException(QString::fromStdString(*message));
}

void ShowException(const QString& message) {
    // The application title, fixed at start-up from the executable's name.
    showErrorBox(message, QCoreApplication::applicationName());
}

} // namespace vycisti
