// Connecting device objects: the address order, the adapter loop, the hello and its version.
#include "NetDeviceFixture.h"

#include "LoopbackPeer.h"

#include "common/NetUtil.h"
#include "platform/FdIo.h"

#include <chrono>
#include <thread>

namespace zyn::test {
namespace {

using namespace std::chrono_literals;

// A hello as a device writes it, for the hand-made peers below.
std::string helloBytes(uint32_t version, uint32_t encryptType = 0)
{
    // All fields but the two set here stay zero, so a peer that sends this announces no encryption
    // unless told to.
    std::string h(64, '\0');
    h.replace(12, 4, le32(version));
    h.replace(24, 4, le32(encryptType));
    return h;
}

// Each test steers which address and which local adapter can succeed, then tells from the hello's
// device value who answered, and from cancelCalls whether the wait or the adapter loop asked to go
// on.
class Connect : public NetDeviceTest
{
protected:
    // CreateServerObject with A, B and a local address; counts the cancel predicate's calls.
    int create(const std::string& a, const std::string& b, const std::string& localIp = "",
               uint32_t timeoutMs = 1500, bool cancel = false)
    {
        // Starts at -1 so that a factory that returns without storing a result is noticed.
        // Assigning device also drops the object of an earlier call, which matters where a test
        // calls create repeatedly.
        int result = -1;
        device = CNetDVSDevice::CreateServerObject("02:5A:00:00:00:01", a, b, kDataPort, localIp, 0,
                                                   &NetDeviceTest::onEvent, this, &result, timeoutMs, [&] {
                                                       ++cancelCalls;
                                                       return cancel;
                                                   });
        return result;
    }
    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT, so the loopback adapter does not stay listed
        // for the next test.
        setLoopbackAdapterListed(false);
        NetDeviceTest::TearDown();
    }
    int cancelCalls = 0;
};

TEST_F(Connect, SecondAddressEmptyOrZeroConnectsThroughTheFirstOnlyWithoutAdapterLoop)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices();
    setLoopbackAdapterListed(true);
    for (const char* b : {"", "0.0.0.0"}) {
        EXPECT_EQ(create(addressOf(0), b), 0) << b;
        ASSERT_TRUE(device) << b;
        EXPECT_EQ(device->helloFields().deviceValue, fleet->helloProfile(0).deviceValue);
        EXPECT_EQ(device->loginState(), kLoginStateLoggedOut);
    }
    fleet->setRefuse(0, true);
    // The refusal may not be in force at once, so connects are repeated until one fails. Those
    // tries may have counted cancel calls, which is why the counter is cleared before the one that
    // is judged.
    ASSERT_TRUE(eventually([&] { return create(addressOf(0), "0.0.0.0") == kNetNotConnected; }));
    cancelCalls = 0; // a hello that is awaited asks it too
    EXPECT_EQ(create(addressOf(0), "0.0.0.0"), kNetNotConnected);
    EXPECT_FALSE(device);
    EXPECT_EQ(cancelCalls, 0) << "no adapter was tried";
}

TEST_F(Connect, SecondAddressRefusedFallsBackToTheFirst)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices();
    fleet->setRefuse(1, true);
    ASSERT_TRUE(eventually([&] { return create(addressOf(0), addressOf(1)) == 0; }));
    ASSERT_TRUE(device);
    // The device value is the evidence that the first address answered. The line after it makes
    // sure that the two devices differ in it, as equal values would prove nothing.
    EXPECT_EQ(device->helloFields().deviceValue, fleet->helloProfile(0).deviceValue);
    EXPECT_NE(fleet->helloProfile(0).deviceValue, fleet->helloProfile(1).deviceValue);
}

TEST_F(Connect, SecondAddressReachedFromAnAdapterAddress)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices();
    setLoopbackAdapterListed(true);
    devsim::DataKnobs knobs;
    knobs.onlyFrom = "127.0.0.1"; // the first address of the loopback adapter
    fleet->setDataKnobs(1, knobs);
    // The first address is empty, so there is nothing to fall back to, and device 1 does not
    // accept 127.0.0.5. Success is left to the adapter loop, which must come to 127.0.0.1.
    EXPECT_EQ(create("", addressOf(1), "127.0.0.5"), 0);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->helloFields().deviceValue, fleet->helloProfile(1).deviceValue);
    EXPECT_GE(cancelCalls, 1) << "asked between adapters (and while a hello is awaited)";
    const std::array<uint8_t, 6> zeros{};
    EXPECT_EQ(device->localMac(), zeros) << "loopback has no hardware address";
}

TEST_F(Connect, CancelStopsTheAdapterLoop)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices();
    setLoopbackAdapterListed(true);
    devsim::DataKnobs knobs;
    knobs.onlyFrom = "127.0.0.1";
    fleet->setDataKnobs(1, knobs);
    // The same setup as in the test before, which connects. Only the predicate's true differs, so
    // the failure here comes from the cancel.
    EXPECT_EQ(create("", addressOf(1), "127.0.0.5", 1500, true), kNetNotConnected);
    EXPECT_FALSE(device);
    EXPECT_GE(cancelCalls, 1) << "asked between adapters (and while a hello is awaited)";
}

struct VersionRow
{
    const char* name;
    uint32_t version;
    int result;
};
void PrintTo(const VersionRow& row, std::ostream* os)
{
    *os << row.name;
}
// The rows sit directly on both sides of the one version accepted, so a bound moved by one fails.
const VersionRow kVersionRows[] = {
    {"version 2 is too low", 2, kNetVersionTooLow},
    {"version 3 is spoken", 3, kNetOk},
    {"version 4 is too high", 4, kNetVersionTooHigh},
};

