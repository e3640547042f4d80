#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

#include "cleanup/windowitems.h"

namespace vycisti {

// How a cleanup run of the window ended.
struct RunOutcome {
    enum class Result { Done, Failed, Cancelled };

    Result result = Result::Done;
    // The error of a run that failed or was cancelled; it goes on to the error display.
    std::exception_ptr error;
    // The run was the quiet batch run the program was started for.
    bool quiet = false;
    // The rows each statement deleted, for the statements that completed, in the run's order.
    std::optional<std::uint64_t> kuchyne;
    std::optional<std::uint64_t> kuchynenap;
    std::optional<std::uint64_t> uctenkynakl;
};

// What a window face gives the run driver: its loop and its window.  The widgets themselves
// the face shows through WindowItems.
class FormFace {
public:
    virtual ~FormFace() = default;

    // Called on the run's thread: carries out the work on the window's thread and waits for it.
    // The work raises nothing.
    virtual void runOnWindowThread(const std::function<void()>& work) = 0;
    // Serves the window's loop until done is set; wakeLoop() is called right after it is.
    virtual void serveLoopUntil(const std::atomic<bool>& done) = 0;
    // Called on the run's thread: the loop is to look at done again.
    virtual void wakeLoop() = 0;
    // The loop ends at its next turn; the window gets no close request.
    virtual void endLoop() = 0;
    // Before the window is shown (the batch run) there is no window to serve.
    virtual bool windowShown() const = 0;
    // Carries out a close that was asked for while a run was in progress.
    virtual void closeWindow() = 0;
    // Every run of the window ends here, once, with its outcome, before its error travels on.
    virtual void runEnded(const RunOutcome& /*outcome*/) {}
};

// What the window does with a cleanup run, the same under both faces: the button's guard, the
// run on a thread of its own while the window's thread serves the window and carries out every
// call the run makes on the window's items, the quiet batch run when the window is first shown,
// and the close asked for during a run, carried out after it.
class FormRun {
public:
    // The cleanup run against the window's items it is given.
    using Cleanup = std::function<void(WindowItems&)>;

    // window: the face's own items, to be touched on the window's thread only.
    FormRun(FormFace& face, WindowItems& window, Cleanup cleanup);

    // Button1Click: one cleanup run.  Returns when it has ended; raises the error of a failing
    // step.  A click while a run is in progress starts nothing.
    void click();
    // FormShow: in batch mode one quiet run (Button1's Tag 1, back to 0 on every way out), then
    // the loop is asked to end.  A failing run raises its error, and the program stays open.
    void show(bool batch);

    // The window is asked to close: false while a run is in progress, and the close is carried
    // out when it has ended.
    bool mayClose();
    // After a click's run: the close asked for during it, if any, is carried out now.
    void closeIfAskedDuringRun();

    // Button1's Tag, the quiet flag: the face's WindowItems::button1Tag() answers with it.
    int button1Tag() const { return m_button1Tag; }
    void setButton1Tag(int tag) { m_button1Tag = tag; }
    bool running() const { return m_running; }
    // The batch run was started and did not come through.
    bool batchRunFailed() const { return m_batchRunFailed; }
    // The batch run came through: the program is ending.
    bool batchCameThrough() const { return m_batchCameThrough; }

private:
    void runOnThisThread(WindowItems& items);

    FormFace& m_face;
    WindowItems& m_window;
    Cleanup m_cleanup;
    int m_button1Tag = 0;
    bool m_running = false;
    bool m_closeAskedDuringRun = false;
    bool m_batchRunFailed = false;
    bool m_batchCameThrough = false;
};

} // namespace vycisti
