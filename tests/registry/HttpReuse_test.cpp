// Device requests reuse what they may: the connection and the Digest state of one device, never
// across devices or credentials; failures drop the kept handle, idle handles close.

#include "registry/DeviceApi.h"
#include "registry/HttpCurl.h"
#include "registry/HttpHandleCache.h"

#include "platform/CMarkupSTL.h"

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/PrivateNetns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using zyn::test::kFleetPassword;

namespace {

// Builds a new DeviceApi for each call, so no state in that object can carry over to the next one;
// the reuse these tests measure comes from the handles kept in the process-wide HttpHandleCache.
// The result is the HTTP status, such as 200 or 401, or -1 when the request ends without a reply,
// as on a refusal or a time-out.
int getDeviceInfo(const devsim::DeviceState& d, const std::string& password = kFleetPassword,
                  int timeoutMs = 3000, bool https = false)
{
    DeviceApi api(d.mac, d.loopback, "", https ? d.httpsPort : d.httpPort);
    api.setUser(d.user).setPassword(password).setTimeout(timeoutMs).setHttps(https);
    CMarkupSTL reply;
    return api.GetDeviceInfo(reply);
}

// Journalled GetDeviceInfo requests of a device, and how many of them carried no credentials.
struct Requests
{
    // Counts exchanges as the device saw them, not calls: a call that is challenged first and then
    // answered adds two.
    int total = 0;
    int withoutCredentials = 0;
};

Requests requestsOf(const devsim::Fleet& fleet, int device)
{
    Requests r;
    for (const auto& e : fleet.journal()) {
        if (e.device != device || e.path != "GetDeviceInfo")
            continue;
        ++r.total;
        bool credentials = false;
        for (const auto& [name, value] : e.headers)
            credentials = credentials || name == "Authorization";
        r.withoutCredentials += credentials ? 0 : 1;
    }
    return r;
}

size_t idleHandles()
{
    // The cache is a single instance, so this figure covers the handles of all devices together.
    return zyn::HttpHandleCache::instance().idleCount();
}

} // namespace

TEST(HttpReuse, ManyRequestsToOneDeviceOpenOneConnectionAndSkipTheChallenge)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet({.count = 1});
    const auto d = fleet->device(0);
    constexpr int kCalls = 20;
    for (int i = 0; i < kCalls; ++i)
        ASSERT_EQ(getDeviceInfo(d), 200) << i;
    EXPECT_EQ(fleet->httpConnectionsAccepted(0), 1u);
    const Requests r = requestsOf(*fleet, 0);
    EXPECT_EQ(r.withoutCredentials, 1) << "only the first request takes the 401";
    // 20 answered requests plus the one that was challenged make 21.
    EXPECT_EQ(r.total, kCalls + 1);
    EXPECT_EQ(idleHandles(), 1u);
    zyn::HttpCurl::closeIdleConnections();
    EXPECT_EQ(idleHandles(), 0u);
}

TEST(HttpReuse, HttpsRequestsReuseTheirConnectionToo)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet({.count = 1, .https = true});
    const auto d = fleet->device(0);
    // The TLS connection of the very first exchange is not the one kept (libcurl opens a second
    // one for the next request); from then on the kept connection serves every request.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(getDeviceInfo(d, kFleetPassword, 3000, true), 200) << i;
    // Taken as the baseline after two calls, because the count may still grow up to there; the
    // five calls below must leave it unchanged.
    const uint64_t connections = fleet->httpConnectionsAccepted(0);
    EXPECT_LE(connections, 2u);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(getDeviceInfo(d, kFleetPassword, 3000, true), 200) << i;
    EXPECT_EQ(fleet->httpConnectionsAccepted(0), connections) << "later requests open no connection";
    // One challenge for all seven calls: the Digest state outlives the change of connection after
    // the first exchange.
    EXPECT_EQ(requestsOf(*fleet, 0).withoutCredentials, 1);
}

TEST(HttpReuse, DevicesAndCredentialsNeverShareAHandle)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet({.count = 2});
    const auto a = fleet->device(0);
    const auto b = fleet->device(1);
    // Alternating the devices matters: if both shared one handle, each switch would need a new
    // connection, and the counts below would exceed 1.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(getDeviceInfo(a), 200);
        ASSERT_EQ(getDeviceInfo(b), 200);
    }
    EXPECT_EQ(fleet->httpConnectionsAccepted(0), 1u);
    EXPECT_EQ(fleet->httpConnectionsAccepted(1), 1u);
    EXPECT_EQ(idleHandles(), 2u);
    // Other credentials for device a: a handle of their own, refused, and not kept.
    EXPECT_EQ(getDeviceInfo(a, "not-the-password"), 401);
    // The wrong password could not use the idle handle of device a, so it opened a second
    // connection. The idle count stays at 2, one handle each for a and b with the right password.
    EXPECT_EQ(fleet->httpConnectionsAccepted(0), 2u);
    EXPECT_EQ(idleHandles(), 2u);
    ASSERT_EQ(getDeviceInfo(a), 200);
    EXPECT_EQ(fleet->httpConnectionsAccepted(0), 2u) << "the right credentials' handle is still kept";
}

