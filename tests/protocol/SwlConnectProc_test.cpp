// Connects of the connect procedure against real loopback listeners: a listener that accepts, a
// port nobody listens on, and a listener whose backlog is full so that connects stay pending.
#include "LoopbackPeer.h"

#include "protocol/SwlConnectProc.h"
#include "protocol/SwlPublic.h"
#include "protocol/SwlTcpLink.h"
#include "protocol/TimeInterval.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using zyn::test::Listener;

// A listener that accepts nothing, with its queue filled: further connects to it stay pending
// (the system drops their SYNs while the accept queue is full).
class FullListener final
{
public:
    // Connects up to eight sockets, and the first one that does not connect within 300 ms is taken
    // as the sign of a full queue. If all eight connect, full() stays false and the tests that
    // need a pending connect are skipped.
    FullListener() : m_listener(0)
    {
        const sockaddr_in a = zyn::test::loopbackAddress("127.0.0.1", m_listener.port());
        for (int i = 0; i < 8; ++i) {
            zyn::platform::UniqueFd filler(SWL_CreateSocket(AF_INET, SOCK_STREAM, 0));
            const bool connected =
                SWL_ConnectTimeout(filler.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a, 300) == 0;
            // Stored before the check, so the socket whose connect did not finish also stays open
            // for the life of this object.
            m_fillers.push_back(std::move(filler));
            if (!connected) {
                m_full = true;
                return;
            }
        }
    }
    bool full() const { return m_full; }
    uint16_t port() const { return m_listener.port(); }

private:
    Listener m_listener;
    std::vector<zyn::platform::UniqueFd> m_fillers;
    bool m_full = false;
};

// F_GETFD fails on a closed descriptor. It asks about the number alone, so the answer counts only
// until that number is used again.
bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

TEST(SwlConnectProcTest, HandsOutTheConnectedSocketAndKeepsNone)
{
    Listener listener;
    CSWL_ConnectProc* proc = CSWL_ConnectProc::Create("127.0.0.1", listener.port(), "127.0.0.2", 0);
    ASSERT_NE(proc, nullptr);
    int sock = proc->ConnectSynEx(2000);
    ASSERT_GE(sock, 0);
    // Destroyed before the socket is used, to show that the object keeps no hold on it.
    EXPECT_EQ(proc->Destroy(), 0);
    ASSERT_TRUE(isOpen(sock)); // the caller owns it now

    char local[16];
    uint16_t localPort = 0;
    ASSERT_EQ(SWL_GetSockName(sock, local, &localPort), 0);
    EXPECT_STREQ(local, "127.0.0.2"); // bound to the chosen local address
    zyn::platform::UniqueFd peer = listener.accept();
    ASSERT_TRUE(peer);
    EXPECT_EQ(SWL_Send(sock, "hi", 2), 2);
    EXPECT_EQ(zyn::test::readFor(peer.get(), 2, 2000), "hi");
    // Closing also sets the caller's variable to -1.
    EXPECT_EQ(SWL_CloseSocket(sock), 0);
    EXPECT_EQ(sock, -1);
}

TEST(SwlConnectProcTest, RefusedPortFailsLongBeforeTheTimeOut)
{
    // A bound socket that does not listen keeps the port taken and refuses connects.
    zyn::platform::UniqueFd bound(SWL_CreateSocket(AF_INET, SOCK_STREAM, 0));
    // Port 0 lets the system choose; getsockname then writes the chosen port into this structure
    // in network order, hence the ntohs below.
    sockaddr_in a = zyn::test::loopbackAddress("127.0.0.1", 0);
    socklen_t length = sizeof a;
    ASSERT_EQ(bind(bound.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(bound.get(), reinterpret_cast<sockaddr*>(&a), &length), 0);

    CSWL_ConnectProc* proc = CSWL_ConnectProc::Create("127.0.0.1", ntohs(a.sin_port), "127.0.0.1", 0);
    CTimeInterval elapsed;
    elapsed.Begin();
    EXPECT_EQ(proc->ConnectSynEx(5000), -1);
    // The limit of 1000 ms is the length of one slice, so a single slice waited out would already
    // fail here.
    EXPECT_LT(elapsed.GetElapsed(), 1000); // every slice fails at once
    proc->Destroy();
}

TEST(SwlConnectProcTest, PendingConnectUsesItsSlicesThenFails)
{
    FullListener listener;
    if (!listener.full())
        GTEST_SKIP() << "the listener's queue did not fill";
    CSWL_ConnectProc* proc = CSWL_ConnectProc::Create("127.0.0.1", listener.port(), "", 0);
    CTimeInterval elapsed;
    elapsed.Begin();
    EXPECT_EQ(proc->ConnectSynEx(2500), -1); // slices of 1000, 1000 and 500 ms on one connect
    // The clock restarts here, so the next measurement leaves out the first connect.
    const int64_t sliced = elapsed.GetElapsedAndRestart();
    EXPECT_GE(sliced, 2400);
    EXPECT_LT(sliced, 3500);

    EXPECT_EQ(proc->ConnectSynEx(0), -1); // one slice of 1000 ms
    const int64_t single = elapsed.GetElapsed();
    EXPECT_GE(single, 900);
    EXPECT_LT(single, 1800);
    proc->Destroy();
}

TEST(SwlConnectProcTest, BadPeerAddressFailsAtOnce)
{
    // The address has only three parts. Create still returns an object, and the failure shows at
    // the connect: -1 for a socket, null for a link.
    CSWL_ConnectProc* proc = CSWL_ConnectProc::Create("127.0.0", 80, "", 0);
    EXPECT_EQ(proc->ConnectSynEx(3000), -1);
    EXPECT_EQ(proc->ConnectLink(3000), nullptr);
    proc->Destroy();
}

// Collects what an asynchronous connect delivers.
struct AsyncResult
{
    std::mutex mutex;
    std::condition_variable done;
    // Set under the mutex together with the result. wait() tests this flag, so a delivery that
    // came before the wait is not missed.
    bool called = false;
    int sock = -1;
    CSWL_TCPLink* link = nullptr;

    bool wait(int ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return called; });
    }
    static void onSocket(int sock, void* user, int)
    {
        auto* self = static_cast<AsyncResult*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->sock = sock;
        self->called = true;
        // Notified with the mutex held: the waiter cannot return and destroy this object before
        // the notification is done.
        self->done.notify_all();
    }
    static void onLink(CSWL_TCPLink* link, void* user, int)
    {
        auto* self = static_cast<AsyncResult*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->link = link;
        self->called = true;
        self->done.notify_all();
    }
};

