// The window through cleanup runs against a real MariaDB server, started with the button
// and by the batch mode.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <mysql.h>

#include "app/qt/application.h"
#include "cleanup/errortext.h"
#include "tests/support/mariadbserver.h"
#include "tests/ui/uitestsupport.h"
#include "ui/tform1.h"

namespace vycisti {
namespace {

using test::child;
using test::MariaDbServer;
using test::MessageBoxRecorder;
using test::WindowTrace;

MariaDbServer& server() {
    return MariaDbServer::instance();
}

// Gives each test a database with one row in each of the three tables, and a settings file that
// points to it. Tests that need a broken or mended setup change these afterwards.
class WindowRun : public testing::Test {
protected:
    void SetUp() override {
        m_database = server().createSalesDatabase();
        // Rows far older than any cutoff, so the test needs no date of its own.
        server().execute(
            "insert into kuchyne (datum, stul, nazev) values ('2001-02-03 12:00:00', '1', 'gulas')",
            m_database);
        server().execute(
            "insert into kuchynenap (datum, stul, nazev) values ('2001-02-03 12:00:00', '1', 'pivo')",
            m_database);
        // Dated now, unlike the other two: the tests still expect this table to be empty after a
        // run, so no cutoff may spare its rows.
        server().execute("insert into uctenkynakl (datum, cislo_uctenky, nazev) values (now(), 7, 'gulas')",
                         m_database);
        writeSettings(m_database, server().password());
    }

    // Also called after the window has been built, to break or mend the connection. That works
    // only as long as the run reads its settings when it starts, not when the form is created.
    void writeSettings(const std::string& database, const std::string& password) {
        test::writeMySqlSection(settingsFile(), {{"IP", server().host()},
                                                 {"Port", std::to_string(server().port())},
                                                 {"User", server().user()},
                                                 {"Password", password},
                                                 {"Database", database}});
    }

    std::filesystem::path settingsFile() const { return m_folder.path() / "vycisti.INI"; }

    // The table name goes into the statement as it stands, so pass a plain name. The count comes
    // over the test server's access, not through the window's settings.
    std::int64_t rows(const std::string& table) {
        return server().scalar("select count(*) from " + table, m_database);
    }

    test::TestFolder m_folder;
    std::string m_database;
};

// A shown window as an earlier run left it: both progress labels visible.
class ButtonRun : public WindowRun {
protected:
    // The settings must be written before the form is built on them. The trace comes last, so that
    // showing the window and the labels here adds no events to it.
    void SetUp() override {
        WindowRun::SetUp();
        m_form = std::make_unique<TForm1>(false, settingsFile());
        m_form->showMainWindow();
        m_form->setLabel2Visible(true);
        m_form->setLabel3Visible(true);
        m_trace = std::make_unique<WindowTrace>(*m_form, m_boxes);
    }
    // The trace refers to the form, so it has to go first.
    void TearDown() override {
        m_trace.reset();
        m_form.reset();
    }

    // Returns after the run and its message box are over, which lets the tests compare the events
    // right away.
    void click() { child<QPushButton>(*m_form, "Button1")->click(); }

