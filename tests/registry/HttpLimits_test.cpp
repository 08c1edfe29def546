// The reply cap's setting and the words the log gives for a failed request.

#include "registry/HttpClient.h"

#include "common/IniFile.h"
#include "platform/IniProfile.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <unistd.h>

// Each row overwrites one temporary profile and reads it back through IniFile, so the absent key,
// values below the floor and values above it all take the same path. An empty profile gives the
// default, while 0 and -5 are raised to the minimum; neither means "no limit".
TEST(HttpLimits, ReplyCapSettingHasAFloorOfOneMebibyte)
{
    char dir[] = "/tmp/zyn-cap-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/p.ini";
    const struct
    {
        const char* content;
        // Has to be 64 bits wide: 4294967296 is 2^32, which cut to 32 bits would become 0.
        int64_t expect;
    } cases[] = {
        {"", zyn::kHttpMaxReplyDefaultBytes},
        {"[CONFIG]\nHttpMaxReplyBytes=0\n", zyn::kHttpMaxReplyMinimumBytes},
        {"[CONFIG]\nHttpMaxReplyBytes=-5\n", zyn::kHttpMaxReplyMinimumBytes},
        {"[CONFIG]\nHttpMaxReplyBytes=8388608\n", 8388608},
        {"[CONFIG]\nHttpMaxReplyBytes=4294967296\n", 4294967296LL}, // above 32 bits
    };
    for (const auto& c : cases) {
        std::ofstream(path) << c.content;
        zyn::platform::clearProfileCache(); // written behind the store's back
        IniFile ini(path);
        EXPECT_EQ(zyn::httpMaxReplySetting(ini), c.expect) << c.content;
    }
    // The file goes first, because rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir);
    // Checks only the lower bound, since this client is built without the test's profile.
    EXPECT_GE(zyn::HttpClient().maxReplyBytes(), zyn::kHttpMaxReplyMinimumBytes);
}

TEST(HttpLimits, FailureReasons)
{
    // For CURLE_COULDNT_CONNECT the errno picks the words, and 0 falls back to "no connection".
    const struct
    {
        int code;
        int osError;
        const char* reason;
    } cases[] = {
        {CURLE_OPERATION_TIMEDOUT, 0, "time-out"},
        {CURLE_COULDNT_CONNECT, ECONNREFUSED, "refused"},
        {CURLE_COULDNT_CONNECT, EHOSTUNREACH, "no route"},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, "no route"},
        {CURLE_COULDNT_CONNECT, ETIMEDOUT, "time-out"},
        {CURLE_COULDNT_CONNECT, 0, "no connection"},
        {CURLE_FILESIZE_EXCEEDED, 0, "reply too large"},
        {CURLE_OUT_OF_MEMORY, 0, "out of memory"},
        {-1, 0, "no file to upload"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zyn::httpFailureReason(c.code, c.osError), c.reason) << c.code << "/" << c.osError;
    // Only checked for being non-empty, as libcurl's wording may differ between its versions.
    EXPECT_FALSE(zyn::httpFailureReason(CURLE_SSL_CONNECT_ERROR, 0).empty()); // libcurl's own words
}
