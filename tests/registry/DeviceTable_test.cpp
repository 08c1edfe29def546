/*
 * Checks that a device table keeps its insertion order and its lookup by MAC in step while records
 * are pushed, replaced, removed and cleared, first on the bare table and then through the
 * registry. The bare-table tests build numbered records, look them up by parsed address and
 * compare the walk order with an expected list. The registry tests go through its add, change and
 * remove calls instead. The last of them runs two writers and a reader at once, then compares the
 * listener calls, collected under a mutex, with what is left in the table.
 */
#include "registry/DeviceManager.h"
#include "registry/DeviceTable.h"

#include "RegistryTestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using zyn::DeviceInfo;
using zyn::DeviceInfoPtr;
using zyn::DeviceManager;
using zyn::DeviceTable;
using zyn::MacAddress;

namespace {

// Writes the low 24 bits of i as the last three octets: 300 is 0x00012C, so macOf(300) ends in
// 00:01:2C. Numbers below 2^24 give distinct addresses.
std::string macOf(int i)
{
    // Six two-digit octets and five colons are 17 characters, plus the terminating zero.
    char mac[18];
    std::snprintf(mac, sizeof mac, "AA:BB:CC:%02X:%02X:%02X", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
    return mac;
}

// runningTime lets a test tell two records of the same MAC apart.
std::shared_ptr<DeviceInfo> tableRecord(const std::string& mac, int runningTime = 0)
{
    auto d = std::make_shared<DeviceInfo>(mac.c_str());
    d->ip1 = "127.0.0.2";
    d->devName = "cam";
    d->runningTime = runningTime;
    return d;
}

// An empty pointer is listed as "null", so its place in the order can be checked too.
std::vector<std::string> macsInOrder(DeviceTable& t)
{
    std::vector<std::string> macs;
    t.forEach([&](const DeviceInfoPtr& d) {
        macs.push_back(d ? d->mac : "null");
        return true;
    });
    return macs;
}

MacAddress mac(const std::string& text)
{
    return MacAddress::fromText(text);
}

} // namespace

TEST(DeviceTable, IndexFollowsRemovalsAndCompaction)
{
    DeviceTable t;
    constexpr int kCount = 100;
    for (int i = 0; i < kCount; ++i)
        t.pushBack(tableRecord(macOf(i)));
    // Removing every other record drops half the storage: the slots move, the index follows.
    for (int i = 0; i < kCount; i += 2)
        ASSERT_NE(t.remove(mac(macOf(i))), nullptr) << i;
    EXPECT_EQ(t.size(), static_cast<size_t>(kCount / 2));
    for (int i = 0; i < kCount; ++i) {
        // The record's own MAC is compared as well, because an index left pointing at old slots
        // could return a neighbour's record.
        const DeviceInfoPtr found = t.find(mac(macOf(i)));
        if (i % 2 == 0)
            EXPECT_EQ(found, nullptr) << i;
        else
            ASSERT_TRUE(found && found->mac == macOf(i)) << i;
    }
    EXPECT_EQ(t.remove(mac(macOf(0))), nullptr) << "a second removal finds nothing";
    // Text that does not form an address must find nothing.
    EXPECT_EQ(t.find(mac("not a mac")), nullptr);
}

TEST(DeviceTable, ByMacFindsAnyTextFormAndKeepsTheGivenText)
{
    DeviceTable t;
    t.pushBack(tableRecord("aa-bb-cc-00-00-01"));
    const DeviceInfoPtr found = t.find(mac("AA:BB:CC:00:00:01"));
    ASSERT_NE(found, nullptr);
    // Only the lookup ignores separators and letter case; the record's own spelling is left as it
    // was given.
    EXPECT_EQ(found->mac, "aa-bb-cc-00-00-01");
}

// A push does not reject a MAC that is already there. The index must lead to the earliest record,
// and once that one is removed, to the next one of the same MAC.
TEST(DeviceTable, DuplicatePushesFindTheFirstThenTheNext)
{
    DeviceTable t;
    auto first = tableRecord("AA:BB:CC:00:00:01", 1);
    auto second = tableRecord("aa:bb:cc:00:00:01", 2);
    t.pushBack(first);
    t.pushBack(tableRecord("AA:BB:CC:00:00:02"));
    t.pushBack(second);
    // Pointers are compared, since both records stand for the same address.
    EXPECT_EQ(t.find(mac("AA:BB:CC:00:00:01")), first);
    EXPECT_EQ(t.remove(mac("AA:BB:CC:00:00:01")), first);
    EXPECT_EQ(t.find(mac("AA:BB:CC:00:00:01")), second);
}

TEST(DeviceTable, GenericOperationsKeepTheIndex)
{
    DeviceTable t;
    for (int i = 0; i < 4; ++i)
        t.pushBack(tableRecord(macOf(i)));
    t.pushBack(nullptr); // kept in order, never found by MAC

    // A replacement under another MAC moves the record's index entry.
    DeviceInfoPtr old;
    auto moved = tableRecord(macOf(9));
    // The predicate tests d first because the table also holds an empty pointer.
    ASSERT_TRUE(t.updateIf([](const DeviceInfoPtr& d) { return d && d->mac == macOf(1); }, {}, moved, old));
    EXPECT_EQ(t.find(mac(macOf(1))), nullptr);
    EXPECT_EQ(t.find(mac(macOf(9))), moved);

    // Removal by predicate, from inside a walk's callback.
    t.forEach([&](const DeviceInfoPtr& d) {
        // The record removed lies ahead of the one being visited, so the walk has to cope with its
        // list shrinking under it.
        if (d && d->mac == macOf(0))
            t.removeIf([](const DeviceInfoPtr& x) { return x && x->mac == macOf(2); });
        return true;
    });
    EXPECT_EQ(t.find(mac(macOf(2))), nullptr);
    // From 0, 1, 2, 3, null: 1 became 9 in its place, then 2 was removed, which leaves 0, 9, 3,
    // null.
    EXPECT_EQ(macsInOrder(t), (std::vector<std::string>{macOf(0), macOf(9), macOf(3), "null"}));

    t.clear();
    EXPECT_EQ(t.find(mac(macOf(0))), nullptr);
    EXPECT_TRUE(t.empty());
}

TEST(DeviceTable, ReplaceIfAsksTheComparisonAndKeepsThePlace)
{
    DeviceTable t;
    t.pushBack(tableRecord(macOf(0)));
    t.pushBack(tableRecord(macOf(1)));
    auto next = tableRecord(macOf(0), 5);
    DeviceInfoPtr previous;
    const auto never = [](const DeviceInfoPtr&, const DeviceInfoPtr&) { return false; };
    // The three outcomes: a comparison that says no leaves the record, a MAC not in the table is
    // Absent, and a null comparison replaces without asking.
    EXPECT_EQ(t.replaceIf(mac(macOf(0)), next, never, previous), DeviceTable::Put::Unchanged);
    EXPECT_EQ(t.replaceIf(mac(macOf(7)), next, nullptr, previous), DeviceTable::Put::Absent);
    EXPECT_EQ(t.replaceIf(mac(macOf(0)), next, nullptr, previous), DeviceTable::Put::Replaced);
    // previous receives the record that was pushed out: its runningTime is 0, that of next is 5.
    EXPECT_EQ(previous->runningTime, 0);
    EXPECT_EQ(macsInOrder(t), (std::vector<std::string>{macOf(0), macOf(1)}));
    EXPECT_EQ(t.find(mac(macOf(0))), next);

    // A comparison that removes the record itself: nothing is replaced.
    const auto removing = [&](const DeviceInfoPtr&, const DeviceInfoPtr&) {
        t.remove(mac(macOf(0)));
        return true;
    };
    // The comparison answers true, but its record is gone by then. The new record must not be put
    // in instead, so the lookup below finds nothing.
    EXPECT_EQ(t.replaceIf(mac(macOf(0)), tableRecord(macOf(0), 9), removing, previous),
              DeviceTable::Put::Unchanged);
    EXPECT_EQ(t.find(mac(macOf(0))), nullptr);
}

// ---- through the registry -------------------------------------------------------------------

class DeviceTableRegistryTest : public ::testing::Test
{
protected:
    // Cleared on both sides of a test, so that settings neither come in from an earlier test nor
    // leak into a later one.
    void SetUp() override { zyn::test::clearProgramSettings(); }
    void TearDown() override { zyn::test::clearProgramSettings(); }

