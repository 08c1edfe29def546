#pragma once

// Runs a test inside a private user+network namespace so that nothing it sends (multicast
// included) can leave the machine, and so that ports on 127.0.0.x never clash with other tests.
//
//   TEST(Suite, Name) {
//       ZYN_RUN_IN_PRIVATE_NETNS();
//       ... body, runs only inside the namespace ...
//   }
//
// Outside the namespace the macro re-runs this one test as `unshare -rn <self>` and reports its
// result; inside it brings `lo` up and lets the body run. When namespaces are unavailable the
// test is skipped with the reason. CTest starts the program of a test file that uses the macro
// inside a namespace already (support/in-private-netns), so there the body runs at once.

#include "Netns.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zyn::test {

enum class NetnsRole { Inside, RanOutside, Unavailable };

// Runs `args` (searched on PATH) and waits for it: its exit status, 128 + the signal that ended it,
// 127 when it could not be started, -1 when it could not be forked. `quiet` sends its output to
// /dev/null; `markInside` tells it that it runs in a private network namespace.
inline int runChild(const std::vector<std::string>& args, bool quiet, bool markInside = true)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (quiet) {
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
        }
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (markInside)
            setenv("ZYN_IN_PRIVATE_NETNS", "1", 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline NetnsRole enterPrivateNetns(std::string* reason)
{
    if (insidePrivateNetns()) {
        if (!bringLoopbackUp()) {
            *reason = "cannot bring lo up in the namespace";
            return NetnsRole::Unavailable;
        }
        return NetnsRole::Inside;
    }
    static int available = -1;
    if (available < 0)
        available = runChild({"unshare", "-rn", "true"}, true) == 0 ? 1 : 0;
    if (!available) {
        *reason = "user and network namespaces are unavailable (unshare -rn failed)";
        return NetnsRole::Unavailable;
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        *reason = "cannot find the test executable";
        return NetnsRole::Unavailable;
    }
    const int rc = runChild({"unshare", "-rn", std::string(self, static_cast<size_t>(n)), filter}, false);
    EXPECT_EQ(rc, 0) << "the test failed inside its private network namespace";
    return NetnsRole::RanOutside;
}

} // namespace zyn::test

#define ZYN_RUN_IN_PRIVATE_NETNS()                                                                           \
    do {                                                                                                     \
        std::string zynNetnsReason_;                                                                         \
        switch (::zyn::test::enterPrivateNetns(&zynNetnsReason_)) {                                          \
        case ::zyn::test::NetnsRole::Inside: break;                                                          \
        case ::zyn::test::NetnsRole::RanOutside: return;                                                     \
        case ::zyn::test::NetnsRole::Unavailable: GTEST_SKIP() << zynNetnsReason_;                           \
        }                                                                                                    \
    } while (0)
