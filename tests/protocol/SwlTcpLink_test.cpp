// The framed link against a loopback peer that writes prepared bytes or reads what the link sends.
#include "LoopbackPeer.h"

#include "protocol/SwlTcpLink.h"
#include "protocol/TimeInterval.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zyn::test;

// What the link's callback delivered.
class Delivered final
{
public:
    // Runs on the link's threads. Bytes are copied into a string, so nothing here depends on the
    // link's buffer after the return. Null data with length -1 counts as a report of a broken
    // link; null data with another length is not recorded but still wakes the waiters.
    static void onPacket(void* user, const char* data, int length)
    {
        auto* self = static_cast<Delivered*>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        if (data)
            self->m_packets.emplace_back(data, static_cast<std::size_t>(length));
        else if (length == -1)
            ++self->m_brokenReports;
        self->m_changed.notify_all();
    }
    // Waits until `done` holds (checked under the lock) or `ms` passed.
    template <typename Condition>
    bool waitFor(int ms, Condition done)
    {
        // The condition is tested before the first wait, so a packet that arrived before this call
        // is not missed. When the time runs out, the result is the condition's last value.
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done(*this); });
    }
    // Gives a copy made under the lock, so a test can compare it while the link still delivers. It
    // must not be called from a waitFor condition: the mutex is already held there and cannot be
    // locked twice by one thread.
    std::vector<std::string> packets()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_packets;
    }
    int brokenReports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_brokenReports;
    }
    // Unlocked views for waitFor's condition.
    const std::vector<std::string>& packetsLocked() const { return m_packets; }
    int brokenReportsLocked() const { return m_brokenReports; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_packets;
    int m_brokenReports = 0;
};

// Holds both ends of a loopback connection: tests drive the link on the client end and play the
// remote side through m_pair.peer. The link is not made in SetUp, because its limits differ from
// test to test.
class LinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pair = connectPair(m_listener);
        ASSERT_TRUE(m_pair.peer);
    }
    void TearDown() override
    {
        // Runs before the fixture's members go away, so the link is released while m_delivered,
        // which its callback writes to, still exists. A test that gives the link away or destroys
        // it itself must set m_link to null, or it would be destroyed twice here.
        if (m_link)
            m_link->Destroy();
    }
    // Overwrites m_link without releasing an earlier link, so a test that needs a second one
    // destroys the first before calling this.
    CSWL_TCPLink* makeLink(const CSWL_TCPLinkLimits& limits)
    {
        m_link =
            CSWL_TCPLink::Create(m_pair.client, SWL_IPv4FromText("127.0.0.1"), m_listener.port(), limits);
        return m_link;
    }
    // Keep-alive mode with a short step, receive thread running.
    CSWL_TCPLink* startLink(uint32_t stepMs = 20)
    {
        CSWL_TCPLinkLimits limits;
        limits.stepMs = stepMs;
        limits.progressTimeoutMs = 2000;
        CSWL_TCPLink* link = makeLink(limits);
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns a pointer. Init comes first, as it hands over the callback that
        // the receive thread delivers to.
        EXPECT_EQ(link->Init(Delivered::onPacket, &m_delivered, 0), 0);
        EXPECT_EQ(link->StartAutoRecv(), 0);
        return link;
    }
    // A failed ASSERT leaves this helper but not the calling test, which goes on and fails at its
    // own checks.
    void write(const std::string& bytes)
    {
        ASSERT_TRUE(zyn::platform::writeAll(m_pair.peer.get(), bytes.data(), bytes.size()));
    }

    Listener m_listener;
    SocketPair m_pair;
    CSWL_TCPLink* m_link = nullptr;
    // Passed to Init as the user pointer, so it has to outlive the link's threads.
    Delivered m_delivered;
};

// ---- prepared input that the link accepts ----------------------------------------------------

struct AcceptedCase
{
    const char* name;
    std::string bytes;
    std::vector<std::string> packets; // delivered before the closing "END" packet
};

