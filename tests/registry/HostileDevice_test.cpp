// A broken or hostile device (or anything answering at its address) cannot make a request hold
// memory or the calling thread without bound: each fake device below ends within its limit, with
// the memory of at most two reply caps and a log record that says why. The reply cap is shrunk
// through its setting, the stall limit through DeviceApi.

#include "registry/DeviceApi.h"

#include "common/StringUtil.h"
#include "platform/Logger.h"
#include "registry/HttpCurl.h"

#include "../support/Eventually.h"
#include "../support/PeakMemory.h"
#include "../support/PrivateNetns.h"
#include "FakeDevice.h"
#include "RegistryTestEnv.h"
#include "../support/ScratchLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <unistd.h>

using zyn::test::FakeConnection;
using zyn::test::FakeDevice;
using namespace std::chrono;

namespace {

constexpr int64_t kCap = 8 * 1024 * 1024;
constexpr const char* kMac = "AA:BB:CC:00:00:21";
constexpr const char* kDocument = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<config><deviceInfo>"
                                  "<deviceName>fake</deviceName></deviceInfo></config>";

using zyn::test::msSince;

// ---- fake devices ---------------------------------------------------------------------------------

FakeDevice::Handler answer(const std::string& body)
{
    return [body](FakeConnection& c, const std::string&) {
        return c.send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: "
                      + std::to_string(body.size()) + "\r\n\r\n" + body);
    };
}

// 200 with a chunked body that never ends, sent as fast as it is taken.
bool endlessChunks(FakeConnection& c, const std::string&)
{
    const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    if (c.send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n"))
        while (c.send(chunk)) {}
    return false;
}

// 200 with `bytes` of body, with or without announcing its length.
FakeDevice::Handler hugeReply(int64_t bytes, bool announced)
{
    return [bytes, announced](FakeConnection& c, const std::string&) {
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n";
        head +=
            announced ? "Content-Length: " + std::to_string(bytes) + "\r\n\r\n" : "Connection: close\r\n\r\n";
        const std::string block(0x10000, 'y');
        bool sending = c.send(head);
        for (int64_t sent = 0; sending && sent < bytes; sent += static_cast<int64_t>(block.size()))
            sending = c.send(block);
        return false;
    };
}

// 200 with a chunked body of one byte every 100 ms, for ever.
bool trickle(FakeConnection& c, const std::string&)
{
    if (c.send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n"))
        while (c.send("1\r\nx\r\n") && c.pause(100)) {}
    return false;
}

// The head of a 200 announcing 100000 bytes, 1000 bytes of junk, then silence.
bool partThenSilence(FakeConnection& c, const std::string&)
{
    if (c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'J')))
        c.pause(60000);
    return false;
}

// Every request answered with a new Digest challenge that calls the last nonce stale.
FakeDevice::Handler staleChallenges()
{
    return [n = 0](FakeConnection& c, const std::string&) mutable {
        return c.send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"fake\", qop=\"auth\", "
                      "nonce=\"n"
                      + std::to_string(++n) + "\", stale=true\r\nContent-Length: 0\r\n\r\n");
    };
}

// ---- fixtures -------------------------------------------------------------------------------------

// A small reply cap through its setting (read at the first request of the test's process).
class HostileDevice : public zyn::test::ScratchLog
{
protected:
    void SetUp() override
    {
        zyn::test::setProgramSetting("CONFIG", zyn::kHttpMaxReplyKey, std::to_string(kCap));
        ScratchLog::SetUp();
    }

    static DeviceApi apiTo(const FakeDevice& device, const std::string& address)
    {
        return DeviceApi(kMac, address, "", device.port());
    }
};

void expectMemoryUnderTwoCaps(const zyn::test::PeakMemory& peak)
{
    if (zyn::test::kPeakMemoryIsMeaningful) {
        EXPECT_LT(peak.growth(), 2 * kCap);
    }
}

} // namespace

TEST_F(HostileDevice, EndlessReplyToAnUntimedPostEndsAtTheCap)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    FakeDevice device("127.0.0.21", endlessChunks);
    ASSERT_TRUE(device.ok());
    DeviceApi api = apiTo(device, "127.0.0.21");
    api.setTimeout(0).setStallLimit(30000); // the limit would end it with a time-out instead
    zyn::test::PeakMemory peak;
    CMarkupSTL reply;
    EXPECT_EQ(api.SetNetBasicConfig(std::string("<config/>"), reply), -1);
    expectMemoryUnderTwoCaps(peak);
    EXPECT_TRUE(logged("reply larger than " + std::to_string(kCap) + " bytes, transfer ended")) << logText();
    EXPECT_TRUE(logged("post failed 63, api: SetNetBasicConfig")) << logText();
    EXPECT_TRUE(logged("reason: reply too large")) << logText();
}

