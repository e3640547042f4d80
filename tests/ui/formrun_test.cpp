// The run driver under both window faces, with a face of the test's own: a loop on the test's
// thread that carries out what the run's thread hands it, as a window's loop would.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/databaseerror.h"
#include "ui/formrun.h"

namespace vycisti {
namespace {

using namespace std::chrono_literals;

// Every wait of the test ends, at the latest, after this.
constexpr auto waitBound = 10s;

// Stands in for a window's message loop. The run's thread queues work in runOnWindowThread, and
// the test's thread, inside serveLoopUntil, takes it out and carries it out. The steps note the
// order in which the driver used the face, which the tests compare whole.
class TestFace final : public FormFace {
public:
    // Decides where the driver runs: true gives the run a thread of its own, false keeps it on the
    // calling thread, with no loop served.
    bool shown = true;
    std::vector<std::string> steps;
    std::vector<RunOutcome> outcomes;

    // Makes the call synchronous: the caller queues the work and blocks until the loop has
    // finished it. Calling this from the loop's own thread would only wait for itself until the
    // bound passes.
    void runOnWindowThread(const std::function<void()>& work) override {
        std::promise<void> finished;
        std::future<void> done = finished.get_future();
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back({&work, &finished});
        }
        m_wake.notify_all();
        if (done.wait_for(waitBound) != std::future_status::ready)
            throw std::runtime_error("The window's thread never took the call");
    }
    void serveLoopUntil(const std::atomic<bool>& done) override {
        steps.push_back("serve");
        const auto deadline = std::chrono::steady_clock::now() + waitBound;
        std::unique_lock lock(m_mutex);
        // Being done is not enough to leave: work still in the queue has a caller blocked on it,
        // so the queue is emptied first.
        while (!done || !m_jobs.empty()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "The run did not end";
                return;
            }
            // wakeLoop notifies without taking the mutex, so its signal can fall between the check
            // of done and the sleep. The 20 ms limit makes the loop look again in that case.
            m_wake.wait_for(lock, 20ms, [&] { return done || !m_jobs.empty(); });
            while (!m_jobs.empty()) {
                const Job job = m_jobs.front();
                m_jobs.pop_front();
                // The lock is dropped while the work runs, so that other threads can queue work
                // meanwhile and the work itself may call back into the face.
                lock.unlock();
                (*job.work)();
                // Set after the work has returned, so the blocked caller resumes with the work's
                // effects and results in place.
                job.finished->set_value();
                lock.lock();
            }
        }
        // Noted only on the regular way out; a loop that ran into its deadline leaves "serve"
        // without "served".
        steps.push_back("served");
    }
    void wakeLoop() override { m_wake.notify_all(); }
    void endLoop() override { steps.push_back("endLoop"); }
    bool windowShown() const override { return shown; }
    void closeWindow() override { steps.push_back("close"); }
    void runEnded(const RunOutcome& outcome) override {
        steps.push_back("ended");
        outcomes.push_back(outcome);
    }

private:
    // Both pointers are borrowed from the call waiting in runOnWindowThread; the queue owns
    // neither.
    struct Job {
        const std::function<void()>* work;
        std::promise<void>* finished;
    };
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
};

// The window's items: each call noted with whether it came on the window's thread.
class TestWindow final : public WindowItems {
public:
    explicit TestWindow(std::thread::id windowThread) : m_windowThread(windowThread) {}

    std::vector<std::string> calls;
    bool allOnWindowThread = true;
    // Button1's Tag is the driver's, as in both faces.
    const FormRun* driver = nullptr;
    // Called inside setButton1Enabled(false), on the window's thread, while the run goes on.
    std::function<void()> duringRun;

    // The call is noted before duringRun is called, so whatever the hook does to the driver comes
    // after "disable" in the list.
    void setButton1Enabled(bool enabled) override {
        note(enabled ? "enable" : "disable");
        if (!enabled && duringRun)
            duringRun();
    }
    int button1Tag() const override {
        // The note needs a non-const object, hence the cast; the comma then gives the driver's Tag
        // as the result.
        return const_cast<TestWindow*>(this)->note("tag"), driver->button1Tag();
    }
    void setLabel2Visible(bool visible) override { note(visible ? "label2" : "hide2"); }
    void setLabel3Visible(bool visible) override { note(visible ? "label3" : "hide3"); }
    std::string edit1Text() const override { return const_cast<TestWindow*>(this)->note("edit1"), "21"; }
    void showInfoMessage(const std::string& text, const std::string& caption) override {
        // The text "raise" stands for a box that fails. It throws before the note, so the failed
        // box leaves no entry in calls.
        if (text == "raise")
            throw std::runtime_error("The box could not be shown");
        note("box " + caption + ": " + text);
    }
    void tableCleaned(CleanedTable table, std::uint64_t rows, int tries) override {
        // Written as table number, rows, tries: 12 rows of Kuchyne removed at the second try read
        // "cleaned 0 12 2".
        note("cleaned " + std::to_string(static_cast<int>(table)) + " " + std::to_string(rows) + " " +
             std::to_string(tries));
    }
    void statementRetried(CleanedTable table, int nextTry, const std::string& cause) override {
        note("retried " + std::to_string(static_cast<int>(table)) + " " + std::to_string(nextTry) + " " +
             cause);
    }

private:
    // The list has no lock of its own, since the calls are meant to come on one thread. A call
    // from another thread turns the flag off for good.
    void note(const std::string& call) {
        if (std::this_thread::get_id() != m_windowThread)
            allOnWindowThread = false;
        calls.push_back(call);
    }
    std::thread::id m_windowThread;
};

