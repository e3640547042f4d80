/*
 * Runs a piece of work in a forked child, if asked under another user, and brings its outcome back
 * as text through a pipe. All four public runners go through runInChild, which waits with a time
 * limit, kills a child that overstays and only then reads the pipe. Variables the work changes
 * stay in the child, so the text is all the caller learns.
 */
#include "tests/settings/testfiles.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace vycisti::test {

std::optional<OtherUser> unprivilegedUser() {
    if (::geteuid() != 0)
        return OtherUser{::geteuid(), ::getegid(), false};
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        return std::nullopt;
    return OtherUser{nobody->pw_uid, nobody->pw_gid, true};
}

namespace {

std::string runInChild(const std::optional<OtherUser>& user, int seconds,
                       const std::function<std::string()>& work) {
    int channel[2];
    if (::pipe(channel) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(channel[0]);
        std::string result = "ok";
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        // An empty group list drops root's supplementary groups too.
        if (user && user->switches &&
            (::setgroups(user->groups.size(), user->groups.data()) != 0 || ::setgid(user->gid) != 0 ||
             ::setuid(user->uid) != 0)) {
            result = "cannot switch user";
        } else {
            try {
                result = work();
            } catch (const std::exception& e) {
                result = e.what();
            }
        }
        // _exit skips exit handlers and stdio buffers copied from the parent, and keeps the child
        // out of the remaining tests.
        [[maybe_unused]] const auto written = ::write(channel[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    int status = 0;
    bool ended = false;
    // Polls every 10 ms, 100 times a second: a limit of 60 gives 6000 polls. The sleeps alone add
    // up to the limit.
    for (int waited = 0; waited < seconds * 100; ++waited) {
        if (::waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        ::usleep(10000);
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ::close(channel[0]);
        return "still running after " + std::to_string(seconds) + " s";
    }
    std::string result;
    char buffer[512];
    ssize_t n;
    // Reading ends at end of file, which comes because the parent closed its own write end and the
    // child's closed when it ended.
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    // A child ended by a signal may have left partial text, so that text is dropped.
    if (!WIFEXITED(status))
        return "child ended abnormally";
    return result;
}

} // namespace

std::string runAs(const OtherUser& user, const std::function<void()>& work) {
    return runInChild(user, 60, [&] {
        work();
        return std::string("ok");
    });
}

std::string reportAs(const OtherUser& user, const std::function<std::string()>& work) {
    return runInChild(user, 60, work);
}

std::string runWithin(int seconds, const std::function<void()>& work) {
    return runInChild(std::nullopt, seconds, [&] {
        work();
        return std::string("ok");
    });
}

std::string reportWithin(int seconds, const std::function<std::string()>& work) {
    return runInChild(std::nullopt, seconds, work);
}

} // namespace vycisti::test
