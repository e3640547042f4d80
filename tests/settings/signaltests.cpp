/*
 * Checks that SignalDeferral holds signals back while it lives and lets them act when the
 * outermost one ends, and that saves stopped by SIGTERM leave the file whole. The first three
 * tests run in a child process, set a disposition, send the process a signal inside a deferral and
 * check when it acts. The last one forks a writer that saves without end, kills it after a short
 * random delay and compares the file with the few contents it may have.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "settings/formstorage.h"
#include "settings/signaldeferral.h"
#include "tests/settings/testfiles.h"

namespace fs = std::filesystem;

namespace vycisti {
namespace {

using test::PrintTo;

// Throws instead of using EXPECT_TRUE, because a failure recorded by the test library in a child
// process would not reach the parent.
void check(bool ok, const std::string& what) {
    if (!ok)
        throw std::runtime_error(what);
}

volatile sig_atomic_t handled = 0;
extern "C" void countSignal(int) {
    handled = handled + 1;
}

void handleWith(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void (*handlerOf(int signal))(int) {
    // A null new action only asks: the disposition is read and left as it is.
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

// Each in a child process of its own, so that the test program's dispositions stay as they are.
TEST(SignalDeferral, HandlerOfTheProgramRunsOnceWhenTheLastDeferralEnds) {
    EXPECT_EQ(test::runWithin(20,
                              [] {
                                  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
                                      handled = 0;
                                      handleWith(signal, countSignal);
                                      {
                                          const SignalDeferral outer;
                                          {
                                              // The signal is sent twice while both deferrals
                                              // live. The end of the inner one must not let it
                                              // through, and at the end of the outer one the two
                                              // arrivals count as one.
                                              const SignalDeferral inner;
                                              ::kill(::getpid(), signal);
                                              ::kill(::getpid(), signal);
                                          }
                                          check(handled == 0, "handled inside the deferral");
                                      }
                                      check(handled == 1, "handled " + std::to_string(handled) + " times");
                                      check(handlerOf(signal) == countSignal, "handler not restored");
                                  }
                              }),
              "ok");
}

TEST(SignalDeferral, IgnoredSignalStaysIgnored) {
    EXPECT_EQ(test::runWithin(20,
                              [] {
                                  handleWith(SIGHUP, SIG_IGN);
                                  {
                                      const SignalDeferral deferral;
                                      // The disposition must not change even while the deferral
                                      // lives; putting it back afterwards would not be enough.
                                      check(handlerOf(SIGHUP) == SIG_IGN, "no longer ignored");
                                      ::kill(::getpid(), SIGHUP);
                                  }
                                  check(handlerOf(SIGHUP) == SIG_IGN, "no longer ignored");
                              }),
              "ok");
}

TEST(SignalDeferral, DefaultActionEndsTheProgramAfterwards) {
    test::TempFolder folder;
    const auto marker = folder / "done";
    EXPECT_EQ(test::runWithin(20,
                              [&] {
                                  handleWith(SIGTERM, SIG_DFL);
                                  {
                                      const SignalDeferral deferral;
                                      ::kill(::getpid(), SIGTERM);
                                      test::writeBytes(marker, "the work went on");
                                  }
                                  // Reached only if the process outlives the deferral, so this
                                  // file must not exist; the marker shows that the work inside
                                  // went on after the signal.
                                  test::writeBytes(folder / "after", "the signal was lost");
                              }),
              "child ended abnormally");
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(folder / "after"));
}

struct KillCase {
    const char* name;
    bool folderTakesNoFiles; // the file is rewritten where it is
};

class TerminatedSave : public testing::TestWithParam<KillCase> {};

// SIGTERM at random moments of saves: the program ends only after the save, so no temporary
// file stays behind (it would hold the password) and the file is always whole.
TEST_P(TerminatedSave, LeavesNoTemporaryFileAndNoTornFile) {
    const std::optional<test::OtherUser> user = test::unprivilegedUser();
    if (GetParam().folderTakesNoFiles && (!user || !user->switches))
        GTEST_SKIP() << "a folder that takes no files but a writable file in it needs root to set up";
    test::TempFolder folder;
    const auto file = folder / "vycisti.INI";
    const std::string original = test::fixture("handwritten.ini");
    // Ten keys, with 400 letters each for 'a' and 440 for 'b', so that the two saved files differ
    // in length as well as content.
    const auto values = [](char fill) {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (int i = 0; i < 10; ++i)
            pairs.emplace_back("Key" + std::to_string(i), std::string(400 + 40 * (fill - 'a'), fill));
        return pairs;
    };
    // The contents the file may have after a kill: the original, and the result of either save
    // over it. The writer later saves over its own results, and this must give the same bytes.
    std::vector<std::string> wholeStates = {original};
    for (char fill : {'a', 'b'}) {
        test::writeBytes(file, original);
        FormStorage(file).WriteValues(values(fill));
        wholeStates.push_back(test::readBytes(file));
    }
    test::writeBytes(file, original);
    if (GetParam().folderTakesNoFiles) {
        // The user now owns the file but not the folder, whose mode 0755 lets only its owner
        // create files: the writer can rewrite the file but put no temporary one beside it.
        ASSERT_EQ(::chown(file.c_str(), user->uid, user->gid), 0);
        ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    }

    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> delayMicroseconds(0, 4000);
    int endedBySignal = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ::signal(SIGTERM, SIG_DFL);
            // The group goes first: once the user is changed, the process may no longer change its
            // group.
            if (GetParam().folderTakesNoFiles && (::setgid(user->gid) != 0 || ::setuid(user->uid) != 0))
                ::_exit(3);
            try {
                // Without end, so only an exception leads on to _exit, which ends the child
                // without running the destructors of objects copied from the parent, such as
                // folder.
                for (int pass = 0;; ++pass)
                    FormStorage(file).WriteValues(values(pass % 2 ? 'a' : 'b'));
            } catch (...) {
            }
            ::_exit(1);
        }
        ::usleep(static_cast<useconds_t>(delayMicroseconds(random)));
        ::kill(writer, SIGTERM);
        int status = 0;
        ::waitpid(writer, &status, 0);
        ASSERT_FALSE(WIFEXITED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);
        endedBySignal += WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
        EXPECT_EQ(test::folderListing(folder.path()), "vycisti.INI\n") << "round " << round;
        const std::string now = test::readBytes(file);
        ASSERT_NE(std::find(wholeStates.begin(), wholeStates.end(), now), wholeStates.end())
            << "round " << round << " left:\n"
            << now;
    }
    // Every round must end by SIGTERM itself; death by another signal would pass the WIFEXITED
    // check but not this one.
    EXPECT_EQ(endedBySignal, 40);
}

INSTANTIATE_TEST_SUITE_P(Saves, TerminatedSave,
                         testing::Values(KillCase{"Replaced", false}, KillCase{"RewrittenInPlace", true}),
                         [](const testing::TestParamInfo<KillCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace vycisti
