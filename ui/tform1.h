#pragma once

#include <filesystem>
#include <string>

#include <QWidget>

#include "cleanup/clock.h"
#include "cleanup/windowitems.h"
#include "db/connection.h"
#include "db/query.h"
#include "settings/formstorage.h"
#include "settings/profilefile.h"
#include "ui/formrun.h"
#include "ui/qtformplacement.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSocketNotifier;

namespace vycisti {

// The main window: the day count, the button that starts a cleanup run and the two labels
// that report the tables cleaned.  It owns the form storage, the connection and the query;
// they live as long as the window does.  What it does with a run is the run driver's; the
// window serves it its loop and its widgets.
// TForm1, Form1, Button1, Edit1, Label1-Label4, Button1Click and FormShow keep the window's
// design names: they are the settings section "TForm1", its keys (Edit1_Text) and the names
// the window tests look for.
class TForm1 final : public QWidget, public WindowItems, private FormFace {
    Q_OBJECT

public:
    // batch: the program was started with an argument, so FormShow runs one quiet cleanup.
    explicit TForm1(bool batch = false, const std::filesystem::path& settingsFile = settingsFilePath(),
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // Shows the window for the first time: the form storage's restore pass, then FormShow,
    // then the window is centred in the primary screen's available area and made visible.
    // An error of the first two goes to the error display, and the window is shown all the same.
    void showMainWindow();

    // The cleanup run.  Its statements run on a thread of their own while this thread serves
    // the window; every window item the run touches is handled here, in the run's order.
    // Returns when the run has ended; raises the error of a failing step.
    void Button1Click();
    // In batch mode, one quiet cleanup run, then the event loop is asked to end.  A failing
    // run raises its error, and the program stays open.
    void FormShow();

    // Button1's Tag: the quiet flag.
    int button1Tag() const override { return m_run.button1Tag(); }
    void setButton1Tag(int tag) { m_run.setButton1Tag(tag); }

    // The batch run was started and did not come through.
    bool batchRunFailed() const { return m_run.batchRunFailed(); }

    // Fired by a signal in an unattended run: the run's statement in progress is cancelled on
    // the server, its error goes to stderr instead of a box, and the program ends.  Null: the
    // window leaves signals alone.
    void setCancellation(const Cancellation* cancellation);
    // A signal ended the program.
    bool interrupted() const { return m_interrupted; }

    // A cleanup run is in progress.
    bool running() const { return m_run.running(); }

    // The clock the run and Edit1's tooltip read; the machine's unless set.
    void setClock(const Clock& clock);

    void setButton1Enabled(bool enabled) override;
    void setLabel2Visible(bool visible) override;
    void setLabel3Visible(bool visible) override;
    std::string edit1Text() const override;
    void showInfoMessage(const std::string& text, const std::string& caption) override;
    void tableCleaned(CleanedTable table, std::uint64_t rowsDeleted, int tries) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // The loop and the window as the run driver sees them.
    void runOnWindowThread(const std::function<void()>& work) override;
    void serveLoopUntil(const std::atomic<bool>& done) override;
    void wakeLoop() override;
    void endLoop() override;
    bool windowShown() const override { return isVisible(); }
    void closeWindow() override { close(); }

    // FormStorage2's passes over the window section.
    void restoreFormPlacement();
    void saveFormPlacement(bool destroying);
    void updateEdit1ToolTip();
    // guarded() for a run, except that a run a signal stopped ends the program.
    template <typename Work> void runGuarded(Work&& work) noexcept;
    bool signalled() const;
    void signalArrived();
    std::string signalText() const;
    // Says why on stderr, as the run without a window does, and ends the program.
    void endOnSignal(const std::string& message);

    QPushButton* Button1 = nullptr;
    FormStorage FormStorage2;
    Connection ZConnection1;
    Query ZQuery1;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;

    QtFormPlacement m_placement;
    SystemClock m_systemClock;
    const Clock* m_clock = &m_systemClock;
    FormRun m_run;
    bool m_batch;
    const Cancellation* m_cancellation = nullptr;
    QSocketNotifier* m_signalNotifier = nullptr;
    bool m_signalArrived = false;
    bool m_interrupted = false;
};

} // namespace vycisti
