/*
 * Exercises the shared counter, the lock guard, the listener set and the locked list, vector and
 * map through their public calls. Most tests fill a container on one thread, then check both the
 * returned value and what is left inside. The harder ones make callbacks or element copies throw,
 * or let a callback change the container being walked, and check which elements were still
 * visited. Threads appear only where a lock has to be seen from outside its owner and where pushes
 * and pops compete.
 */
#include "common/AtomicInt.h"
#include "common/ListenerSet.h"
#include "common/LockedContainers.h"
#include "common/Mutex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace zyn;

namespace {

// Reads the content through forEach, whose callback has to return true for the walk to go on.
template <class C>
std::vector<int> items(C& c)
{
    std::vector<int> out;
    c.forEach([&](const int& v) {
        out.push_back(v);
        return true;
    });
    return out;
}

// A value whose copy throws for the value named by g_throwOn.
int g_throwOn = -1;
struct Fragile
{
    int v = 0;
    explicit Fragile(int value) : v(value) {}
    // Declaring this constructor suppresses the implicit move, so even a temporary is copied and
    // can throw. Assignment is defaulted and does not throw.
    Fragile(const Fragile& o) : v(o.v)
    {
        if (v == g_throwOn)
            throw std::runtime_error("copy");
    }
    Fragile& operator=(const Fragile&) = default;
    bool operator==(const Fragile& o) const { return v == o.v; }
};

} // namespace

TEST(AtomicInt, ResultsAreBeforeForAddAndExchangeAndAfterForIncrementDecrement)
{
    AtomicInt n(5);
    EXPECT_EQ(n.add(3), 5);
    // Adding 0 reads the counter without changing it: 8 shows that add(3) stored 5 + 3 although it
    // returned the old 5.
    EXPECT_EQ(n.add(0), 8);
    EXPECT_EQ(n.increment(), 9);
    EXPECT_EQ(n.decrement(), 8);
    EXPECT_EQ(n.exchange(-1), 8);
    EXPECT_EQ(n.value(), -1);
}

TEST(CriticalSectionGuard, NullGuardsNothingAndRealOneLocks)
{
    {
        CriticalSectionGuard g(nullptr);
    }
    CriticalSection cs;
    {
        CriticalSectionGuard g(&cs);
        // Starts as true, the failing answer, so the check below passes only if the thread really
        // stored a refused tryLock.
        std::atomic<bool> other{true};
        // The attempt needs a second thread, because the lock is re-entrant and would let its
        // owner in again.
        std::thread t([&] {
            other = cs.tryLock();
            if (other)
                cs.unlock();
        });
        t.join();
        EXPECT_FALSE(other.load());
        EXPECT_TRUE(cs.tryLock()); // re-entrant for the owner
        // Balances the tryLock above. Without it the section would stay held once after the guard
        // is gone, and the thread below could not enter.
        cs.unlock();
    }
    std::atomic<bool> after{false};
    std::thread t([&] {
        after = cs.tryLock();
        if (after)
            cs.unlock();
    });
    t.join();
    EXPECT_TRUE(after.load());
}

TEST(LockedList, BasicOperationsLockedAndUnlocked)
{
    for (bool locked : {true, false}) {
        LockedList<int> l(locked);
        int out = 42;
        EXPECT_FALSE(l.popFront(out));
        // Popping from an empty list leaves the output argument as it was.
        EXPECT_EQ(out, 42);
        l.pushBack(2);
        l.pushBack(3);
        l.pushFront(1);
        EXPECT_EQ(items(l), (std::vector<int>{1, 2, 3}));
        EXPECT_TRUE(l.contains(2));
        EXPECT_FALSE(l.contains(7));
        EXPECT_TRUE(l.popFront(out));
        EXPECT_EQ(out, 1);
        EXPECT_EQ(l.size(), 2u);
        l.clear();
        EXPECT_EQ(l.size(), 0u);
    }
}

// Listener 1 is added twice and throws after logging, yet the first round logs 1, 2: the duplicate
// and the null are ignored and the throw does not keep listener 2 from its call. One remove is
// enough to drop listener 1, so the second round adds only a 2.
TEST(ListenerSet, CallsEachListenerOnceInOrderAndNoneAfterRemoval)
{
    struct Tally
    {
        std::vector<int>* log;
        int id;
    };
    std::vector<int> log;
    Tally a{&log, 1};
    Tally b{&log, 2};
    ListenerSet<Tally> set;
    set.add(&a);
    set.add(&b);
    set.add(&a);
    set.add(nullptr);
    const auto ring = [](Tally& t) {
        t.log->push_back(t.id);
        if (t.id == 1)
            throw std::runtime_error("a listener that throws");
    };
    set.notifyAll(ring);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    set.remove(&a);
    set.notifyAll(ring);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 2}));
}

