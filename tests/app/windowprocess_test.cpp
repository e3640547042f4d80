// The window's process and the one that watches it start, with real processes: what the caller
// sees of a child that dies before it is up, of one that comes up, of signals and of a kill.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "app/windowprocess.h"

namespace vycisti {
namespace {

using namespace std::chrono_literals;

// As Qt does when its platform cannot start, without leaving a core behind.
[[noreturn]] void abortLikeQt(const char* said) {
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    std::fputs(said, stderr);
    std::abort();
}

[[noreturn]] void waitForEver() {
    while (true)
        ::pause();
}

TEST(WindowProcess, AChildThatDiesBeforeItIsUpGivesQtsFirstLineAndLeavesThisProcessToGoOn) {
    WindowProcess window;
    std::string reason;
    ASSERT_TRUE(window.start(reason)) << reason;
    if (window.child())
        abortLikeQt("qt.qpa.plugin: Could not find the Qt platform plugin \"nosuch\" in \"\"\n"
                    "This application failed to start because no Qt platform plugin could be initialized.\n");
    EXPECT_EQ(window.watch(reason), std::nullopt);
    EXPECT_EQ(reason, "qt.qpa.plugin: Could not find the Qt platform plugin \"nosuch\" in \"\"");
}

TEST(WindowProcess, AChildThatIsNotUpWithinTheBoundIsKilled) {
    WindowProcess window;
    std::string reason;
    ASSERT_TRUE(window.start(reason)) << reason;
    if (window.child())
        waitForEver();
    EXPECT_EQ(window.watch(reason, 1s), std::nullopt);
    EXPECT_EQ(reason, "the display platform did not start within 1 second");
}

// What the child says while it starts is the program's own output once it is up; its exit
// status is the program's.
TEST(WindowProcess, AChildThatIsUpEndsTheProgramWithItsStatusAndKeepsWhatItSaid) {
    testing::internal::CaptureStderr();
    WindowProcess window;
    std::string reason;
    ASSERT_TRUE(window.start(reason)) << reason;
    if (window.child()) {
        std::fputs("qt.qpa.xcb: a warning while starting\n", stderr);
        window.up();
        std::fputs("said later\n", stderr);
        std::fflush(stderr);
        ::_exit(3);
    }
    const auto status = window.watch(reason);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 3);
    EXPECT_NE(said.find("qt.qpa.xcb: a warning while starting\n"), std::string::npos) << said;
    EXPECT_NE(said.find("said later\n"), std::string::npos) << said;
}

// A signal sent to the program reaches the window; the program ends as the window ends: of
// the signal where the window does not handle it, with the window's status where it does.
TEST(WindowProcessDeathTest, ASignalToTheProgramReachesTheWindowAndItsEndIsTheProgramsEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_EXIT(
            {
                WindowProcess window;
                std::string reason;
                if (!window.start(reason))
                    std::exit(100);
                if (window.child()) {
                    window.up();
                    ::kill(::getppid(), signal);
                    waitForEver();
                }
                window.watch(reason);
                std::exit(101);
            },
            testing::KilledBySignal(signal), "")
            << sigabbrev_np(signal);
    }
    EXPECT_EXIT(
        {
            WindowProcess window;
            std::string reason;
            if (!window.start(reason))
                std::exit(100);
            if (window.child()) {
                ::signal(SIGTERM, [](int) { ::_exit(2); });
                window.up();
                ::kill(::getppid(), SIGTERM);
                waitForEver();
            }
            std::exit(*window.watch(reason));
        },
        testing::ExitedWithCode(2), "");
}

int requests[2] = {-1, -1};

// Before the window is up, a signal has the effect the program gave it here as well: a handler
// runs (it cancels an unattended run, which goes on without a window), and without one the
// program ends of it rather than go on.
TEST(WindowProcessDeathTest, ASignalBeforeTheWindowIsUpHasItsEffectInTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (::pipe(requests) != 0)
                std::exit(100);
            ::signal(SIGTERM, [](int) { [[maybe_unused]] auto ignored = ::write(requests[1], "x", 1); });
            WindowProcess window;
            std::string reason;
            if (!window.start(reason))
                std::exit(100);
            if (window.child()) {
                // Only the handler of the program's process is to write.
                ::signal(SIGTERM, SIG_IGN);
                ::kill(::getppid(), SIGTERM);
                std::this_thread::sleep_for(200ms);
                abortLikeQt("the platform failed\n");
            }
            const bool goesOn = !window.watch(reason) && reason == "the platform failed";
            char byte = 0;
            const bool handled = ::read(requests[0], &byte, 1) == 1;
            std::exit(goesOn && handled ? 7 : 8);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
            WindowProcess window;
            std::string reason;
            if (!window.start(reason))
                std::exit(100);
            if (window.child()) {
                ::kill(::getppid(), SIGTERM);
                waitForEver();
            }
            window.watch(reason);
            std::exit(101);
        },
        testing::KilledBySignal(SIGTERM), "");
}

bool gone(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return true;
    // A zombie whose new parent has not reaped it yet.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    stat >> pidText >> name >> state;
    return state == "Z" || state == "X";
}

// SIGKILL cannot be passed on: the window goes with the process a scheduler or shell knows.
TEST(WindowProcess, AKilledProgramTakesTheWindowWithIt) {
    int pids[2];
    ASSERT_EQ(::pipe(pids), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        WindowProcess window;
        std::string reason;
        if (!window.start(reason))
            ::_exit(100);
        if (window.child()) {
            window.up();
            const pid_t self = ::getpid();
            [[maybe_unused]] auto ignored = ::write(pids[1], &self, sizeof self);
            waitForEver();
        }
        window.watch(reason);
        ::_exit(101);
    }
    ::close(pids[1]);
    pid_t window = 0;
    ASSERT_EQ(::read(pids[0], &window, sizeof window), static_cast<ssize_t>(sizeof window));
    ::close(pids[0]);
    ASSERT_FALSE(gone(window));
    ::kill(program, SIGKILL);
    int status = 0;
    ::waitpid(program, &status, 0);
    bool ended = false;
    for (int i = 0; i < 250 && !ended; ++i) {
        ended = gone(window);
        if (!ended)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(ended) << "the window's process " << window << " outlived the program";
}

} // namespace
} // namespace vycisti