TEST_F(HostileDevice, HugeReplyToATimedGetEndsAtTheCap)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    for (const bool announced : {false, true}) {
        SCOPED_TRACE(announced ? "length announced" : "length not announced");
        FakeDevice device("127.0.0.22", hugeReply(200LL * 1000 * 1000, announced));
        ASSERT_TRUE(device.ok());
        DeviceApi api = apiTo(device, "127.0.0.22");
        api.setTimeout(20000);
        zyn::test::PeakMemory peak;
        std::string reply = "kept:";
        EXPECT_EQ(api.get("GetDeviceInfo", reply), -1);
        expectMemoryUnderTwoCaps(peak);
        EXPECT_EQ(reply, "kept:"); // nothing of a failed reply is handed on
        EXPECT_TRUE(logged("get failed 63, api: GetDeviceInfo")) << logText();
        EXPECT_TRUE(logged("reason: reply too large")) << logText();
    }
}

TEST_F(HostileDevice, UnclosedTagsInAnAnswerAreLoggedCut)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    std::string tags;
    while (tags.size() < 256 * 1024)
        tags += "<a";
    FakeDevice device("127.0.0.23", answer(tags));
    ASSERT_TRUE(device.ok());
    DeviceApi api = apiTo(device, "127.0.0.23");
    api.setTimeout(5000);
    zyn::test::PeakMemory peak;
    std::string reply;
    EXPECT_EQ(api.get("GetDeviceInfo", reply), 200);
    EXPECT_EQ(reply, tags);
    CMarkupSTL document;
    EXPECT_EQ(api.GetDeviceInfo(document), 200);
    expectMemoryUnderTwoCaps(peak);
    const std::string text = logText();
    const size_t record = text.find("get succeed, api: GetDeviceInfo, httpStatus: 200");
    ASSERT_NE(record, std::string::npos) << text;
    const size_t lineEnd = text.find('\n', record);
    EXPECT_LT(lineEnd - record, DeviceApi::kLoggedReplyLength + 200); // the reply cut to its first KiB
}

TEST_F(HostileDevice, PartOfAReplyThenSilenceLeavesNothingInTheNextAddresssAnswer)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    FakeDevice silent("127.0.0.24", partThenSilence);
    ASSERT_TRUE(silent.ok());
    FakeDevice good("127.0.0.25", answer(kDocument), silent.port());
    ASSERT_TRUE(good.ok());
    DeviceApi api(kMac, "127.0.0.24", "127.0.0.25", silent.port());
    api.setTimeout(800);
    std::string reply = "kept:";
    EXPECT_EQ(api.get("GetDeviceInfo", reply), 200);
    EXPECT_EQ(reply, std::string("kept:") + kDocument);
    CMarkupSTL document;
    EXPECT_EQ(api.GetDeviceInfo(document), 200);
    EXPECT_TRUE(document.FindElem("config") && document.IntoElem() && document.FindElem("deviceInfo"));
    EXPECT_TRUE(logged("get failed 28, api: GetDeviceInfo, httpStatus: -1, ip: 127.0.0.24")) << logText();
    EXPECT_TRUE(logged("reason: time-out")) << logText();
    EXPECT_TRUE(logged("get succeed, api: GetDeviceInfo, httpStatus: 200, ip: 127.0.0.25")) << logText();
}

TEST_F(HostileDevice, EndlessStaleChallengesEndWithThe401)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    for (const int timeout : {5000, 0}) {
        SCOPED_TRACE("time-out " + std::to_string(timeout));
        FakeDevice device("127.0.0.26", staleChallenges());
        ASSERT_TRUE(device.ok());
        DeviceApi api = apiTo(device, "127.0.0.26");
        api.setUser("admin").setPassword("pw").setTimeout(timeout);
        CMarkupSTL reply;
        EXPECT_EQ(api.GetDeviceInfo(reply), 401);
        EXPECT_EQ(api.SetNetBasicConfig(std::string("<config/>"), reply), 401);
        EXPECT_LE(device.requests(), 2 * (zyn::kHttpMaxAuthRounds + 1));
        EXPECT_TRUE(logged("authentication repeated")) << logText();
    }
}

