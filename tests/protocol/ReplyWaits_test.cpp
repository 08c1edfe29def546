// The three waiting patterns of the command senders, against a simulated device that answers
// with injected replies.
#include "ReplyFixture.h"

#include <thread>

namespace zyn::test {
namespace {

using namespace std::chrono_literals;
using Probe = CNetDVSDeviceProbe;

// The waits under test block the test's own thread, so the replies come from a second one. A test
// may call answerWhenSent once: assigning to a std::thread that is still joinable ends the
// process.
class Waits : public ReplyTest
{
protected:
    // Injects the reply once the device has journalled the request `code`.
    void answerWhenSent(uint32_t code, uint32_t replyCode, const std::string& data)
    {
        // The codes and the data are copied into the lambda because the thread runs on after
        // answerWhenSent has returned, when a temporary such as word(1) is gone.
        m_answerer = std::thread([this, code, replyCode, data] {
            const bool sent = eventually([&] {
                for (const auto& c : devsim::dataCommands(fleet->journal(), 0))
                    if (c.code == code)
                        return true;
                return false;
            });
            if (sent)
                inject(replyCode, data);
        });
    }
    void TearDown() override
    {
        // The thread reads fleet, which the base class resets, so it must have ended first. Tests
        // without an answerer skip the join.
        if (m_answerer.joinable())
            m_answerer.join();
        ReplyTest::TearDown();
    }

private:
    std::thread m_answerer;
};

TEST_F(Waits, PollEndsWithTheStateTheReplySet)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    // The reply has a number of its own: 0x701 is answered by 0x01000702, without data, and that
    // reply moves the state to 3.
    answerWhenSent(0x701, 0x01000702, "");
    int state = -1;
    EXPECT_EQ(Probe::poll(*device, 0x701, 5000, &state), 0);
    EXPECT_EQ(state, 3);
    EXPECT_EQ(Probe::commandEvent(*device).wait(0), Event::kSignalled);
}

TEST_F(Waits, PollEndsWithFourWhenTheLinkIsLost)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    std::thread closer([this] {
        // The link is cut only after the request is in the journal, so the poll is already past
        // its send.
        eventually([&] {
            for (const auto& c : devsim::dataCommands(fleet->journal(), 0))
                if (c.code == 0x505)
                    return true;
            return false;
        });
        fleet->closeDataConnections(0);
    });
    int state = -1;
    // Losing the link is not an error of the poll: it returns 0 and tells the loss through state
    // 4.
    const int result = Probe::poll(*device, 0x505, 5000, &state);
    closer.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(state, 4);
}

TEST_F(Waits, PollGivesEighteenAfterItsLimit)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    int state = -1;
    EXPECT_EQ(Probe::poll(*device, 0x405, 300, &state), kNetTimeout);
    // Nothing answered, so the output and the device both still hold state 1.
    EXPECT_EQ(state, 1);
    EXPECT_EQ(device->CommandState(), 1);
    EXPECT_EQ(Probe::commandEvent(*device).wait(0), Event::kSignalled);
}

TEST_F(Waits, PollAfterTheLinkIsGoneGivesTheSendResult)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    device->Release();
    int state = -1;
    EXPECT_EQ(Probe::poll(*device, 0x405, 300, &state), kNetNoReply);
}

TEST_F(Waits, EventWaitEndsOnTheReplyThatSetsTheCommandEvent)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    // Preset to 255, so the 1 read at the end can only come from the reply's four data bytes, 01
    // 00 00 00.
    Probe::presetReply(*device, 0x01000A06, 255);
    answerWhenSent(0xA06, 0x01000A06, word(1));
    Probe::WaitOutcome outcome = Probe::WaitOutcome::NotWaited;
    EXPECT_EQ(Probe::sendAndWait(*device, Probe::ReplyEvent::Command, 0xA06, 5000, &outcome), 0);
    EXPECT_EQ(outcome, Probe::WaitOutcome::Signalled);
    EXPECT_EQ(device->ReplyValue(0x01000A06), 1);
}

TEST_F(Waits, EventWaitOnTheSecondBlock)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    answerWhenSent(0x401, 0x01000406, "block");
    Probe::WaitOutcome outcome = Probe::WaitOutcome::NotWaited;
    EXPECT_EQ(Probe::sendAndWait(*device, Probe::ReplyEvent::SecondBlock, 0x401, 5000, &outcome), 0);
    EXPECT_EQ(outcome, Probe::WaitOutcome::Signalled);
    const auto block = Probe::secondBlock(*device);
    EXPECT_EQ(std::string(block.begin(), block.end()), "block");
}

TEST_F(Waits, EventWaitTimesOutAndLeavesTheCommandEventSet)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    Probe::WaitOutcome outcome = Probe::WaitOutcome::NotWaited;
    // The return value does not tell of the missing reply; that none came within 200 ms shows in
    // the outcome.
    EXPECT_EQ(Probe::sendAndWait(*device, Probe::ReplyEvent::Command, 0xA06, 200, &outcome), 0);
    EXPECT_EQ(outcome, Probe::WaitOutcome::TimedOut);
    EXPECT_EQ(Probe::commandEvent(*device).wait(0), Event::kSignalled);
}

TEST_F(Waits, EventWaitWithoutTimeOutReturnsAfterTheSend)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start();
    Probe::WaitOutcome outcome = Probe::WaitOutcome::Signalled;
    EXPECT_EQ(Probe::sendAndWait(*device, Probe::ReplyEvent::Command, 0x504, 0, &outcome), 0);
    EXPECT_EQ(outcome, Probe::WaitOutcome::NotWaited);
    // The call does not wait for a reply, so the request may reach the journal after it has
    // returned.
    EXPECT_TRUE(eventually([&] {
        for (const auto& c : devsim::dataCommands(fleet->journal(), 0))
            if (c.code == 0x504)
                return true;
        return false;
    }));
}

TEST_F(Waits, SynchronousReadSkipsOtherPacketsUntilTheExpectedOne)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    start(0, 1193046, false); // no login: no receive thread
    // This packet is in front and must be read and dropped, since readReply accepts only code
    // 0x0100040F.
    inject(0x01000B01, word(1));
    inject(0x0100040F, "reply");
    std::string packet;
    ASSERT_EQ(Probe::readReply(*device, 0x0100040F, &packet, 5000), 0);
    // The packet comes back with its 16-byte header in front of the 5 bytes of data.
    ASSERT_EQ(packet.size(), 16u + 5u);
    EXPECT_EQ(packet.substr(16), "reply");
    EXPECT_EQ(Probe::readReply(*device, 0x0100040F, &packet, 200), kNetNoReply);
}

} // namespace
} // namespace zyn::test