    DeviceManager reg;
};

TEST_F(DeviceTableRegistryTest, OrderIsInsertionOrderAndAChangeKeepsThePlace)
{
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(reg.addDevice(tableRecord(macOf(i)), false));
    ASSERT_TRUE(reg.removeDevice(macOf(1), false));
    // A MAC that was removed and added again goes to the end: 0, 2, 3, 1. The two changes after it
    // leave that order alone.
    ASSERT_TRUE(reg.addDevice(tableRecord(macOf(1)), false));
    ASSERT_TRUE(reg.addDevice(tableRecord(macOf(2), 60), false));
    ASSERT_TRUE(reg.setRunningTime(macOf(0), 30));
    EXPECT_EQ(macsInOrder(reg.table(false)),
              (std::vector<std::string>{macOf(0), macOf(2), macOf(3), macOf(1)}));
    EXPECT_EQ(reg.getDevice(macOf(2))->runningTime, 60);
    EXPECT_EQ(reg.getDevice(macOf(0))->runningTime, 30);
}

// Two threads add, change and remove the same MACs while a third walks the table and looks
// records up. Afterwards each MAC's listener calls agree with the table (listeners run outside
// the lock, so calls of two threads may arrive in either order: their counts are compared): one
// more add than removals exactly when the MAC is present; a walk never meets a record twice.
TEST_F(DeviceTableRegistryTest, TwoWritersAndAReaderAgreeWithTheListeners)
{
    // The writers step through the MACs by 7, which shares no factor with 64, so 64 rounds in a
    // row touch each MAC once.
    constexpr int kMacs = 64;
    constexpr int kRounds = 300;
    std::mutex m;
    std::map<std::string, std::vector<char>> calls; // per canonical MAC: 'a', 'c', 'r'
    const auto note = [&](const DeviceInfoPtr& d, char what) {
        std::lock_guard<std::mutex> l(m);
        // Keyed by the canonical text, so that one device's calls land in one sequence whatever
        // spelling its record has.
        calls[MacAddress::fromText(d->mac).text()].push_back(what);
    };
    reg.setAddedListener([&](const DeviceInfoPtr& d) { note(d, 'a'); })
        .setChangedListener([&](const DeviceInfoPtr&, const DeviceInfoPtr& d) { note(d, 'c'); })
        .setRemovedListener([&](const DeviceInfoPtr& d) { note(d, 'r'); });

    std::atomic<bool> stop{false};
    std::atomic<long> duplicateWalks{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // A new map for each walk: a record may turn up again in the next walk, but not twice
            // in one.
            std::map<std::string, int> seen;
            reg.forEachDevice([&](const DeviceInfoPtr& d) {
                if (++seen[MacAddress::fromText(d->mac).text()] > 1)
                    ++duplicateWalks;
                return true;
            });
            for (int i = 0; i < kMacs; i += 7)
                (void)reg.getDevice(macOf(i));
        }
    });
    const auto writer = [&](int seed) {
        for (int round = 0; round < kRounds; ++round) {
            // With seed 0, round 9 gives MAC 63 and removes it (9 % 3 is 0); round 10 gives 70 %
            // 64 = 6 and adds it with runningTime 0.
            const int i = (round * 7 + seed) % kMacs;
            if ((round + seed) % 3 == 0)
                reg.removeDevice(macOf(i), false);
            else
                reg.addDevice(tableRecord(macOf(i), round % 5), false);
        }
    };
    std::thread a(writer, 0);
    std::thread b(writer, 1);
    a.join();
    b.join();
    // The reader is stopped only after both writers have ended, so its walks can overlap their
    // whole run.
    stop.store(true);
    reader.join();

    EXPECT_EQ(duplicateWalks.load(), 0);
    std::lock_guard<std::mutex> l(m);
    size_t present = 0;
    for (const auto& [canonical, seq] : calls) {
        const auto adds = std::count(seq.begin(), seq.end(), 'a');
        const auto removals = std::count(seq.begin(), seq.end(), 'r');
        const bool inTable = reg.getDevice(canonical) != nullptr;
        // For example two adds and one removal give 1, so the record must be there; two of each
        // give 0, so it must not.
        EXPECT_EQ(adds - removals, inTable ? 1 : 0) << canonical;
        present += inTable ? 1 : 0;
    }
    // Catches a record that sits in the table without a listener call: it would be counted here
    // but not in present.
    EXPECT_EQ(reg.getDeviceCount(), present);
}
