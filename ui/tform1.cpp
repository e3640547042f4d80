#include "ui/tform1.h"

#include <exception>
#include <iostream>
#include <mutex>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QThread>
#include <QToolTip>

#include "cleanup/cleanuprun.h"
#include "cleanup/errortext.h"
#include "db/cancellation.h"
#include "ui/errordisplay.h"
#include "ui/formdesign.h"
#include "ui/messagebox.h"
#include "ui/tooltips.h"

namespace vycisti {

namespace {

// Tahoma 8 pt at 96 dpi.  Where the system has no Tahoma, Wine's metric-compatible copy
// keeps the texts at their designed widths; without that either, the default sans font.
QFont windowFont() {
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        if (!QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive))
            QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    });
    QFont font(QString::fromUtf8(design::fontFamily));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(design::fontPixelHeight);
    return font;
}

QRect designedRect(const design::Control& control) {
    return {control.rect.left, control.rect.top, control.rect.width, control.rect.height};
}

// A label at its designed place, grown where the font at hand sets its text wider.
QLabel* makeLabel(QWidget* parent, const design::Control& control, Qt::Alignment alignment = Qt::AlignLeft) {
    auto* label = new QLabel(QString::fromUtf8(control.text), parent);
    label->setObjectName(QLatin1String(control.name));
    label->setAlignment(alignment | Qt::AlignTop);
    const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
    const design::Rect r = design::grownForText(control.rect, textWidth, (alignment & Qt::AlignRight) != 0);
    label->setGeometry(r.left, r.top, r.width, r.height);
    return label;
}

// The busy cursor over the program's windows for as long as it lives.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::BusyCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The ordinary cursor while a box waits for the operator in the middle of a run.
class ArrowCursor {
public:
    ArrowCursor() : m_busy(QGuiApplication::overrideCursor() != nullptr) {
        if (m_busy)
            QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowCursor() {
        if (m_busy)
            QGuiApplication::restoreOverrideCursor();
    }
    ArrowCursor(const ArrowCursor&) = delete;
    ArrowCursor& operator=(const ArrowCursor&) = delete;

private:
    bool m_busy;
};

} // namespace

TForm1::TForm1(bool batch, const std::filesystem::path& settingsFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      FormStorage2(settingsFile), ZQuery1(ZConnection1), m_placement(*this),
      m_run(*this, *this,
            [this](WindowItems& items) {
                CleanupContext context{items, FormStorage2, ZConnection1, ZQuery1, *m_clock};
                runCleanup(context);
            }),
      m_batch(batch) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(windowCaption));
    setFixedSize(design::clientWidth, design::clientHeight);
    setFont(windowFont());
    // Lets the style give the window's face its own background and border.
    setAttribute(Qt::WA_StyledBackground);

    // In the order of the window's design, which is also the order of painting.
    Label1 = makeLabel(this, design::label1);
    Label2 = makeLabel(this, design::label2, Qt::AlignRight);
    Label3 = makeLabel(this, design::label3, Qt::AlignRight);
    Label4 = makeLabel(this, design::label4);
    Label2->hide();
    Label3->hide();

    Button1 = new QPushButton(QString::fromUtf8(design::button1.text), this);
    Button1->setObjectName(QLatin1String(design::button1.name));
    Button1->setGeometry(designedRect(design::button1));
    // Enter on the focused button clicks it; the window has no default button, so Enter in
    // the edit box starts nothing.
    Button1->setAutoDefault(true);

    Edit1 = new QLineEdit(QString::fromUtf8(design::edit1.text), this);
    Edit1->setObjectName(QLatin1String(design::edit1.name));
    Edit1->setGeometry(designedRect(design::edit1));

    setTabOrder(Button1, Edit1);
    Button1->setFocus();

    connect(Button1, &QPushButton::clicked, this, [this] {
        runGuarded([this] { Button1Click(); });
        // A signal that came during the run ends the program now that the run is over.
        if (m_signalArrived)
            endOnSignal(signalText());
        m_run.closeIfAskedDuringRun();
    });
    // The tooltip follows the text as it is typed, and is worked out again when it is about to
    // be shown, since the date may have changed since the last key.
    connect(Edit1, &QLineEdit::textChanged, this, &TForm1::updateEdit1ToolTip);
    Edit1->installEventFilter(this);
    updateEdit1ToolTip();
    setMainWindow(this);
}

TForm1::~TForm1() {
    hide();
    guarded([this] { saveFormPlacement(true); });
}

void TForm1::showMainWindow() {
    // With its system window created and the frame it will get known, a stored or centred
    // place counts the frame, whenever the window manager comes to draw it.
    guarded([this] { m_placement.prepare(); });
    guarded([this] { restoreFormPlacement(); });
    runGuarded([this] { FormShow(); });
    if (m_placement.centred())
        m_placement.centre();
    show();
    m_placement.shown();
}

void TForm1::setClock(const Clock& clock) {
    m_clock = &clock;
    updateEdit1ToolTip();
}

void TForm1::Button1Click() {
    m_run.click();
}

void TForm1::FormShow() {
    m_run.show(m_batch);
}

void TForm1::runOnWindowThread(const std::function<void()>& work) {
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(
            this, [&] { work(); }, Qt::BlockingQueuedConnection);
}