TEST(SwlConnectProcTest, AsyncLinkCarriesThePeerAddress)
{
    Listener listener;
    CSWL_ConnectProc* proc = CSWL_ConnectProc::Create("127.0.0.1", listener.port(), "", 0);
    AsyncResult result;
    ASSERT_EQ(proc->ConnectLinkAsync(AsyncResult::onLink, &result, 2000), 0);
    // Waits longer than the connect's own limit of 2000 ms, so that a failed connect can be
    // delivered too.
    ASSERT_TRUE(result.wait(3000));
    ASSERT_NE(result.link, nullptr);
    uint32_t address = 0;
    uint16_t port = 0;
    result.link->GetPeerAddr(&address, &port);
    // The address is in network order, as SWL_IPv4FromText gives it, and the port in host order.
    EXPECT_EQ(address, SWL_IPv4FromText("127.0.0.1"));
    EXPECT_EQ(port, listener.port());
    zyn::platform::UniqueFd peer = listener.accept();
    ASSERT_TRUE(peer);
    // SendPacket adds 8 bytes to the one byte of data, so 9 arrive at the peer.
    ASSERT_EQ(result.link->SendPacket("x", 1), 0);
    EXPECT_EQ(zyn::test::readFor(peer.get(), 9, 2000), zyn::test::packet("x"));
    result.link->Destroy();
    proc->Destroy();
}

TEST(SwlConnectProcTest, SecondAsyncConnectWhileOneRunsIsRefused)
{
    // The full queue keeps the first connect pending, so the second call finds it still running.
    FullListener listener;
    if (!listener.full())
        GTEST_SKIP() << "the listener's queue did not fill";
    CSWL_ConnectProc* proc = CSWL_ConnectProc::Create("127.0.0.1", listener.port(), "", 0);
    AsyncResult result;
    ASSERT_EQ(proc->ConnectSocketAsync(AsyncResult::onSocket, &result, 1000), 0);
    EXPECT_EQ(proc->ConnectSocketAsync(AsyncResult::onSocket, &result, 1000), 1);
    ASSERT_TRUE(result.wait(3000));
    EXPECT_EQ(result.sock, -1);
    proc->Destroy();
}

TEST(SwlConnectProcTest, DestroyAbortsARunningConnect)
{
    FullListener listener;
    if (!listener.full())
        GTEST_SKIP() << "the listener's queue did not fill";
    CSWL_ConnectProc* proc = CSWL_ConnectProc::Create("127.0.0.1", listener.port(), "", 0);
    AsyncResult result;
    ASSERT_EQ(proc->ConnectSocketAsync(AsyncResult::onSocket, &result, 10000), 0);
    CTimeInterval elapsed;
    elapsed.Begin();
    proc->Destroy(); // stops after the current slice
    EXPECT_LT(elapsed.GetElapsed(), 2000);
    // Read without the mutex, which works only because Destroy has waited for the connecting
    // thread. An aborted connect still calls back, with -1.
    EXPECT_TRUE(result.called);
    EXPECT_EQ(result.sock, -1);
}

} // namespace

namespace {

// Releases the connect object from its own completion callback.
struct ReleasingOwner
{
    CSWL_ConnectProc* proc = nullptr;
    AsyncResult result;
    static void onSocket(int sock, void* user, int reserved)
    {
        auto* self = static_cast<ReleasingOwner*>(user);
        // The result is recorded first, so the waiting test keeps the number; the close then
        // changes only this function's copy.
        AsyncResult::onSocket(sock, &self->result, reserved);
        SWL_CloseSocket(sock);
        // This runs on the connecting thread, which cannot join itself, so a helper thread has to
        // finish the release.
        self->proc->Destroy();
    }
};

TEST(SwlConnectProcTest, DestroyFromTheCompletionCallback)
{
    Listener listener;
    static ReleasingOwner owner; // outlives the helper thread that finishes the release
    // Stored before the connect starts, because the callback may use it at once.
    owner.proc = CSWL_ConnectProc::Create("127.0.0.1", listener.port(), "", 0);
    ASSERT_EQ(owner.proc->ConnectSocketAsync(ReleasingOwner::onSocket, &owner, 2000), 0);
    ASSERT_TRUE(owner.result.wait(3000));
    EXPECT_GE(owner.result.sock, 0);
    // The callback signals the result before it calls Destroy, so the release may not have begun
    // yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the helper joins and deletes
}

} // namespace