// GoogleTest finds this overload by argument type and prints the row's name instead of its raw
// bytes.
void PrintTo(const AcceptedCase& c, std::ostream* os)
{
    *os << c.name;
}

class LinkAcceptsTest : public LinkTest, public ::testing::WithParamInterface<AcceptedCase>
{};

// The closing "END" packet replaces a fixed sleep: packets come in stream order, so once it has
// arrived everything before it has been handled. A packet that should have been dropped, or one
// delivered twice, shows up as an extra element.
TEST_P(LinkAcceptsTest, DeliversWholePacketsOnce)
{
    const AcceptedCase& c = GetParam();
    startLink();
    write(c.bytes + packet("END"));
    ASSERT_TRUE(m_delivered.waitFor(3000, [](const Delivered& d) {
        return !d.packetsLocked().empty() && d.packetsLocked().back() == "END";
    }));
    std::vector<std::string> expected = c.packets;
    expected.push_back("END");
    EXPECT_EQ(m_delivered.packets(), expected);
    EXPECT_FALSE(m_link->IsBroken());
    EXPECT_EQ(m_delivered.brokenReports(), 0);
}

// As the rows use them, the fragment arguments are packet number, fragment count, total bytes,
// index from 1, slot and bytes. Three fragments of 3 bytes with a total of 9 join to "abcdefghi".
// Each slot collects its own packet, so two can be interleaved. In
// NewIndexOneDropsThePartialPacket, "cd" takes slot 0 from "ab"; "gh" then fits nothing, and
// "cdef" comes out. ShortTotalDropped brings 3 + 2 = 5 of 10 announced bytes, so nothing is
// delivered for it.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkAcceptsTest,
    ::testing::Values(
        AcceptedCase{"KeepAliveSkipped", head(0) + packet("abc") + head(0), {"abc"}},
        AcceptedCase{"ThreeFragments",
                     fragment(7, 3, 9, 1, 0, "abc") + fragment(7, 3, 9, 2, 0, "def")
                         + fragment(7, 3, 9, 3, 0, "ghi"),
                     {"abcdefghi"}},
        AcceptedCase{"InterleavedSlots",
                     fragment(1, 2, 4, 1, 0, "ab") + fragment(2, 2, 4, 1, 1, "XY")
                         + fragment(1, 2, 4, 2, 0, "cd") + fragment(2, 2, 4, 2, 1, "Z!"),
                     {"abcd", "XYZ!"}},
        AcceptedCase{"OrphanIndexTwoDropped", fragment(5, 3, 6, 2, 0, "zz") + packet("ok"), {"ok"}},
        AcceptedCase{"OrphanIndexZeroDropped", fragment(5, 3, 6, 0, 1, "zz") + packet("ok"), {"ok"}},
        AcceptedCase{"NewIndexOneDropsThePartialPacket",
                     fragment(1, 2, 4, 1, 0, "ab") + fragment(2, 2, 4, 1, 0, "cd")
                         + fragment(1, 2, 4, 2, 0, "gh") + fragment(2, 2, 4, 2, 0, "ef"),
                     {"cdef"}},
        AcceptedCase{"ShortTotalDropped",
                     fragment(3, 2, 10, 1, 0, "abc") + fragment(3, 2, 10, 2, 0, "de") + packet("ok"),
                     {"ok"}},
        AcceptedCase{"SingleFragment", fragment(4, 1, 3, 1, 1, "one"), {"one"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The 8-byte head is split as well as the body, so the link has to gather both over many reads.
// The 34 bytes take at least 68 ms, which spans several of the 20 ms steps.
TEST_F(LinkTest, PacketWrittenByteByByteArrivesWhole)
{
    startLink();
    const std::string bytes = packet("slowly, one byte at a time");
    for (char byte : bytes) {
        write(std::string(1, byte));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(m_delivered.waitFor(3000, [](const Delivered& d) { return !d.packetsLocked().empty(); }));
    EXPECT_EQ(m_delivered.packets(), std::vector<std::string>{"slowly, one byte at a time"});
}

// ---- prepared input that the link refuses ----------------------------------------------------

struct RefusedCase
{
    const char* name;
    std::string bytes;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class LinkRefusesTest : public LinkTest, public ::testing::WithParamInterface<RefusedCase>
{};

// First the test reads by hand, without the link's threads, to see the exact result. Then it
// starts them on the link that is already broken, which still has to report the break through the
// callback it gets only now.
TEST_P(LinkRefusesTest, BreaksTheLinkAndReportsIt)
{
    CSWL_TCPLinkLimits limits;
    limits.stepMs = 20;
    limits.progressTimeoutMs = 3000;
    makeLink(limits);
    write(GetParam().bytes + packet("never"));
    char* data = nullptr;
    int length = 0;
    int result = 1;
    CTimeInterval elapsed;
    elapsed.Begin();
    // SecondFragmentPastTheTotal needs two calls: the first fragment gives 1, the second 3. The
    // bound of 10 keeps a link that never refuses from looping forever.
    for (int i = 0; i < 10 && result == 1; ++i) // fragments that do not close a packet give 1
        result = m_link->RecvPacket(&data, &length, true, 2000);
    EXPECT_EQ(result, 3);
    EXPECT_LT(elapsed.GetElapsed(), 1500); // refused at once, not by waiting for announced bytes
    EXPECT_EQ(data, nullptr);
    EXPECT_TRUE(m_link->IsBroken());

    ASSERT_EQ(m_link->Init(Delivered::onPacket, &m_delivered, 0), 0);
    ASSERT_EQ(m_link->StartAutoRecv(), 0);
    ASSERT_TRUE(m_delivered.waitFor(2000, [](const Delivered& d) { return d.brokenReportsLocked() > 0; }));
    EXPECT_TRUE(m_delivered.packets().empty());
    // Five more steps of 20 ms, time enough for a repeated report to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_delivered.brokenReports(), 1); // once
}

// The valid packet written after each row must not come through either. The two rows past the
// total announce 4 bytes: one brings 6 at once, the other 3 and then 2, so its excess shows only
// when the sizes are added up.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkRefusesTest,
    ::testing::Values(RefusedCase{"HeadLengthBelowMinusOne", head(-2)},
                      RefusedCase{"ForgedHeadOfTwoGiB", head(0x7FFFFFFF)},
                      RefusedCase{"FragmentTotalOfFourGiB", fragment(1, 2, 0xFFFFFFFFu, 1, 0, "ab")},
                      RefusedCase{"FragmentSlotTwo", fragment(1, 2, 4, 1, 2, "ab")},
                      RefusedCase{"FragmentBytesPastTheTotal", fragment(1, 2, 4, 1, 0, "abcdef")},
                      RefusedCase{"SecondFragmentPastTheTotal",
                                  fragment(1, 2, 4, 1, 0, "abc") + fragment(1, 2, 4, 2, 0, "de")},
                      RefusedCase{"OrphanFragmentAboveTheLimit", fragment(9, 2, 4, 2, 0, "", 0xFFFFFFF0u)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, BadMagicGivesThreeWithoutBreakingAndEndsTheReceiveThread)
{
    CSWL_TCPLinkLimits limits;
    limits.stepMs = 20;
    makeLink(limits);
    // The second argument replaces the "1111" that a valid head starts with. The result is 3, as
    // for a refused length, but the link stays usable, so callers have to ask IsBroken to tell the
    // two apart.
    write(head(3, "2222") + "abc");
    char* data = nullptr;
    int length = 0;
    EXPECT_EQ(m_link->RecvPacket(&data, &length, true, 2000), 3);
    EXPECT_FALSE(m_link->IsBroken());

    // Whether or not "abc" is still unread, the next four bytes are not "1111", so the receive
    // thread stops before it gets to "after".
    write(head(3, "1234") + "abc" + packet("after"));
    ASSERT_EQ(m_link->Init(Delivered::onPacket, &m_delivered, 0), 0);
    ASSERT_EQ(m_link->StartAutoRecv(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(m_delivered.packets().empty()); // the receive thread ended at the bad head
    EXPECT_EQ(m_delivered.brokenReports(), 0); // and keep-alives still go out
    EXPECT_FALSE(m_link->IsBroken());
}

// ---- idle and broken links -------------------------------------------------------------------

TEST_F(LinkTest, IdleLinkSendsAboutOneKeepAliveASecond)
{
    // Init alone starts the keep-alives; no receive thread is needed. Each is a bare head of 8
    // bytes with length 0, so the byte count divided by 8 gives their number. The range 1 to 3
    // leaves room for timing around the 2.5 s of reading.
    makeLink(CSWL_TCPLinkLimits());
    ASSERT_EQ(m_link->Init(Delivered::onPacket, &m_delivered, 0), 0);
    const std::string sent = readDuring(m_pair.peer.get(), 2500);
    ASSERT_EQ(sent.size() % 8, 0u);
    const std::size_t keepAlives = sent.size() / 8;
    EXPECT_GE(keepAlives, 1u);
    EXPECT_LE(keepAlives, 3u);
    for (std::size_t i = 0; i < keepAlives; ++i)
        EXPECT_EQ(sent.substr(i * 8, 8), head(0));
}

TEST_F(LinkTest, RawReadOfASilentPeerTimesOutAndBreaks)
{
    // Without Init no thread of the link is running, so the time-out comes from this read alone.
    // The lower bound lies 50 ms under the requested 2000 ms to allow for timer granularity.
    makeLink(CSWL_TCPLinkLimits());
    char buffer[64];
    CTimeInterval elapsed;
    elapsed.Begin();
    EXPECT_EQ(m_link->RecvRawData(buffer, sizeof buffer, 2000), 1);
    EXPECT_GE(elapsed.GetElapsed(), 1950);
    EXPECT_LT(elapsed.GetElapsed(), 3000);
    EXPECT_TRUE(m_link->IsBroken());
    // A broken link refuses further sends.
    EXPECT_EQ(m_link->SendKeepAlive(), -1);
}

TEST_F(LinkTest, RawReadGetsExactBytes)
{
    makeLink(CSWL_TCPLinkLimits());
    write("hello, raw world");
    char buffer[5];
    // Asks for 5 of the 16 bytes written: the read ends as soon as the buffer is full and takes no
    // account of heads.
    ASSERT_EQ(m_link->RecvRawData(buffer, sizeof buffer, 2000), 0);
    EXPECT_EQ(std::string(buffer, 5), "hello");
}

TEST_F(LinkTest, ClosingPeerIsReportedAsBroken)
{
    startLink();
    // Closes the remote end, so the receive thread meets the end of the stream and the break is
    // reported without any bad input.
    m_pair.peer.reset();
    ASSERT_TRUE(m_delivered.waitFor(2000, [](const Delivered& d) { return d.brokenReportsLocked() == 1; }));
    EXPECT_TRUE(m_link->IsBroken());
}

TEST_F(LinkTest, PeerThatStopsReadingFailsTheSendWithoutSigpipe)
{
    std::signal(SIGPIPE, SIG_DFL); // a send without MSG_NOSIGNAL would end this process
    CSWL_TCPLinkLimits limits;
    limits.progressTimeoutMs = 300;
    makeLink(limits);
    // The peer never reads, so up to 64 sends of 1 MiB fill the socket buffers. After that no byte
    // moves for the 300 ms of the progress limit, and the send gives -1 instead of blocking.
    const std::string big(1 << 20, 'x');
    CTimeInterval elapsed;
    elapsed.Begin();
    int result = 0;
    for (int i = 0; i < 64 && result == 0; ++i)
        result = m_link->SendPacket(big.data(), static_cast<int>(big.size()));
    EXPECT_EQ(result, -1);
    EXPECT_LT(elapsed.GetElapsed(), 5000);
    EXPECT_TRUE(m_link->IsBroken());
}

TEST_F(LinkTest, SendToAClosedPeerFailsWithoutSigpipe)
{
    std::signal(SIGPIPE, SIG_DFL);
    CSWL_TCPLinkLimits limits;
    limits.progressTimeoutMs = 300;
    makeLink(limits);
    m_pair.peer.reset();
    const std::string body(4096, 'y');
    int result = 0;
    // The first sends after the close can still succeed, since the kernel accepts the bytes before
    // the peer's reset comes back. The pauses give the reset time to arrive, and a later send then
    // fails.
    for (int i = 0; i < 100 && result == 0; ++i) {
        result = m_link->SendPacket(body.data(), static_cast<int>(body.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(result, -1);
}

// ---- concurrency and lifetime ----------------------------------------------------------------

TEST_F(LinkTest, ConcurrentSendersNeverSplitAPacket)
{
    // Three sender threads and the keep-alive thread write to one socket while the test thread
    // reads the stream and cuts it into packets. Bytes mixed in from another writer would show as
    // a damaged head or as a foreign letter in a body.
    CSWL_TCPLinkLimits limits;
    limits.stepMs = 1; // keep-alives as often as possible
    makeLink(limits);
    ASSERT_EQ(m_link->Init(Delivered::onPacket, &m_delivered, 0), 0);
    constexpr int kThreads = 3;
    constexpr int kPackets = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([this, t] {
            for (int i = 0; i < kPackets; ++i) {
                // The letter names the sending thread. The length is at least 1 (i = 0 gives 1, i
                // = 100 gives 1 + 3700 % 3000 = 701), so no body can be taken for a keep-alive.
                const std::string body(static_cast<std::size_t>(1 + (i * 37) % 3000),
                                       static_cast<char>('a' + t));
                EXPECT_EQ(m_link->SendPacket(body.data(), static_cast<int>(body.size())), 0);
            }
        });

    int packets[kThreads] = {};
    std::string stream;
    // Offset of the first head not yet checked. A read may end inside a head or a body; the inner
    // loop then stops without moving it and tries again once more bytes are there.
    std::size_t at = 0;
    while (packets[0] + packets[1] + packets[2] < kThreads * kPackets) {
        const std::string more = readFor(m_pair.peer.get(), 65536, 3000);
        ASSERT_FALSE(more.empty());
        stream += more;
        for (;;) {
            if (stream.size() - at < 8)
                break;
            ASSERT_EQ(stream.compare(at, 4, "1111"), 0) << "a head was split at " << at;
            // The length is little-endian: the bytes 2C 01 00 00 give 0x2C + (1 << 8) = 300.
            uint32_t length = 0;
            for (int i = 0; i < 4; ++i)
                length |= uint32_t{static_cast<unsigned char>(stream[at + 4 + static_cast<std::size_t>(i)])}
                          << (8 * i);
            if (stream.size() - at < 8 + length)
                break;
            // Length 0 is a keep-alive, which has no owner and must not be counted.
            if (length > 0) {
                const char owner = stream[at + 8];
                // The first byte that differs from the owner's letter has to be the next head's
                // "1", exactly at the end of the body: at offset 0 with length 3 that is 11. If
                // the body ends the bytes read so far, no such byte exists and npos is expected.
                ASSERT_EQ(stream.find_first_not_of(owner, at + 8),
                          at + 8 + length >= stream.size() ? std::string::npos : at + 8 + length);
                ++packets[owner - 'a'];
            }
            at += 8 + length;
        }
    }
    for (std::thread& sender : senders)
        sender.join();
}

// Destroys the link from inside its own callback.
struct SelfDestroy
{
    CSWL_TCPLink* link = nullptr;
    // Any call destroys the link, whatever it reports. It runs on one of the link's own threads,
    // and a thread cannot join itself, so Destroy has to leave the rest of the release to another
    // one.
    static void onPacket(void* user, const char*, int) { static_cast<SelfDestroy*>(user)->link->Destroy(); }
};

TEST_F(LinkTest, DestroyFromTheReceiveCallbackFinishesOnAHelperThread)
{
    static SelfDestroy owner; // outlives the helper thread that finishes the release
    owner.link = makeLink(CSWL_TCPLinkLimits());
    // Cleared before the threads start, so TearDown does not destroy the link a second time.
    m_link = nullptr; // the callback releases it
    ASSERT_EQ(owner.link->Init(SelfDestroy::onPacket, &owner, 0), 0);
    ASSERT_EQ(owner.link->StartAutoRecv(), 0);
    write(packet("bye"));
    EXPECT_TRUE(seesEnd(m_pair.peer.get(), 3000)); // the helper shut the socket down
    // The peer sees the end when the socket is shut down, which may be before the helper is done;
    // the pause gives it time to finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST_F(LinkTest, DestroyFromTheBrokenReportFinishesOnAHelperThread)
{
    static SelfDestroy owner; // outlives the helper thread that finishes the release
    CSWL_TCPLinkLimits limits;
    // The report comes from the keep-alive thread, so a short step makes it come soon. Here it is
    // that thread, not the receive thread, which calls Destroy on itself.
    limits.stepMs = 20;
    owner.link = makeLink(limits);
    m_link = nullptr;
    ASSERT_EQ(owner.link->Init(SelfDestroy::onPacket, &owner, 0), 0);
    ASSERT_EQ(owner.link->StartAutoRecv(), 0);
    write(head(-5)); // refused: broken, reported on the keep-alive thread
    EXPECT_TRUE(seesEnd(m_pair.peer.get(), 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// A stop wakes the keep-alive (mode 0) and the watchdog (mode 1) out of their step: with a step of
// ten minutes, Destroy would otherwise wait it out.
TEST_F(LinkTest, DestroyDoesNotWaitOutTheKeepAliveOrWatchdogStep)
{
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        CSWL_TCPLinkLimits limits;
        limits.stepMs = 600000;
        // The first round's link has used up the pair from SetUp, so the second round needs a
        // fresh connection.
        if (mode == 1) {
            m_pair = connectPair(m_listener);
            ASSERT_TRUE(m_pair.peer);
        }
        makeLink(limits);
        ASSERT_EQ(m_link->Init(Delivered::onPacket, &m_delivered, mode), 0);
        const auto start = std::chrono::steady_clock::now();
        m_link->Destroy();
        m_link = nullptr;
        // A wide bound for slow machines, yet far below the 600 s that a full step would take.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    }
}

TEST_F(LinkTest, WatchdogBreaksASilentLink)
{
    CSWL_TCPLinkLimits limits;
    limits.stepMs = 5; // 20 "seconds" of 10 steps: about one second
    makeLink(limits);
    // Mode 1 runs the watchdog. No receive thread is started and the peer stays open, so the break
    // can come from silence alone.
    ASSERT_EQ(m_link->Init(Delivered::onPacket, &m_delivered, 1), 0);
    ASSERT_TRUE(m_delivered.waitFor(5000, [](const Delivered& d) { return d.brokenReportsLocked() == 1; }));
    EXPECT_TRUE(m_link->IsBroken());
}

TEST_F(LinkTest, SendFragmentWritesHeadHeaderAndBytes)
{
    makeLink(CSWL_TCPLinkLimits());
    const std::string framed = fragment(3, 1, 4, 1, 0, "frag");
    // Skipping 8 bytes leaves out the head, so the link gets the fragment header and the bytes
    // separately and has to build the head itself. No length is passed; the result must still
    // match the prepared bytes exactly.
    ASSERT_EQ(m_link->SendFragment(framed.data() + 8, "frag"), 0);
    EXPECT_EQ(readFor(m_pair.peer.get(), framed.size(), 2000), framed);
    EXPECT_EQ(m_link->StartAutoRecv(), 0);
    // A second start while the thread is running gives 1 instead of 0.
    EXPECT_EQ(m_link->StartAutoRecv(), 1);
    EXPECT_EQ(m_link->StopAutoRecv(), 0);
}

} // namespace