    MessageBoxRecorder m_boxes;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<WindowTrace> m_trace;
};

TEST_F(ButtonRun, SuccessShowsEachTableDoneThenTheCompletionBoxWhileTheButtonIsStillDisabled) {
    // Three rows beside the one from SetUp make four, so Label3's hint needs the plural form,
    // "Smazány 4 záznamy", while the single row of kuchyne gives "Smazán 1 záznam".
    for (int i = 0; i < 3; ++i)
        server().execute(
            "insert into kuchynenap (datum, stul, nazev) values ('2001-02-03 12:00:00', '2', 'limo')",
            m_database);

    click();

    // The labels hidden at the start show that the run clears what an earlier one left. The box
    // comes before "Button1 enabled", so the button stays disabled until the box is answered.
    EXPECT_EQ(m_trace->events,
              (std::vector<std::string>{"Button1 disabled", "Label2 hidden", "Label3 hidden", "Label2 shown",
                                        "Label3 shown", "completion box, Button1 disabled, Form1 enabled",
                                        "Button1 enabled"}));
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    EXPECT_EQ(m_boxes.boxes[0].text, "Hotovo - uvolněno");
    EXPECT_EQ(m_boxes.boxes[0].caption, "Údržba kasa");
    EXPECT_EQ(m_boxes.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(m_boxes.boxes[0].button, QMessageBox::Ok);
    EXPECT_EQ(m_boxes.boxes[0].modality, Qt::NonModal) << "the main window must stay usable";
    EXPECT_EQ(rows("kuchyne"), 0);
    EXPECT_EQ(rows("kuchynenap"), 0);
    EXPECT_EQ(rows("uctenkynakl"), 0);
    EXPECT_EQ(child(*m_form, "Label2")->toolTip(), "Smazán 1 záznam");
    EXPECT_EQ(child(*m_form, "Label3")->toolTip(), "Smazány 4 záznamy");
}

// A write lock on a table, held over a connection of its own until released, or until a bound
// has passed, so that a test that never releases it still ends.
class TableLock {
public:
    // Returns once the lock is held, so a statement sent after that is sure to wait. The lock
    // belongs to the connection that took it, hence a thread with a connection of its own.
    TableLock(const std::string& database, const std::string& table) {
        std::promise<void> locked;
        auto lockedFuture = locked.get_future();
        // The promise is moved into the thread, which outlives this constructor; setting it
        // changes the captured copy, so the lambda has to be mutable.
        m_thread = std::thread([this, database, table, locked = std::move(locked)]() mutable {
            MYSQL* handle = mysql_init(nullptr);
            const bool connected = mysql_real_connect(handle, server().host().c_str(),
                                                      server().user().c_str(), server().password().c_str(),
                                                      database.c_str(), server().port(), nullptr, 0);
            const std::string lock = "lock tables " + table + " write";
            if (connected && mysql_query(handle, lock.c_str()) == 0)
                locked.set_value();
            else
                locked.set_exception(std::make_exception_ptr(std::runtime_error(mysql_error(handle))));
            std::unique_lock guard(m_mutex);
            // The flag is checked before sleeping as well, so a release that came earlier is not
            // missed. After 30 seconds the wait ends without one.
            m_released.wait_for(guard, std::chrono::seconds(30), [this] { return m_release; });
            // Closing the connection ends its session, and the server then drops the table lock;
            // no unlock statement is needed.
            mysql_close(handle);
        });
        lockedFuture.get();
    }
    // Releases before joining, or the join could last the full 30 seconds. A second release after
    // an explicit one changes nothing, as the flag stays true.
    ~TableLock() {
        release();
        m_thread.join();
    }
    void release() {
        {
            const std::lock_guard guard(m_mutex);
            m_release = true;
        }
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
    std::thread m_thread;
};

// While a statement waits on the server, the window goes on answering: its timers run, it
// repaints, it shows the busy cursor.  A close asked for meanwhile waits for the run's end, and
// the window then closes as usual, with its section saved.
TEST_F(ButtonRun, WindowAnswersDuringAStatementAndACloseWaitsForTheRunsEnd) {
    // Taken before the click, so the run's statement on kuchyne cannot finish until the timer
    // below releases the lock.
    TableLock lock(m_database, "kuchyne");
    bool servedDuringRun = false;
    bool busyCursor = false;
    bool openAfterClose = false;
    bool closedAtCompletionBox = true;
    // Starts as true and is cleared only by a box shown over a visible window, so a box that never
    // came would fail the test too.
    m_boxes.onShow = [&](const MessageBoxRequest&) { closedAtCompletionBox = !m_form->isVisible(); };
    QTimer operatorWhileRunning;
    QObject::connect(&operatorWhileRunning, &QTimer::timeout, [&] {
        // The timer fires every 10 ms but acts once, at its first turn within the run.
        if (!m_form->running() || servedDuringRun)
            return;
        servedDuringRun = true;
        m_form->repaint();
        busyCursor =
            QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor;
        // The close is asked for while the statement still waits; the window must remain visible
        // right after it.
        m_form->close();
        openAfterClose = m_form->isVisible();
        // Released last: all the checks above are made while the run is sure to be going on.
        lock.release();
    });
    operatorWhileRunning.start(10);

    click();

    EXPECT_TRUE(servedDuringRun) << "the window's thread was held by the run";
    EXPECT_TRUE(busyCursor);
    EXPECT_TRUE(openAfterClose) << "the window closed while the run still went on";
    EXPECT_FALSE(closedAtCompletionBox);
    EXPECT_FALSE(m_form->isVisible()) << "the close asked for during the run was lost";
    // The busy cursor must be taken off again, or it would stay over the whole application.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(rows("kuchyne"), 0);
    EXPECT_EQ(m_boxes.boxes.size(), 1u);
    std::ifstream file(settingsFile());
    std::stringstream text;
    text << file.rdbuf();
    // The section is written by the close that was put off, so finding it shows that the close
    // took its usual way. Visible=0 is the state of the window once closed.
    EXPECT_NE(text.str().find("[TForm1]"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Visible=0"), std::string::npos) << text.str();
}

enum class Breakage { BadDayCount, UnknownDatabase, WrongPassword, NoKuchynenap, NoUctenkynakl };

struct FailureRow {
    const char* name;
    Breakage breakage;
    std::vector<std::string> progress; // the labels shown before the failure
    const char* message;               // the start of the error box's text; {db} is the database
};

void PrintTo(const FailureRow& row, std::ostream* out) {
    *out << row.name;
}

// ButtonRun is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class FailingRun : public ButtonRun, public testing::WithParamInterface<FailureRow> {};

TEST_P(FailingRun, EndsWithTheButtonEnabledThenTheErrorBox) {
    const FailureRow& row = GetParam();
    switch (row.breakage) {
    case Breakage::BadDayCount:
        // The blanks around the text are there on purpose: the expected message quotes '21d'
        // without them.
        child<QLineEdit>(*m_form, "Edit1")->setText(" 21d ");
        break;
    case Breakage::UnknownDatabase:
        writeSettings("no_such_database", server().password());
        break;
    case Breakage::WrongPassword:
        writeSettings(m_database, "not-the-password");
        break;
    case Breakage::NoKuchynenap:
        server().execute("drop table kuchynenap", m_database);
        break;
    case Breakage::NoUctenkynakl:
        server().execute("drop table uctenkynakl", m_database);
        break;
    }

    click();

    // Each failure starts like a successful run and then shows the labels of the tables finished
    // before it. Unlike the completion box, the error box comes after the button is enabled again.
    std::vector<std::string> expected{"Button1 disabled", "Label2 hidden", "Label3 hidden"};
    expected.insert(expected.end(), row.progress.begin(), row.progress.end());
    expected.insert(expected.end(), {"Button1 enabled", "error box"});
    EXPECT_EQ(m_trace->events, expected);
    ASSERT_EQ(m_boxes.boxes.size(), 1u);
    // The database's name is known only once it has been created, so the row holds {db} in its
    // place.
    QString message = QString::fromUtf8(row.message).replace("{db}", QString::fromStdString(m_database));
    EXPECT_TRUE(m_boxes.boxes[0].text.startsWith(message)) << m_boxes.boxes[0].text.toStdString();
    EXPECT_EQ(m_boxes.boxes[0].icon, QMessageBox::Critical);
    // A table cleaned before the failure stays cleaned. Without progress the row of kuchyne is
    // still there, 1; once Label2 was shown it is gone, 0, although a later statement failed.
    EXPECT_EQ(rows("kuchyne"), row.progress.empty() ? 1 : 0);
}

// The first three rows fail before any table is cleaned. Dropping kuchynenap lets the first
// statement through, and dropping uctenkynakl the first two, which is what the labels count.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailingRun,
    testing::Values(
        FailureRow{"BadDayCount", Breakage::BadDayCount, {}, "'21d' is not a valid integer value."},
        FailureRow{"UnknownDatabase",
                   Breakage::UnknownDatabase,
                   {},
                   "SQL Error: Unknown database 'no_such_database'"},
        FailureRow{"WrongPassword", Breakage::WrongPassword, {}, "SQL Error: Access denied for user "},
        FailureRow{"SecondStatement",
                   Breakage::NoKuchynenap,
                   {"Label2 shown"},
                   "SQL Error: Table '{db}.kuchynenap' doesn't exist."},
        FailureRow{"ThirdStatement",
                   Breakage::NoUctenkynakl,
                   {"Label2 shown", "Label3 shown"},
                   "SQL Error: Table '{db}.uctenkynakl' doesn't exist."}),
    [](const testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

// Close events reaching the main window.
class CloseCounter : public QObject {
public:
    int closes = 0;
    // A filter on the application sees the events of every object in the main thread, so the form,
    // which runApplication creates by itself, needs no access from here.
    CloseCounter() { qApp->installEventFilter(this); }
    ~CloseCounter() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && watched->objectName() == "Form1")
            ++closes;
        // False passes the event on, so counting does not change how the window closes.
        return false;
    }
};

class BatchMode : public WindowRun {
protected:
    WindowStart batchStart() const {
        WindowStart start;
        start.batch = true;
        start.settingsFile = settingsFile();
        return start;
    }
};

TEST_F(BatchMode, SuccessfulRunEndsTheProgramWithZeroAndNoBox) {
    MessageBoxRecorder boxes;
    CloseCounter closeCounter;

    // Returns only when the application's loop has ended, so a batch run that did not end the loop
    // would hang here.
    EXPECT_EQ(runApplication(batchStart()), 0);

    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(closeCounter.closes, 0) << "the end of a batch run is no close of the window";
    EXPECT_EQ(rows("kuchyne"), 0);
    EXPECT_EQ(rows("uctenkynakl"), 0);
    // The form must have been destroyed by the time runApplication returns, not merely hidden.
    EXPECT_EQ(test::findForm1(), nullptr);
}

// The failed batch run's error comes before the window; the window then stays open, and a
// run started with the button is an ordinary one again.  The exit status still tells of
// the failed batch run.
TEST_F(BatchMode, FailedRunShowsTheErrorThenTheWindowAndEndsWithTwo) {
    writeSettings("no_such_database", server().password());
    // A wrong name set beforehand: the error box's caption can match applicationTitle() only if
    // the name is set anew before the box.
    QCoreApplication::setApplicationName("not the title");
    MessageBoxRecorder boxes;
    bool windowVisibleAtError = true;
    // Acts on the error box alone; the completion box of the later run passes through without
    // touching the settings.
    boxes.onShow = [&](const MessageBoxRequest& box) {
        if (box.icon != QMessageBox::Critical)
            return;
        TForm1* form = test::findForm1();
        windowVisibleAtError = form && form->isVisible();
        // Done while the error box is open, after the batch run has failed, so the button's run
        // finds a working database.
        writeSettings(m_database, server().password()); // the operator mends the settings
    };
    test::AtFirstTurn operatorRunsThenCloses([](TForm1& form) {
        EXPECT_TRUE(form.isVisible());
        // The Tag is back at 0 after the failed batch run. The run started below is therefore not
        // quiet and shows its completion box.
        EXPECT_EQ(form.button1Tag(), 0);
        child<QPushButton>(form, "Button1")->click();
    });

    // Still 2, although the later run with the button succeeds.
    EXPECT_EQ(runApplication(batchStart()), 2);

    EXPECT_TRUE(operatorRunsThenCloses.ran);
    EXPECT_FALSE(windowVisibleAtError);
    // One box from each run: the batch run's error first, then the completion of the button's run.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, "SQL Error: Unknown database 'no_such_database'");
    EXPECT_EQ(boxes.boxes[0].caption.toStdString(), applicationTitle());
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.boxes[1].text, "Hotovo - uvolněno");
    EXPECT_EQ(rows("uctenkynakl"), 0);
}

} // namespace
} // namespace vycisti
