// FFmpeg's libraries, opened at the first call rather than with the program.

#include "platform/Lavc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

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

} // namespace
