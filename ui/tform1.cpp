#include "ui/tform1.h"

#include <atomic>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>
#include <type_traits>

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

// A label at its designed place.  Where the font at hand sets the text wider than designed
// (another rasteriser's Tahoma, or the fallback font), the label grows rather than cut the
// text: away from its anchored edge, the left one, or the right one for right-aligned text.
QLabel* makeLabel(QWidget* parent, const design::Control& control, Qt::Alignment alignment = Qt::AlignLeft) {
    auto* label = new QLabel(QString::fromUtf8(control.text), parent);
    label->setObjectName(QLatin1String(control.name));
    QRect geometry = designedRect(control);
    label->setAlignment(alignment | Qt::AlignTop);
    const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
    if (textWidth > geometry.width()) {
        if (alignment & Qt::AlignRight)
            geometry.setLeft(geometry.right() + 1 - textWidth);
        else
            geometry.setWidth(textWidth);
    }
    label->setGeometry(geometry);
    return label;
}

// The window's items as the run sees them from its own thread.  Each call is carried out on
// the window's thread and waited for, so the run's steps keep their order and the widgets are
// only ever touched by the thread that owns them; an error raised there travels back to the run.
class WindowItemsOnWindowThread final : public WindowItems {
public:
    explicit WindowItemsOnWindowThread(WindowItems& window, QObject& owner)
        : m_window(window), m_owner(owner) {}

    void setButton1Enabled(bool enabled) override {
        call([&] { m_window.setButton1Enabled(enabled); });
    }
    int button1Tag() const override {
        return call([&] { return m_window.button1Tag(); });
    }
    void setLabel2Visible(bool visible) override {
        call([&] { m_window.setLabel2Visible(visible); });
    }
    void setLabel3Visible(bool visible) override {
        call([&] { m_window.setLabel3Visible(visible); });
    }
    std::string edit1Text() const override {
        return call([&] { return m_window.edit1Text(); });
    }
    void showInfoMessage(const std::string& text, const std::string& caption) override {
        call([&] { m_window.showInfoMessage(text, caption); });
    }
    void tableCleaned(CleanedTable table, std::uint64_t rowsDeleted, int tries) override {
        call([&] { m_window.tableCleaned(table, rowsDeleted, tries); });
    }

private:
    template <typename Work> std::invoke_result_t<Work> call(Work work) const {
        using Result = std::invoke_result_t<Work>;
        if (QThread::currentThread() == m_owner.thread())
            return work();
        std::exception_ptr error;
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(
                &m_owner,
                [&] {
                    try {
                        work();
                    } catch (...) {
                        error = std::current_exception();
                    }
                },
                Qt::BlockingQueuedConnection);
            if (error)
                std::rethrow_exception(error);
        } else {
            Result result{};
            QMetaObject::invokeMethod(
                &m_owner,
                [&] {
                    try {
                        result = work();
                    } catch (...) {
                        error = std::current_exception();
                    }
                },
                Qt::BlockingQueuedConnection);
            if (error)
                std::rethrow_exception(error);
            return result;
        }
    }

    WindowItems& m_window;
    QObject& m_owner;
};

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
      FormStorage2(settingsFile), ZQuery1(ZConnection1), m_placement(*this), m_batch(batch) {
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
        closeIfAskedDuringRun();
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
    // The button is disabled once the run's first step is done; until then a click queued
    // behind this one must not start a second run.
    if (m_running)
        return;
    // Before the window is shown (the batch run) there is no window to serve: the run keeps
    // this thread, and nothing queued for the window's first turn happens before it ends.
    if (!isVisible()) {
        CleanupContext context{*this, FormStorage2, ZConnection1, ZQuery1, *m_clock};
        runCleanup(context);
        return;
    }
    WindowItemsOnWindowThread items(*this, *this);
    CleanupContext context{items, FormStorage2, ZConnection1, ZQuery1, *m_clock};
    std::exception_ptr error;
    std::atomic<bool> done = false;

    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running{m_running};
    const BusyCursor busy;
    // The connection and the query are the run's alone until it ends: this thread touches
    // neither meanwhile, so the client library sees one thread at a time.
    std::thread worker([&] {
        try {
            runCleanup(context);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        // Wakes the wait below.
        QMetaObject::invokeMethod(
            this, [] {}, Qt::QueuedConnection);
    });
    // Events are served here rather than in a QEventLoop of its own: a loop would return
    // early when the application is asked to quit, while the run still needs this thread.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

void TForm1::FormShow() {
    if (!m_batch)
        return;
    // The flag goes back to 0 on every way out, so that a run started with the button after
    // a failed batch run ends with the completion box again.
    struct QuietRun {
        int& tag;
        ~QuietRun() { tag = 0; }
    } quiet{m_button1Tag};
    m_button1Tag = 1;
    m_batchRunFailed = true;
    Button1Click();
    m_batchRunFailed = false;
    m_batchCameThrough = true;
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
    if (m_running || m_batchCameThrough)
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
    if (m_running) {
        m_closeAskedDuringRun = true;
        event->ignore();
        return;
    }
    guarded([this] { saveFormPlacement(false); });
    QWidget::closeEvent(event);
}

void TForm1::closeIfAskedDuringRun() {
    if (std::exchange(m_closeAskedDuringRun, false))
        close();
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
