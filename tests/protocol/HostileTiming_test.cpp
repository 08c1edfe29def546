// Every wait of the private protocol ends by its deadline, whatever a hostile device trickles or
// floods: the hello of a connect, the login reply, ReadReply and the tunnelled HTTP request, each
// against a simulated device that trickles one byte at a time or floods keep-alives, fragments of
// no packet or packets nobody asked for. An honest but slow device still gets through, a Release
// from another thread cuts a login short, and a link dropped during a login whose callback
// releases the object ends without a deadlock.

#include "CommandFixture.h"

#include <atomic>
#include <cstdio>

namespace zyn::test {
namespace {

using namespace std::chrono_literals;
using devsim::DataFlood;

const std::string kRequest = "GET /System/deviceInfo HTTP/1.1\r\nHost: device\r\n\r\n";
constexpr uint32_t kHelloTimeoutMs = 1500;
constexpr uint32_t kReadReplyMs = 2000;
constexpr uint32_t kHttpTotalMs = 10000;
constexpr uint32_t kHttpPacketMs = 5000; // for each packet to begin
constexpr uint32_t k40E = 0x40E;
constexpr uint32_t k40EReply = 0x0100040E;
constexpr long long kMarginMs = 1500; // generous: the machine is shared

enum class Op { Hello, Login, ReadReply, Http };

struct HostileRow
{
    const char* name;
    Op op;
    DataFlood flood;
    uint32_t trickleMs; // 0: no trickle
    int result;
    long long deadlineMs; // the operation's own; a hostile row must reach it, an honest one not
    bool honest = false;
};
void PrintTo(const HostileRow& row, std::ostream* os)
{
    *os << row.name;
}

const HostileRow kHostileRows[] = {
    {"hello trickled", Op::Hello, DataFlood::None, 200, kNetNotConnected, kHelloTimeoutMs},
    {"hello slow but in time", Op::Hello, DataFlood::None, 8, kNetOk, kHelloTimeoutMs, true},
    {"login reply trickled", Op::Login, DataFlood::None, 150, kNetNoReply, CNetDVSDevice::kLoginReplyMs},
    {"login among keep-alives", Op::Login, DataFlood::KeepAlives, 0, kNetNoReply,
     CNetDVSDevice::kLoginReplyMs},
    {"login among orphan fragments", Op::Login, DataFlood::OrphanFragments, 0, kNetNoReply,
     CNetDVSDevice::kLoginReplyMs},
    // The first packet after the login record is its reply: an unknown one ends the login at once.
    {"login among unwanted packets", Op::Login, DataFlood::UnwantedPackets, 0, kNetOk, 0},
    {"login reply slow but in time", Op::Login, DataFlood::None, 12, kNetOk, CNetDVSDevice::kLoginReplyMs,
     true},
    {"read reply trickled", Op::ReadReply, DataFlood::None, 150, kNetNoReply, kReadReplyMs},
    {"read reply among keep-alives", Op::ReadReply, DataFlood::KeepAlives, 0, kNetNoReply, kReadReplyMs},
    {"read reply among orphan fragments", Op::ReadReply, DataFlood::OrphanFragments, 0, kNetNoReply,
     kReadReplyMs},
    {"read reply among unwanted packets", Op::ReadReply, DataFlood::UnwantedPackets, 0, kNetNoReply,
     kReadReplyMs},
    {"read reply slow but in time", Op::ReadReply, DataFlood::None, 4, kNetOk, kReadReplyMs, true},
    {"http reply trickled", Op::Http, DataFlood::None, 300, kNetNoReply, kHttpTotalMs},
    // No packet begins: the wait for one ends, keep-alives and dropped fragments do not move it.
    {"http among keep-alives", Op::Http, DataFlood::KeepAlives, 0, kNetNoReply, kHttpPacketMs},
    {"http among orphan fragments", Op::Http, DataFlood::OrphanFragments, 0, kNetNoReply, kHttpPacketMs},
    {"http among unwanted packets", Op::Http, DataFlood::UnwantedPackets, 0, kNetNoReply, kHttpTotalMs},
    // A reply that has begun may take longer than the wait for a packet to begin.
    {"http reply slow but in time", Op::Http, DataFlood::None, 100, kNetOk, kHttpTotalMs, true},
};

class Hostile : public CommandTest, public ::testing::WithParamInterface<HostileRow>
{
protected:
    // Device 0 turns hostile at the hello (step 0) or at the answer to the first command.
    void makeHostile(const HostileRow& row)
    {
        knobs([&](devsim::DataKnobs& k) {
            k.hostileStep = row.op == Op::Hello ? 0 : 1;
            k.flood = row.flood;
            k.trickleMs = row.trickleMs;
            k.answers[k40E] = {reply(k40EReply, std::string(160, 'r'))};
        });
    }

    int connect()
    {
        int result = -1;
        device = CNetDVSDevice::CreateServerObject(fleet->device(0).mac, fleet->device(0).loopback, "",
                                                   kReplyDataPort, "", 0, nullptr, nullptr, &result,
                                                   kHelloTimeoutMs);
        return result;
    }