TEST_F(HostileDevice, TricklingReplyToAnUntimedPostOrUploadEndsAfterTheLimit)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    FakeDevice device("127.0.0.27", trickle);
    ASSERT_TRUE(device.ok());
    char dir[] = "/tmp/zyn-trickle-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/settings.cfg";
    std::ofstream(path) << "cfg";
    const int limitMs = 1500;
    DeviceApi api = apiTo(device, "127.0.0.27");
    api.setTimeout(0).setStallLimit(limitMs);

    auto start = steady_clock::now();
    CMarkupSTL reply;
    EXPECT_EQ(api.SetNetBasicConfig(std::string("<config/>"), reply), -1);
    EXPECT_GE(msSince(start), limitMs);
    EXPECT_LT(msSince(start), 4 * limitMs);
    EXPECT_TRUE(logged("post failed 28, api: SetNetBasicConfig")) << logText();

    start = steady_clock::now();
    std::string text;
    EXPECT_EQ(api.importConfig(zyn::utf8ToWide(path), text), -1);
    EXPECT_GE(msSince(start), limitMs);
    EXPECT_LT(msSince(start), 4 * limitMs);
    EXPECT_TRUE(logged("upload file failed 28, api: ImportSetting")) << logText();
    EXPECT_TRUE(logged("reply not finished within 1500 ms, transfer ended")) << logText();
    EXPECT_TRUE(logged("reason: time-out")) << logText();
    std::remove(path.c_str());
    rmdir(dir);
}

// The reply-phase limit starts when the request body is out: an upload that takes longer than the
// limit while it keeps moving still gets its answer.
TEST_F(HostileDevice, SlowUploadThatKeepsMovingIsNotCut)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    FakeDevice device("127.0.0.30", answer("<config>The import completed</config>"), 0, 64 * 1024, 10);
    ASSERT_TRUE(device.ok());
    char dir[] = "/tmp/zyn-slowup-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/settings.cfg";
    std::ofstream(path, std::ios::binary) << std::string(24 * 1024 * 1024, 'c');
    // The device drains what the sockets hold (a few MB) well within the limit once all is sent.
    const int limitMs = 1500;
    DeviceApi api = apiTo(device, "127.0.0.30");
    api.setStallLimit(limitMs);
    const auto start = steady_clock::now();
    std::string reply;
    EXPECT_EQ(api.importConfig(zyn::utf8ToWide(path), reply), 200) << logText();
    EXPECT_GT(msSince(start), 2 * limitMs); // the upload itself outlasted the limit
    std::remove(path.c_str());
    rmdir(dir);
}

namespace {

struct NoAnswerCase
{
    const char* name;
    const char* address;
    bool listening; // a fake device there that never answers
    const char* reason;
};

class NoAnswer : public zyn::test::ScratchLog, public ::testing::WithParamInterface<NoAnswerCase>
{};

} // namespace

// The failure record says why nothing answered. The address without a route exists only inside the
// test's own network namespace, where nothing but loopback is up.
TEST_P(NoAnswer, TheRecordSaysWhy)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const NoAnswerCase& c = GetParam();
    FakeDevice mute("127.0.0.28", [](FakeConnection& connection, const std::string&) {
        connection.pause(60000);
        return false;
    });
    ASSERT_TRUE(mute.ok());
    DeviceApi api(kMac, c.address, "", c.listening ? mute.port() : mute.port() + 1);
    api.setTimeout(500);
    std::string reply;
    EXPECT_EQ(api.get("GetDeviceInfo", reply), -1);
    EXPECT_TRUE(logged(std::string("get failed 28, api: GetDeviceInfo"))
                || logged("get failed 7, api: GetDeviceInfo"))
        << logText();
    EXPECT_TRUE(logged(std::string(", reason: ") + c.reason)) << logText();
}

INSTANTIATE_TEST_SUITE_P(Addresses, NoAnswer,
                         ::testing::Values(NoAnswerCase{"Refused", "127.0.0.29", false, "refused"},
                                           NoAnswerCase{"Silent", "127.0.0.28", true, "time-out"},
                                           NoAnswerCase{"NoRoute", "192.0.2.1", false, "no route"}),
                         [](const ::testing::TestParamInfo<NoAnswerCase>& info) { return info.param.name; });