// A run that touches every item of the window, as the cleanup run does, and notes what it read.
struct TestRun {
    std::vector<std::string> seen;
    std::thread::id thread;
    // When set, it is thrown after the first table is reported cleaned, so the later tables, the
    // box and the enabling of the button are not reached.
    std::exception_ptr raise;

    void operator()(WindowItems& items) {
        thread = std::this_thread::get_id();
        items.setButton1Enabled(false);
        seen.push_back("tag " + std::to_string(items.button1Tag()));
        seen.push_back("edit1 " + items.edit1Text());
        items.setLabel2Visible(false);
        items.setLabel3Visible(false);
        items.statementRetried(CleanedTable::Kuchyne, 2, "Deadlock found");
        items.tableCleaned(CleanedTable::Kuchyne, 12, 2);
        items.setLabel2Visible(true);
        if (raise)
            std::rethrow_exception(raise);
        items.tableCleaned(CleanedTable::Kuchynenap, 3, 1);
        items.setLabel3Visible(true);
        items.tableCleaned(CleanedTable::Uctenkynakl, 0, 1);
        // The Tag is asked for a second time here: 0 means an ordinary run, which ends with the
        // box, while a quiet run has 1 and skips it.
        if (items.button1Tag() == 0)
            items.showInfoMessage("Hotovo - uvolněno", "Údržba kasa");
        items.setButton1Enabled(true);
    }
};

// The calls of a full, ordinary run in order. "tag" appears twice because the run reads it at the
// start and again before the box.
const std::vector<std::string> everyCall = {"disable",
                                            "tag",
                                            "edit1",
                                            "hide2",
                                            "hide3",
                                            "retried 0 2 Deadlock found",
                                            "cleaned 0 12 2",
                                            "label2",
                                            "cleaned 1 3 1",
                                            "label3",
                                            "cleaned 2 0 1",
                                            "tag",
                                            "box Údržba kasa: Hotovo - uvolněno",
                                            "enable"};

// The order of the members matters: the driver is given the face and the window, and its function
// uses run, so all three are built before it and destroyed after it. The window gets its pointer
// back to the driver last, once the driver exists.
struct Fixture {
    TestFace face;
    TestWindow window{std::this_thread::get_id()};
    TestRun run;
    FormRun driver{face, window, [this](WindowItems& items) { run(items); }};
    Fixture() { window.driver = &driver; }
};

TEST(FormRun, ShownWindowRunsOnItsOwnThreadAndEveryCallIsCarriedOutOnTheWindowsThread) {
    Fixture f;
    // The click returns only when the run has ended, so the results can be read right after it
    // without waiting.
    f.driver.click();
    EXPECT_NE(f.run.thread, std::this_thread::get_id());
    EXPECT_EQ(f.window.calls, everyCall);
    EXPECT_TRUE(f.window.allOnWindowThread);
    EXPECT_EQ(f.run.seen, (std::vector<std::string>{"tag 0", "edit1 21"}));
    // The outcome is handed over after the loop has been left, not from inside it.
    EXPECT_EQ(f.face.steps, (std::vector<std::string>{"serve", "served", "ended"}));
    ASSERT_EQ(f.face.outcomes.size(), 1u);
    const RunOutcome& outcome = f.face.outcomes[0];
    EXPECT_EQ(outcome.result, RunOutcome::Result::Done);
    EXPECT_FALSE(outcome.error);
    EXPECT_FALSE(outcome.quiet);
    EXPECT_EQ(outcome.kuchyne, 12u);
    EXPECT_EQ(outcome.kuchynenap, 3u);
    EXPECT_EQ(outcome.uctenkynakl, 0u);
    EXPECT_FALSE(f.driver.running());
}

TEST(FormRun, WindowNotShownYetTheRunKeepsTheWindowsThread) {
    Fixture f;
    f.face.shown = false;
    f.driver.click();
    EXPECT_EQ(f.run.thread, std::this_thread::get_id());
    EXPECT_EQ(f.window.calls, everyCall);
    // Without "serve" and "served" the run was a plain call on this thread, yet the outcome is
    // still reported.
    EXPECT_EQ(f.face.steps, (std::vector<std::string>{"ended"}));
    ASSERT_EQ(f.face.outcomes.size(), 1u);
    EXPECT_EQ(f.face.outcomes[0].kuchyne, 12u);
}