class ConnectVersion : public NetDeviceTest, public ::testing::WithParamInterface<VersionRow>
{};

TEST_P(ConnectVersion, GivesItsResult)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices(1);
    devsim::HelloProfile p = fleet->helloProfile(0);
    p.version = GetParam().version;
    fleet->setHelloProfile(0, p);
    EXPECT_EQ(connectTo(0), GetParam().result);
    // An object exists exactly when the result is kNetOk; a refused version must not leave a
    // half-made one behind.
    EXPECT_EQ(static_cast<bool>(device), GetParam().result == kNetOk);
}

INSTANTIATE_TEST_SUITE_P(Rows, ConnectVersion, ::testing::ValuesIn(kVersionRows), RowName());

TEST(ConnectPeer, RefusedVersionClosesTheConnectionAtOnce)
{
    for (uint32_t version : {2u, 4u}) {
        Listener listener;
        int result = -1;
        std::shared_ptr<CNetDVSDevice> device;
        // The factory blocks until it has read a hello, and this thread is the one that writes it.
        // Both on one thread would wait until the time-out.
        std::thread client([&] {
            device = CNetDVSDevice::CreateServerObject("m", "127.0.0.1", "", listener.port(), "", 0, nullptr,
                                                       nullptr, &result, 2000);
        });
        platform::UniqueFd peer = listener.accept();
        ASSERT_TRUE(peer);
        const std::string hello = helloBytes(version);
        platform::writeAll(peer.get(), hello.data(), hello.size());
        // The client thread writes result and device, so they may be read only after the join.
        client.join();
        EXPECT_EQ(result, version < 3 ? kNetVersionTooLow : kNetVersionTooHigh);
        EXPECT_FALSE(device);
        // The peer has not closed its own end, so the end it sees comes from the client giving up
        // the connection.
        EXPECT_TRUE(seesEnd(peer.get(), 2000)) << "version " << version;
    }
}

TEST_F(Connect, NoHelloGivesNotConnectedAfterTheTimeout)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices(1);
    devsim::DataKnobs knobs;
    knobs.noHello = true;
    fleet->setDataKnobs(0, knobs);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connectTo(0, 1200), kNetNotConnected);
    // 100 ms below the time-out of 1200, as slack for the clock. An early return would mean that
    // the wait for the hello was skipped.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1100ms);
    EXPECT_FALSE(device);
}

// An empty first address and a zero second one leave nothing to try. The result must still be
// stored, or the caller would keep its -1 here, or a stale 0 elsewhere.
TEST(ConnectPeer, NoUsableAddressIsAFailureNotASuccess)
{
    int result = -1;
    EXPECT_FALSE(CNetDVSDevice::CreateServerObject("m", "", "0.0.0.0", kDataPort, "", 0, nullptr, nullptr,
                                                   &result, 1000));
    EXPECT_EQ(result, kNetNotConnected);
}

// A socket connected to device 0 whose hello has been read; -1 on failure.
int connectedSocket(const std::string& address, HelloBytes* hello)
{
    // The hello is read only if the connect succeeded. Nothing is assigned after the close, so the
    // -1 on failure depends on SWL_CloseSocket resetting the variable it is given.
    int sock = SWL_CreateSocket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopbackAddress(address.c_str(), kDataPort);
    if (SWL_ConnectTimeout(sock, reinterpret_cast<const sockaddr*>(&a), sizeof a, 2000) != 0
        || readFor(sock, kHelloSize, 2000).copy(reinterpret_cast<char*>(hello->data()), kHelloSize)
               != kHelloSize)
        SWL_CloseSocket(sock);
    return sock;
}

TEST_F(Connect, SocketFactoryExTakesVersion4WithLoginFieldsInClear)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices(1);
    devsim::HelloProfile p = fleet->helloProfile(0);
    p.version = 4;
    p.encryptType = devsim::kDataEncryptXor;
    fleet->setHelloProfile(0, p);
    HelloBytes hello{};
    int result = -1;
    const int plain = connectedSocket(addressOf(0), &hello);
    ASSERT_GE(plain, 0);
    EXPECT_FALSE(CNetDVSDevice::CreateFromSocket(plain, hello, nullptr, nullptr, &result));
    EXPECT_EQ(result, kNetVersionTooHigh);

    // A second connection is needed, as the first one's hello has been read and its socket handed
    // to the factory that refused it.
    const int sock = connectedSocket(addressOf(0), &hello);
    ASSERT_GE(sock, 0);
    device = CNetDVSDevice::CreateFromSocketEx(sock, hello, &NetDeviceTest::onEvent, this, &result);
    ASSERT_TRUE(device);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(device->helloFields().protocolVersion, 4u);
    // The hello announced XOR, yet the object reports 0. The login below depends on this: with XOR
    // kept, the user name would go out enciphered.
    EXPECT_EQ(device->helloFields().encryptType, 0u);
    EXPECT_EQ(device->Login("admin", kFleetPassword.c_str(), nullptr, 0), 0);
    const auto commands = devsim::dataCommands(fleet->journal(), 0);
    // The one command is the login on the second connection; the refused first one must not have
    // sent any.
    ASSERT_EQ(commands.size(), 1u);
    // The user name begins at byte 4 of the login body, and reading it as plain text shows that no
    // cipher was applied.
    EXPECT_EQ(commands[0].body.substr(4, 5), "admin");
}

} // namespace
} // namespace zyn::test