TEST(LockedList, FindIfGivesFirstMatchOrFallback)
{
    LockedList<int> l;
    for (int v : {1, 4, 6, 8})
        l.pushBack(v);
    EXPECT_EQ(l.findIf([](int v) { return v % 2 == 0; }, -1), 4);
    EXPECT_EQ(l.findIf([](int v) { return v > 100; }, -1), -1);
}

TEST(LockedList, ForEachSurvivesThrowingCallbackAndStopsOnFalse)
{
    LockedList<int> l;
    for (int v : {1, 2, 3, 4})
        l.pushBack(v);
    std::vector<int> seen;
    l.forEach([&](int v) {
        seen.push_back(v);
        // A callback that throws counts as one that wants to go on, so 3 and 4 are still visited.
        if (v == 2)
            throw std::runtime_error("boom");
        return true;
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    seen.clear();
    l.forEach([&](int v) {
        seen.push_back(v);
        // Returning false ends the walk after the current element, which is why 2 is still in the
        // result.
        return v != 2;
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(LockedList, ThrowingCopyIsSkippedElementByElement)
{
    LockedList<Fragile> l;
    for (int v : {1, 2, 3})
        l.pushBack(Fragile(v));
    // Set only after the list is filled, because pushBack of a Fragile copies it and would throw
    // for 2 here.
    g_throwOn = 2;
    std::vector<int> seen;
    l.forEach([&](const Fragile& f) {
        seen.push_back(f.v);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<int>{1, 3}));
    // Element 2 would match first, but its copy throws, so it is passed over and 3 is returned.
    EXPECT_EQ(l.findIf([](const Fragile& f) { return f.v >= 2; }, Fragile(-5)).v, 3);
    EXPECT_EQ(l.removeIf([](const Fragile&) { return true; }), 2u); // the unreadable one stays
    // The variable is global, so it goes back to a value that no element has before another test
    // can copy a Fragile.
    g_throwOn = -1;
    EXPECT_EQ(l.size(), 1u);
}

TEST(LockedList, UpdateIfStopsAtFirstMatchEvenWhenUnchanged)
{
    LockedList<int> l;
    for (int v : {5, 10, 10})
        l.pushBack(v);
    int old = -7;
    auto isTen = [](int v) { return v == 10; };
    auto differs = [](int a, int b) { return a != b; };
    // The first 10 matches but does not differ from the new value, so nothing is stored, old keeps
    // -7 and the second 10 is not tried.
    EXPECT_FALSE(l.updateIf(isTen, differs, 10, old));
    EXPECT_EQ(old, -7);
    EXPECT_TRUE(l.updateIf(isTen, differs, 11, old));
    EXPECT_EQ(old, 10);
    EXPECT_EQ(items(l), (std::vector<int>{5, 11, 10}));
}

TEST(LockedList, RemoveIfReportsEachRemovedOnceBeforeRemoval)
{
    LockedList<int> l;
    for (int v = 1; v <= 6; ++v)
        l.pushBack(v);
    std::vector<int> removed;
    const size_t n = l.removeIf([](int v) { return v % 2 == 0; },
                                [&](int v) {
                                    removed.push_back(v);
                                    EXPECT_TRUE(l.contains(v)); // still there, re-entrant lock
                                });
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(removed, (std::vector<int>{2, 4, 6}));
    EXPECT_EQ(items(l), (std::vector<int>{1, 3, 5}));
    int out = 0;
    // The list is now 1, 3, 5, so the first value above 1 is 3.
    EXPECT_TRUE(l.removeFirstIf([](int v) { return v > 1; }, out));
    EXPECT_EQ(out, 3);
    // Both remaining elements, 1 and 5, match, but the limit of 1 stops after the first; the empty
    // braces stand for no removal callback.
    EXPECT_EQ(l.removeIf([](int) { return true; }, {}, 1), 1u); // the limit bounds the walk
    EXPECT_EQ(items(l), (std::vector<int>{5}));
}

TEST(LockedList, ClearWithCallsDeleterEvenWhenOneThrows)
{
    LockedList<int> l;
    for (int v : {1, 2, 3})
        l.pushBack(v);
    std::vector<int> deleted;
    l.clearWith([&](int v) {
        deleted.push_back(v);
        // Throws an int, so a handler for std::exception alone would not be enough to reach 2 and
        // 3.
        if (v == 1)
            throw 1;
    });
    EXPECT_EQ(deleted, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(l.size(), 0u);
}

// A callback that adds and removes elements of the container it walks (the registry's listeners
// do this) must neither crash nor skip or repeat the remaining elements.
template <class C>
void mutateDuringWalk()
{
    C c;
    for (int v = 0; v < 100; ++v)
        c.pushBack(v);
    std::vector<int> seen;
    c.forEach([&](int v) {
        seen.push_back(v);
        // Returns before the removals below, so no appended element is taken out and the final
        // size can be computed.
        if (v >= 100)
            return false; // the first appended element ends the walk
        if (v % 10 == 0) {
            // Appended values start at 1000 (v = 0 gives 1000 to 1049, v = 10 gives 2000 to 2049),
            // so they cannot be mistaken for the originals below 100.
            for (int k = 0; k < 50; ++k)
                c.pushBack(1000 + v * 100 + k); // forces vector growth
        }
        int gone = 0;
        c.removeFirstIf([&](int x) { return x == v; }, gone); // remove the current one
        // At v = 2 this removes 3 before the walk gets there, at v = 5 it removes 6, and so on up
        // to 99.
        c.removeIf([&](int x) { return x == v + 1 && x % 3 == 0; }); // and sometimes the next
        return true;
    });
    // Every original element is seen once unless it was removed before its turn.
    std::vector<int> originals;
    for (int v : seen)
        if (v < 100)
            originals.push_back(v);
    // Strictly rising values show that no original was repeated or visited out of order.
    for (size_t i = 1; i < originals.size(); ++i)
        EXPECT_LT(originals[i - 1], originals[i]);
    for (int v = 0; v < 100; ++v) {
        // Each multiple of 3 is removed by the element before it, except 0, which has none.
        const bool removedEarly = (v % 3 == 0) && v > 0;
        const bool wasSeen = std::find(originals.begin(), originals.end(), v) != originals.end();
        EXPECT_EQ(wasSeen, !removedEarly) << v;
    }
    // Originals are all gone; the added ones remain, in order.
    EXPECT_FALSE(c.contains(1));
    const size_t batches =
        std::count_if(originals.begin(), originals.end(), [](int v) { return v % 10 == 0; });
    // The batches come from 0, 10, 20, 40, 50, 70 and 80, so 7 * 50 = 350 elements remain.
    EXPECT_EQ(batches, 7u); // 30, 60 and 90 were removed before their turn
    EXPECT_EQ(c.size(), batches * 50u);
}

TEST(LockedList, CallbackMutatingTheListMidWalk)
{
    mutateDuringWalk<LockedList<int>>();
}
TEST(LockedVector, CallbackMutatingTheVectorMidWalk)
{
    mutateDuringWalk<LockedVector<int>>();
}

TEST(LockedVector, RemoveFirstIfKeepsOrder)
{
    LockedVector<std::string> v;
    for (const char* s : {"a", "b", "c", "d"})
        v.pushBack(s);
    std::string out;
    EXPECT_TRUE(v.removeFirstIf([](const std::string& s) { return s == "b"; }, out));
    EXPECT_EQ(out, "b");
    std::string joined;
    v.forEach([&](const std::string& s) {
        joined += s;
        return true;
    });
    EXPECT_EQ(joined, "acd");
}

TEST(LockedMap, InsertKeepsFirstAndSetHonoursTheFlag)
{
    LockedMap<std::string, int> m;
    m.insert("a", 1);
    m.insert("a", 2);
    int out = 0;
    EXPECT_TRUE(m.get("a", out));
    EXPECT_EQ(out, 1);
    // With the flag false, set refuses to create a missing key but, as shown for "a" below, still
    // overwrites an existing one.
    EXPECT_FALSE(m.set("b", 5, false));
    EXPECT_FALSE(m.get("b", out));
    EXPECT_TRUE(m.set("b", 5, true));
    EXPECT_TRUE(m.set("a", 3, false));
    EXPECT_TRUE(m.get("a", out));
    EXPECT_EQ(out, 3);
    EXPECT_EQ(m.erase("a"), 1u);
    EXPECT_EQ(m.erase("a"), 0u);
    EXPECT_EQ(m.size(), 1u);
    m.forEach([&](const std::string& k, int) {
        m.erase(k); // erasing during a walk is safe
        return true;
    });
    EXPECT_EQ(m.size(), 0u);
}

TEST(LockedList, ConcurrentPushAndPopLoseNothing)
{
    LockedList<int> l;
    constexpr int kPerThread = 20000;
    std::atomic<long> sum{0};
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread pushes its own range, so together they push 0 to 79999 exactly once.
            for (int i = 0; i < kPerThread; ++i)
                l.pushBack(t * kPerThread + i);
        });
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            int v;
            // A failed pop only means that the list is empty at this moment, so the consumers go
            // by the shared count of taken elements and not by popFront.
            while (taken.load() < 4 * kPerThread) {
                if (l.popFront(v)) {
                    sum += v;
                    ++taken;
                }
            }
        });
    for (auto& th : threads)
        th.join();
    // The expected sum is 80000 * 79999 / 2 = 3199960000, more than a 32-bit int can hold, hence
    // the long arithmetic.
    const long n = 4L * kPerThread;
    EXPECT_EQ(sum.load(), n * (n - 1) / 2);
}