TEST(FormRun, AnErrorOnTheWindowsThreadTravelsBackToTheRunAndOutOfTheClick) {
    Fixture f;
    // The completion box fails on the window's thread: the run's thread sees the error.
    FormRun driver{f.face, f.window, [](WindowItems& items) { items.showInfoMessage("raise", "x"); }};
    f.window.driver = &driver;
    // The inner catch checks the text, which EXPECT_THROW cannot do, and throws the error on for
    // it to check the type.
    EXPECT_THROW(
        try { driver.click(); } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "The box could not be shown");
            throw;
        },
        std::runtime_error);
    EXPECT_FALSE(driver.running());
    ASSERT_EQ(f.face.outcomes.size(), 1u);
    EXPECT_EQ(f.face.outcomes[0].result, RunOutcome::Result::Failed);
    EXPECT_TRUE(f.face.outcomes[0].error);
}

TEST(FormRun, DuringARunAClickStartsNothingAndACloseWaitsForTheEnd) {
    Fixture f;
    bool mayClose = true;
    bool runningSeen = false;
    // Runs on the window's thread while the run's thread waits for setButton1Enabled(false) to
    // return, so the run cannot end before these questions are answered.
    f.window.duringRun = [&] {
        runningSeen = f.driver.running();
        f.driver.click(); // a click queued behind the one that started the run
        mayClose = f.driver.mayClose();
    };
    f.driver.click();
    EXPECT_TRUE(runningSeen);
    EXPECT_FALSE(mayClose);
    // One full set of calls shows that the nested click began no second run.
    EXPECT_EQ(f.window.calls, everyCall);
    EXPECT_EQ(f.face.steps, (std::vector<std::string>{"serve", "served", "ended"}));
    // The refused mayClose left a request behind. The first call carries it out and uses it up, so
    // the second adds no other "close".
    f.driver.closeIfAskedDuringRun();
    f.driver.closeIfAskedDuringRun();
    EXPECT_EQ(f.face.steps, (std::vector<std::string>{"serve", "served", "ended", "close"}));
    EXPECT_TRUE(f.driver.mayClose());
}

struct ShowRow {
    const char* name;
    bool batch;
    std::exception_ptr raise;
    RunOutcome::Result result;
    std::vector<std::string> steps;
    // True for a cancelled run as well as for a failed one.
    bool batchRunFailed;
};

void PrintTo(const ShowRow& row, std::ostream* out) {
    *out << row.name;
}

class FormShow : public testing::TestWithParam<ShowRow> {};

// The quiet batch run: Button1's Tag is 1 while it runs and 0 again on every way out; the loop
// is asked to end only after a run that came through.
TEST_P(FormShow, RunsQuietlyOnceAndEndsTheLoopOnlyWhenTheRunCameThrough) {
    const ShowRow& row = GetParam();
    Fixture f;
    f.face.shown = false;
    f.run.raise = row.raise;
    f.driver.setButton1Tag(0);
    // An error leaves show after the driver has tidied up, so the checks below hold for both ways
    // out.
    if (row.raise)
        EXPECT_ANY_THROW(f.driver.show(row.batch));
    else
        f.driver.show(row.batch);
    EXPECT_EQ(f.face.steps, row.steps);
    EXPECT_EQ(f.driver.button1Tag(), 0);
    EXPECT_EQ(f.driver.batchRunFailed(), row.batchRunFailed);
    EXPECT_EQ(f.driver.batchCameThrough(), row.batch && !row.raise);
    // Without batch, show starts no run: the window is not touched and the row's result is not
    // looked at.
    if (!row.batch) {
        EXPECT_TRUE(f.window.calls.empty());
        return;
    }
    EXPECT_EQ(f.run.seen.front(), "tag 1");
    ASSERT_EQ(f.face.outcomes.size(), 1u);
    EXPECT_EQ(f.face.outcomes[0].result, row.result);
    EXPECT_TRUE(f.face.outcomes[0].quiet);
    // No completion box in a quiet run.
    for (const std::string& call : f.window.calls)
        EXPECT_EQ(call.rfind("box", 0), std::string::npos) << call;
}

// No row expects "serve", because the window is not shown yet and the run keeps the calling
// thread. "endLoop" follows "ended" in the one row that came through.
INSTANTIATE_TEST_SUITE_P(
    Batch, FormShow,
    testing::Values(ShowRow{"NotBatch", false, nullptr, RunOutcome::Result::Done, {}, false},
                    ShowRow{
                        "CameThrough", true, nullptr, RunOutcome::Result::Done, {"ended", "endLoop"}, false},
                    ShowRow{"Failed",
                            true,
                            std::make_exception_ptr(DatabaseError("Lost connection", 2013)),
                            RunOutcome::Result::Failed,
                            {"ended"},
                            true},
                    ShowRow{"Cancelled",
                            true,
                            std::make_exception_ptr(CancelledError("The run was stopped")),
                            RunOutcome::Result::Cancelled,
                            {"ended"},
                            true}),
    [](const testing::TestParamInfo<ShowRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vycisti
