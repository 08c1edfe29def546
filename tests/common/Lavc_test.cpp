// FFmpeg's libraries, opened at the first call rather than with the program.

#include "platform/Lavc.h"

#include "../support/PrivateNetns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

bool mapped(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/" + library) != std::string::npos)
            return true;
    return false;
}

// The file that a library of this program was mapped from; empty when none was.
std::string mappedPath(const std::string& library)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t at = line.find('/');
        if (at != std::string::npos && line.find("/" + library, at) != std::string::npos)
            return line.substr(at);
    }
    return {};
}

TEST(Lavc, TheLibrariesOpenAtTheFirstCallWithEveryCallResolved)
{
    EXPECT_FALSE(mapped("libavcodec.so")) << "loaded with the program";
    const zyn::platform::Lavc* const av = zyn::platform::lavc();
    ASSERT_NE(av, nullptr) << zyn::platform::lavcLoadError();
    EXPECT_STREQ(zyn::platform::lavcLoadError(), "");
    for (const char* library : {"libavcodec.so", "libavutil.so", "libswscale.so"})
        EXPECT_TRUE(mapped(library)) << library;
#define ZYN_EXPECT_RESOLVED(library, name) EXPECT_NE(av->name, nullptr) << #name;
    ZYN_LAVC_CALLS(ZYN_EXPECT_RESOLVED)
#undef ZYN_EXPECT_RESOLVED
    // The library opened is the one the headers describe.
    EXPECT_EQ(AV_VERSION_MAJOR(av->avcodec_version()), LIBAVCODEC_VERSION_MAJOR);
    EXPECT_EQ(zyn::platform::lavc(), av); // settled once
}

// A library that cannot be opened leaves no table, and the error names it. The case runs again
// in a user and mount namespace of its own, where libswscale's file is covered by an empty one.
TEST(Lavc, ALibraryThatCannotBeOpenedLeavesNoTableAndIsNamed)
{
    const char* const kCase = "Lavc.ALibraryThatCannotBeOpenedLeavesNoTableAndIsNamed";
    if (std::getenv("ZYN_LAVC_COVERED") != nullptr) {
        EXPECT_EQ(zyn::platform::lavc(), nullptr);
        const std::string error = zyn::platform::lavcLoadError();
        EXPECT_NE(error.find("libswscale"), std::string::npos) << error;
        EXPECT_EQ(zyn::platform::lavc(), nullptr); // settled once
        return;
    }
    if (zyn::test::runChild({"unshare", "-rm", "true"}, true, false) != 0)
        GTEST_SKIP() << "user and mount namespaces are unavailable (unshare -rm failed)";
    ASSERT_NE(zyn::platform::lavc(), nullptr) << zyn::platform::lavcLoadError();
    const std::string library = mappedPath("libswscale.so");
    ASSERT_FALSE(library.empty());
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    char empty[] = "/tmp/zyn-lavc-XXXXXX";
    const int fd = mkstemp(empty);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("ZYN_LAVC_COVERED", "1", 1);
    // Exit status 77: the cover could not be mounted.
    const int rc = zyn::test::runChild({"unshare", "-rm", "sh", "-c",
                                        "mount --bind \"$0\" \"$1\" || exit 77; exec \"$2\" \"$3\"", empty,
                                        library, self, std::string("--gtest_filter=") + kCase},
                                       false, false);
    unsetenv("ZYN_LAVC_COVERED");
    unlink(empty);
    if (rc == 77)
        GTEST_SKIP() << "cannot cover " << library << " in a mount namespace";
    EXPECT_EQ(rc, 0) << "the case failed with libswscale covered";
}

} // namespace