    int run(Op op)
    {
        switch (op) {
        case Op::Hello: return connect();
        case Op::Login: return device->Login("admin", kFleetPassword.c_str(), nullptr, 0);
        case Op::ReadReply: {
            std::string packet;
            if (device->SendPackcmd(k40E, 0, nullptr) != kNetOk)
                return -1;
            return CNetDVSDeviceProbe::readReply(*device, k40EReply, &packet, kReadReplyMs);
        }
        case Op::Http: return device->HttpRequest(kRequest.data(), static_cast<int>(kRequest.size()));
        }
        return -1;
    }
};

TEST_P(Hostile, EndsByItsDeadlineAndAnHonestSlowDeviceGetsThrough)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const HostileRow& row = GetParam();
    if (row.op == Op::Hello) {
        fleet = startFleet({.count = 1});
    } else {
        start(0, 1193046, false);
    }
    makeHostile(row);
    int result = -1;
    const long long ms = msTaken([&] { result = run(row.op); });
    std::printf("[ measured ] %s: %d after %lld ms\n", row.name, result, ms);
    EXPECT_EQ(result, row.result);
    EXPECT_LT(ms, row.deadlineMs + kMarginMs);
    if (!row.honest && row.deadlineMs > 0) {
        EXPECT_GE(ms, row.deadlineMs - 100) << "ended before its deadline: the device was not hostile";
    }
    if (row.op == Op::Login) {
        EXPECT_EQ(device->loginState(), row.honest ? kLoginStateLoggedIn : kLoginStateLoggedOut);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Hostile, ::testing::ValuesIn(kHostileRows), RowName());

// Release on another thread cuts a login that keep-alives keep waiting short, and never waits for
// the device.
TEST_F(CommandTest, ReleaseFromAnotherThreadEndsARunningLoginWithinOneSecond)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(0, 1193046, false);
    knobs([](devsim::DataKnobs& k) {
        k.hostileStep = 1;
        k.flood = DataFlood::KeepAlives;
    });
    std::atomic<long long> releaseMs{-1};
    alongside([this, &releaseMs] {
        waitReceived(zyn::kCmdLogin);
        std::this_thread::sleep_for(300ms);
        releaseMs = msTaken([&] { device->Release(); });
    });
    int result = -1;
    const long long ms =
        msTaken([&] { result = device->Login("admin", kFleetPassword.c_str(), nullptr, 0); });
    ASSERT_TRUE(eventually([&] { return releaseMs.load() >= 0; }));
    std::printf("[ measured ] login cut by Release after %lld ms; Release took %lld ms\n", ms,
                releaseMs.load());
    EXPECT_EQ(result, kNetNoReply);
    EXPECT_LT(ms, 300 + 1000 + kMarginMs) << "not the 5 s of the login reply";
    EXPECT_LT(releaseMs.load(), 1000);
    EXPECT_EQ(device->loginState(), kLoginStateLoggedOut);
}

// A cancel check given to the login ends its wait for the reply within a few milliseconds.
TEST_F(CommandTest, CancelEndsALoginAmongKeepAlives)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(0, 1193046, false);
    knobs([](devsim::DataKnobs& k) {
        k.hostileStep = 1;
        k.flood = DataFlood::KeepAlives;
    });
    std::atomic<bool> cancel{false};
    alongside([this, &cancel] {
        waitReceived(zyn::kCmdLogin);
        std::this_thread::sleep_for(300ms);
        cancel = true;
    });
    int result = -1;
    const long long ms = msTaken([&] {
        result = device->Login("admin", kFleetPassword.c_str(), nullptr, 0, [&] { return cancel.load(); });
    });
    EXPECT_EQ(result, kNetNoReply);
    EXPECT_LT(ms, 300 + 1000 + kMarginMs);
}

// The connection's event callback releases the object when the link is lost, as an owner that
// forgets a dead connection would. The link drops right after a first login whose reply left the
// object logged out (its keep-alive thread runs on), and a second login starts while the callback
// is still at work: the login that joins the keep-alive thread and the callback's Release must not
// wait for each other.
class DroppedLogin : public ::testing::Test
{
protected:
    static void onEvent(void* user, CNetDVSDevice* device, int event, int, const void*)
    {
        auto* self = static_cast<DroppedLogin*>(user);
        if (event != CNetDVSDevice::kEventLinkLost)
            return;
        self->callbackEntered = true;
        std::this_thread::sleep_for(300ms); // the second login starts meanwhile
        device->Release();
        self->callbackLeft = true;
    }
    void TearDown() override
    {
        device.reset();
        fleet.reset();
    }

    std::unique_ptr<devsim::Fleet> fleet;
    std::shared_ptr<CNetDVSDevice> device;
    std::atomic<bool> callbackEntered{false};
    std::atomic<bool> callbackLeft{false};
};

TEST_F(DroppedLogin, CallbackThatReleasesDoesNotDeadlockALogin)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    fleet = startFleet({.count = 1});
    devsim::DataKnobs k;
    k.unexpectedReply = 0x01000FF0;
    fleet->setDataKnobs(0, k);
    int result = -1;
    device =
        CNetDVSDevice::CreateServerObject(fleet->device(0).mac, fleet->device(0).loopback, "", kReplyDataPort,
                                          "", 0, &DroppedLogin::onEvent, this, &result, 2000);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(device->Login("admin", kFleetPassword.c_str(), nullptr, 0), kNetOk);
    ASSERT_EQ(device->loginState(), kLoginStateLoggedOut);
    fleet->closeDataConnections(0);
    ASSERT_TRUE(eventually([&] { return callbackEntered.load(); }));
    const long long ms =
        msTaken([&] { result = device->Login("admin", kFleetPassword.c_str(), nullptr, 0); });
    EXPECT_EQ(result, kNetNoReply);
    EXPECT_LT(ms, 3000);
    ASSERT_TRUE(eventually([&] { return callbackLeft.load(); }));
    EXPECT_EQ(device->loginState(), kLoginStateLoggedOut);
    EXPECT_LT(msTaken([&] { device.reset(); }), 3000) << "the object ends without waiting for anything";
}

} // namespace
} // namespace zyn::test
