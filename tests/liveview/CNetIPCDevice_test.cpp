// The socket-factory device holder: it logs in, opens and closes live stream 0 and hands the
// device's live frames to its player only while it previews.

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/PrivateNetns.h"
#include "PlayerSupport.h"
#include "liveview/AVPlayer.h"
#include "liveview/CNetIPCDevice.h"
#include "protocol/SwlPublic.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace zyn::test {
namespace {

// Counts the frames it is given; plays nothing.
class CountingPlayer final : public AVPlayer
{
public:
    // Frames are counted and then dropped without decoding, so the payload needs no valid stream.
    // A null descriptor is accepted but not counted.
    bool inputFrame(const FrameDescriptor* descriptor, int /*length*/) override
    {
        if (descriptor)
            ++frames;
        return true;
    }
    // Atomic because the test reads it while frames may be arriving on another thread.
    std::atomic<int> frames{0};
};

// A socket connected to the device's data port whose hello has been read; -1 on failure.
int connectedSocket(const devsim::DeviceState& d, HelloBytes* hello)
{
    int sock = SWL_CreateSocket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(d.dataPort);
    inet_pton(AF_INET, d.loopback.c_str(), &a.sin_addr);
    if (SWL_ConnectTimeout(sock, reinterpret_cast<const sockaddr*>(&a), sizeof a, 2000) != 0) {
        SWL_CloseSocket(sock);
        return -1;
    }
    size_t got = 0;
    // TCP may deliver the hello in several pieces. Each read asks only for the bytes still
    // missing, so whatever the device sends after the hello stays in the socket for the holder.
    while (got < hello->size()) {
        pollfd p{sock, POLLIN, 0};
        // Each piece may take up to two seconds. A timeout or poll error becomes -1 and a
        // connection closed by the device reads as 0, and both end in the failure branch.
        const ssize_t n = poll(&p, 1, 2000) == 1 ? read(sock, hello->data() + got, hello->size() - got) : -1;
        if (n <= 0) {
            SWL_CloseSocket(sock);
            return -1;
        }
        got += static_cast<size_t>(n);
    }
    return sock;
}

std::string videoPacket()
{
    devsim::LiveFrame frame;
    frame.width = 320;
    frame.height = 240;
    frame.keyFrame = 1;
    frame.bytes.assign(200, '\x11');
    return devsim::liveFramePacket(frame, devsim::HelloProfile{});
}

TEST(CNetIPCDeviceTest, ForwardsFramesOnlyWhilePreviewing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = startFleet({.count = 1});
    HelloBytes hello{};
    const int sock = connectedSocket(fleet->device(0), &hello);
    ASSERT_GE(sock, 0);
    CNetIPCDevice holder;
    auto player = std::make_shared<CountingPlayer>();
    holder.SetPlayer(player);
    ASSERT_EQ(holder.Create(sock, hello), 0);
    ASSERT_EQ(holder.Login("admin", kFleetPassword.c_str()), 0);

    fleet->injectDataPacket(0, videoPacket());
    // A frame that must not arrive can't be polled for, so the test waits a fixed time and then
    // checks the count.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(player->frames.load(), 0) << "not previewing yet";

    ASSERT_EQ(holder.StartPreview(), 0);
    EXPECT_TRUE(holder.IsPreviewing());
    fleet->injectDataPacket(0, videoPacket());
    // The count must be exactly 1, which also shows that the packet sent before the preview was
    // not held back and delivered now.
    ASSERT_TRUE(eventually([&] { return player->frames.load() == 1; }, 5s));

    ASSERT_EQ(holder.StopPreview(), 0);
    fleet->injectDataPacket(0, videoPacket());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(player->frames.load(), 1) << "the preview ended";

    std::vector<std::string> streamBodies;
    // Other commands in the journal, such as the login, are skipped. Code 0x201 is 513, so opening
    // with a second body byte of 0 gives "513:0", and closing with 0x202 gives "514:0". A body
    // shorter than two bytes shows as -1.
    for (const devsim::DataCommand& c : devsim::dataCommands(fleet->journal(), 0))
        if (c.code == 0x201 || c.code == 0x202)
            streamBodies.push_back(std::to_string(c.code) + ":"
                                   + std::to_string(c.body.size() >= 2 ? c.body[1] : -1));
    EXPECT_EQ(streamBodies, (std::vector<std::string>{"513:0", "514:0"})) << "stream 0 opened, then closed";
    holder.Release();
    EXPECT_FALSE(holder.device());
    // After Release the holder has no device, so the same call that returned 0 before now gives
    // the error code 15.
    EXPECT_EQ(holder.StartPreview(), 15) << "nothing held";
}

} // namespace
} // namespace zyn::test