TEST(HttpReuse, ParallelRequestsToOneDeviceTakeSeparateHandles)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet({.count = 1});
    // The delay makes the two requests overlap, so neither can pick up a handle the other has
    // already given back.
    fleet->setSlow(0, 200);
    const auto d = fleet->device(0);
    int first = 0;
    int second = 0;
    std::thread t([&] { first = getDeviceInfo(d); });
    second = getDeviceInfo(d);
    // Joining first makes it safe to read the value the thread wrote to first.
    t.join();
    EXPECT_EQ(first, 200);
    EXPECT_EQ(second, 200);
    EXPECT_EQ(fleet->httpConnectionsAccepted(0), 2u);
}

TEST(HttpReuse, ADeviceThatClosesTheConnectionIsReachedAgain)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet({.count = 1});
    const auto d = fleet->device(0);
    ASSERT_EQ(getDeviceInfo(d), 200);
    fleet->closeHttpConnections(0);
    // Gives the close time to reach the client, so the next call meets a kept handle whose
    // connection is already gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(getDeviceInfo(d), 200);
    // The original connection and its replacement; the caller gets 200 without retrying.
    EXPECT_EQ(fleet->httpConnectionsAccepted(0), 2u);
}

TEST(HttpReuse, ARebootFailsTheRequestsMeanwhileThenTheDeviceAnswersAgain)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet({.count = 1});
    const auto d = fleet->device(0);
    // Leaves a kept handle behind, so the check for 0 idle handles after the failure proves that
    // it was dropped.
    ASSERT_EQ(getDeviceInfo(d), 200);
    fleet->reboot(0, 2);
    // Refused while the device is away.
    EXPECT_TRUE(zyn::test::eventually([&] { return getDeviceInfo(d, kFleetPassword, 500) == -1; },
                                      std::chrono::seconds(2)));
    EXPECT_EQ(idleHandles(), 0u) << "a failed request drops its handle";
    // The device listens again a moment after its reboot ends.
    EXPECT_TRUE(zyn::test::eventually([&] { return getDeviceInfo(d, kFleetPassword, 500) == 200; },
                                      std::chrono::seconds(10)));
}

TEST(HttpReuse, APasswordChangedOnTheDeviceGives401ThenTheNewPasswordWorks)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet({.count = 1});
    const auto d = fleet->device(0);
    ASSERT_EQ(getDeviceInfo(d), 200);
    fleet->modify(0, [](devsim::DeviceState& s) { s.password = "Changed-pw-2"; });
    // The kept handle still answers with the old password's credentials, which the device now
    // refuses.
    EXPECT_EQ(getDeviceInfo(d), 401);
    EXPECT_EQ(idleHandles(), 0u) << "a refused handle is not kept";
    EXPECT_EQ(getDeviceInfo(d, "Changed-pw-2"), 200);
}

TEST(HttpReuse, AHangingDeviceTimesOutAsBeforeAndDropsTheHandle)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet({.count = 1});
    const auto d = fleet->device(0);
    ASSERT_EQ(getDeviceInfo(d), 200);
    fleet->setHang(0, true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(getDeviceInfo(d, kFleetPassword, 400), -1);
    // The lower bound shows that the call waited for its time-out and did not fail at once on the
    // kept connection. 350 leaves 50 ms of slack below the 400 ms requested.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
    EXPECT_EQ(idleHandles(), 0u);
    fleet->setHang(0, false);
    EXPECT_EQ(getDeviceInfo(d), 200);
}

// The device refuses a nonce past its lifetime with a challenge marked stale: the kept handle
// renews the nonce on the same connection and the request succeeds.
TEST(HttpReuse, AnExpiredNonceIsRenewedOnTheKeptConnection)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions options = zyn::test::fleetOptions({.count = 1});
    options.nonceLifetimeSeconds = 1;
    std::string error;
    auto fleet = zyn::test::startFleet(options, &error);
    ASSERT_TRUE(fleet) << error;
    const auto d = fleet->device(0);
    ASSERT_EQ(getDeviceInfo(d), 200);
    // Well past the nonce's lifetime of one second, yet the handle must still be in the cache
    // afterwards, or the connection count below would be 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    // Drops the entries of the first call, whose own challenge would otherwise be counted in the
    // total.
    fleet->clearJournal();
    EXPECT_EQ(getDeviceInfo(d), 200);
    EXPECT_EQ(fleet->httpConnectionsAccepted(0), 1u);
    EXPECT_EQ(requestsOf(*fleet, 0).total, 2) << "the stale refusal, then the renewed answer";
}

TEST(HttpReuse, AnIdleHandleClosesByItself)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = zyn::test::startFleet({.count = 1});
    ASSERT_EQ(getDeviceInfo(fleet->device(0)), 200);
    EXPECT_EQ(idleHandles(), 1u);
    // Polls without sending a request, so the handle has to close without a later call to trigger
    // it. The 3000 ms on top of kIdleMs allow for a late close.
    EXPECT_TRUE(zyn::test::eventually([] { return idleHandles() == 0; },
                                      std::chrono::milliseconds(zyn::HttpHandleCache::kIdleMs + 3000)));
}