void TForm1::serveLoopUntil(const std::atomic<bool>& done) {
    const BusyCursor busy;
    // Events are served here rather than in a QEventLoop of its own: a loop would return
    // early when the application is asked to quit, while the run still needs this thread.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TForm1::wakeLoop() {
    QMetaObject::invokeMethod(
        this, [] {}, Qt::QueuedConnection);
}

void TForm1::endLoop() {
    // Queued, so the event loop ends at its first turn.  exit(), not quit(): quit() would
    // first ask every window to close, and the window must get no close request here.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void TForm1::setCancellation(const Cancellation* cancellation) {
    m_cancellation = cancellation;
    ZConnection1.setCancellation(cancellation);
    delete m_signalNotifier;
    m_signalNotifier = nullptr;
    if (cancellation) {
        // A signal while no statement is in progress: the event loop or a box is waiting.
        m_signalNotifier = new QSocketNotifier(static_cast<qintptr>(cancellation->waitHandle()),
                                               QSocketNotifier::Read, this);
        connect(m_signalNotifier, &QSocketNotifier::activated, this, &TForm1::signalArrived);
    }
}

template <typename Work> void TForm1::runGuarded(Work&& work) noexcept {
    try {
        work();
    } catch (...) {
        // Nobody is there to answer a box for a run that a signal stopped; the error may be
        // another than the cancellation, such as one that came while the statement was being
        // cancelled.
        if (signalled())
            endOnSignal(displayMessage(std::current_exception()).value_or(signalText()));
        else
            HandleException(std::current_exception());
    }
}

bool TForm1::signalled() const {
    return m_cancellation && m_cancellation->reason();
}

std::string TForm1::signalText() const {
    const auto reason = m_cancellation ? m_cancellation->reason() : std::nullopt;
    return withPeriod(reason.value_or("interrupted"));
}

void TForm1::signalArrived() {
    // The pipe stays readable: once is enough.
    m_signalNotifier->setEnabled(false);
    m_signalArrived = true;
    // A run in progress is cancelled by its own connection, and ends the program when it has
    // ended; after a batch run that came through the program is ending anyway.
    if (m_run.running() || m_run.batchCameThrough())
        return;
    endOnSignal(signalText());
}

void TForm1::endOnSignal(const std::string& message) {
    if (std::exchange(m_interrupted, true))
        return;
    if (m_signalNotifier)
        m_signalNotifier->setEnabled(false);
    const std::string title = QCoreApplication::applicationName().toStdString();
    std::cerr << title << ": " << message << std::endl;
    // Nobody is asked anything any more: a box still to come, such as an error while the
    // window section is saved, says its text there too.
    setMessageBoxHandler([](const MessageBoxRequest& box) {
        std::cerr << box.caption.toStdString() << ": " << box.text.toStdString() << std::endl;
    });
    // Ends every event loop running now, a box's too; the main loop, where it has not started
    // yet, is not started (interrupted()).
    QCoreApplication::exit(0);
}

void TForm1::setButton1Enabled(bool enabled) {
    Button1->setEnabled(enabled);
}

void TForm1::setLabel2Visible(bool visible) {
    Label2->setVisible(visible);
}

void TForm1::setLabel3Visible(bool visible) {
    Label3->setVisible(visible);
}

std::string TForm1::edit1Text() const {
    return Edit1->text().toStdString();
}

void TForm1::showInfoMessage(const std::string& text, const std::string& caption) {
    const ArrowCursor arrow;
    ShowInfoMessage(QString::fromStdString(text), QString::fromStdString(caption));
}

void TForm1::tableCleaned(CleanedTable table, std::uint64_t rowsDeleted, int /*tries*/) {
    QLabel* label = table == CleanedTable::Kuchyne      ? Label2
                    : table == CleanedTable::Kuchynenap ? Label3
                                                        : nullptr;
    if (label)
        label->setToolTip(QString::fromStdString(deletedRowsToolTip(rowsDeleted)));
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The run still needs the window: it closes once the run has ended.
    if (!m_run.mayClose()) {
        event->ignore();
        return;
    }
    guarded([this] { saveFormPlacement(false); });
    QWidget::closeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::ToolTip)
        updateEdit1ToolTip();
    return QWidget::eventFilter(watched, event);
}

void TForm1::updateEdit1ToolTip() {
    const QString text = QString::fromStdString(dayCountToolTip(Edit1->text().toStdString(), m_clock->now()));
    Edit1->setToolTip(text);
    // A tooltip already open over the box follows the typing too.
    if (QToolTip::isVisible() && Edit1->underMouse())
        QToolTip::showText(QCursor::pos(), text, Edit1);
}

void TForm1::moveEvent(QMoveEvent* event) {
    m_placement.windowMoved();
    QWidget::moveEvent(event);
}

void TForm1::restoreFormPlacement() {
    FormStorage2.RestoreFormPlacement(m_placement);
}

void TForm1::saveFormPlacement(bool destroying) {
    if (destroying)
        FormStorage2.SaveAtDestruction(m_placement);
    else
        FormStorage2.SaveFormPlacement(m_placement);
}

} // namespace vycisti
