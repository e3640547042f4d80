#include "app/qt/application.h"

#include <memory>

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include "app/qt/lastchance.h"
#include "app/unattended.h"
#include "cleanup/errortext.h"
#include "ui/resources.h"
#include "ui/stylemanager.h"
#include "ui/tform1.h"

namespace vycisti {

namespace {

// Gives the application its icon once the main window has first been painted.  Turning the
// icon's five pictures into what the window system takes, and sending them, costs the start
// several milliseconds; done just after the first paint, the window appears that much sooner
// and its icon a moment later, too soon for anyone to see it missing.
class IconAfterFirstPaint : public QObject {
public:
    explicit IconAfterFirstPaint(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, qApp, [] { QApplication::setWindowIcon(applicationIcon()); });
        }
        return false;
    }
};

} // namespace

int runApplication(const WindowStart& start) {
    initResources();
    // Only the error display uses the title; displayName stays unset, so that Qt adds
    // nothing to the window's caption.
    QCoreApplication::setApplicationName(QString::fromStdString(applicationTitle()));

    std::unique_ptr<TForm1> Form1;
    try {
        StyleManager styles(start.styleFolder);
        styles.TrySetStyle(QStringLiteral("Auric"), true);
        Form1 = std::make_unique<TForm1>(start.batch, start.settingsFile);
        Form1->setCancellation(start.cancellation);
        new IconAfterFirstPaint(Form1.get());
        Form1->showMainWindow();
    } catch (...) {
        showLastChance(std::current_exception());
        return exitStartFailed;
    }

    // A signal during the show sequence has ended the program already.
    if (!Form1->interrupted())
        QApplication::exec();

    // The status answers for the run the program was started for, also when a run started
    // with the button succeeded after it.
    const int status = Form1->batchRunFailed() || Form1->interrupted() ? exitRunFailed : exitOk;
    Form1.reset(); // saves the window section and closes the connection
    return status;
}

} // namespace vycisti
