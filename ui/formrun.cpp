#include "ui/formrun.h"

#include <thread>
#include <type_traits>
#include <utility>

#include "db/databaseerror.h"

namespace vycisti {

namespace {

// The window's items as the run sees them from its own thread.  Each call is carried out on
// the window's thread and waited for, so the run's steps keep their order and the widgets are
// only ever touched by the thread that owns them; an error raised there travels back to the
// run.  Without a face the run keeps the window's thread, and the calls go straight through.
class ItemsOnWindowThread : public WindowItems {
public:
    ItemsOnWindowThread(WindowItems& window, FormFace* face) : m_window(window), m_face(face) {}

#define VYCISTI_FORWARD_WINDOW_ITEM(result, name, parameters, arguments, qualifier, kind)                    \
    result name parameters qualifier override {                                                              \
        return call([&]() -> result { return m_window.name arguments; });                                    \
    }
    VYCISTI_WINDOW_ITEMS(VYCISTI_FORWARD_WINDOW_ITEM)
#undef VYCISTI_FORWARD_WINDOW_ITEM

private:
    template <typename Work> std::invoke_result_t<Work> call(Work work) const {
        using Result = std::invoke_result_t<Work>;
        if (!m_face)
            return work();
        std::exception_ptr error;
        if constexpr (std::is_void_v<Result>) {
            m_face->runOnWindowThread([&] {
                try {
                    work();
                } catch (...) {
                    error = std::current_exception();
                }
            });
            if (error)
                std::rethrow_exception(error);
        } else {
            Result result{};
            m_face->runOnWindowThread([&] {
                try {
                    result = work();
                } catch (...) {
                    error = std::current_exception();
                }
            });
            if (error)
                std::rethrow_exception(error);
            return result;
        }
    }

    WindowItems& m_window;
    FormFace* m_face;
};

// The forwarder that also notes what the run has done, for the outcome.
class RunItems final : public ItemsOnWindowThread {
public:
    RunItems(WindowItems& window, FormFace* face, RunOutcome& outcome)
        : ItemsOnWindowThread(window, face), m_outcome(outcome) {}

    void tableCleaned(CleanedTable table, std::uint64_t rowsDeleted, int tries) override {
        switch (table) {
        case CleanedTable::Kuchyne:
            m_outcome.kuchyne = rowsDeleted;
            break;
        case CleanedTable::Kuchynenap:
            m_outcome.kuchynenap = rowsDeleted;
            break;
        case CleanedTable::Uctenkynakl:
            m_outcome.uctenkynakl = rowsDeleted;
            break;
        }
        ItemsOnWindowThread::tableCleaned(table, rowsDeleted, tries);
    }

private:
    RunOutcome& m_outcome;
};

RunOutcome::Result resultOf(const std::exception_ptr& error) {
    if (!error)
        return RunOutcome::Result::Done;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return RunOutcome::Result::Cancelled;
    } catch (...) {
        return RunOutcome::Result::Failed;
    }
}

} // namespace

FormRun::FormRun(FormFace& face, WindowItems& window, Cleanup cleanup)
    : m_face(face), m_window(window), m_cleanup(std::move(cleanup)) {}

void FormRun::click() {
    // The button is disabled once the run's first step is done; until then a click queued
    // behind this one must not start a second run.
    if (m_running)
        return;
    RunOutcome outcome;
    outcome.quiet = m_button1Tag != 0;
    std::exception_ptr error;
    if (!m_face.windowShown()) {
        // No window to serve yet: the run keeps this thread, and nothing queued for the
        // window's first turn happens before it ends.
        RunItems items(m_window, nullptr, outcome);
        try {
            m_cleanup(items);
        } catch (...) {
            error = std::current_exception();
        }
    } else {
        RunItems items(m_window, &m_face, outcome);
        std::atomic<bool> done = false;
        struct Running {
            bool& flag;
            explicit Running(bool& f) : flag(f) { flag = true; }
            ~Running() { flag = false; }
        } running{m_running};
        // The connection and the query are the run's alone until it ends: this thread touches
        // neither meanwhile, so the client library sees one thread at a time.
        std::thread worker([&] {
            try {
                m_cleanup(items);
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
            m_face.wakeLoop();
        });
        m_face.serveLoopUntil(done);
        worker.join();
    }
    outcome.result = resultOf(error);
    outcome.error = error;
    m_face.runEnded(outcome);
    if (error)
        std::rethrow_exception(error);
}

void FormRun::show(bool batch) {
    if (!batch)
        return;
    // The flag goes back to 0 on every way out, so that a run started with the button after
    // a failed batch run ends with the completion box again.
    struct QuietRun {
        int& tag;
        ~QuietRun() { tag = 0; }
    } quiet{m_button1Tag};
    m_button1Tag = 1;
    m_batchRunFailed = true;
    click();
    m_batchRunFailed = false;
    m_batchCameThrough = true;
    m_face.endLoop();
}

bool FormRun::mayClose() {
    // The run still needs the window: it closes once the run has ended.
    if (m_running) {
        m_closeAskedDuringRun = true;
        return false;
    }
    return true;
}

void FormRun::closeIfAskedDuringRun() {
    if (std::exchange(m_closeAskedDuringRun, false))
        m_face.closeWindow();
}

} // namespace vycisti
