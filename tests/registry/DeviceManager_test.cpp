/*
 * Checks the device registry through what its callers see: return values, listener calls and
 * lookups. Records enter by addDevice, which refuses, adds, replaces or keeps what it has, and
 * leave by removeDevice; the bool argument picks the manual or the searched table, while lookups
 * without it read the table the manual mode selects. Stored records are compared by pointer, which
 * tells a replaced record from a kept one. The reboot watch tests take one MAC out of the table
 * and back, with the boot time deciding whether that was a restart. The last tests call the
 * registry from its own listeners and from several threads.
 */
#include "registry/DeviceManager.h"

#include "RegistryTestEnv.h"

#include "../support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using zyn::DeviceInfo;
using zyn::DeviceInfoPtr;
using zyn::DeviceManager;

namespace {

// Two calls with the same arguments give separate objects with equal fields, so adding the second
// is an unchanged repeat until a test sets a field of its own.
std::shared_ptr<DeviceInfo> record(const std::string& mac, const std::string& ip = "127.0.0.2")
{
    auto d = std::make_shared<DeviceInfo>(mac.c_str());
    d->ip1 = ip;
    d->devName = "cam";
    d->productSeries = "Zyn_IPC";
    return d;
}

// Counts and keeps what the listeners saw.
struct Recorder
{
    // Guards the lists inside the listeners and calls(). Tests that read a list directly do so
    // after the registry call has returned.
    std::mutex m;
    std::vector<DeviceInfoPtr> added, removed;
    std::vector<std::pair<DeviceInfoPtr, DeviceInfoPtr>> changed;

    // The listeners keep a pointer to this recorder, so it must stay in place for as long as the
    // registry may call them.
    void install(DeviceManager& reg)
    {
        reg.setAddedListener([this](const DeviceInfoPtr& d) {
               std::lock_guard<std::mutex> l(m);
               added.push_back(d);
           })
            .setChangedListener([this](const DeviceInfoPtr& o, const DeviceInfoPtr& n) {
                std::lock_guard<std::mutex> l(m);
                changed.emplace_back(o, n);
            })
            .setRemovedListener([this](const DeviceInfoPtr& d) {
                std::lock_guard<std::mutex> l(m);
                removed.push_back(d);
            });
    }
    size_t calls()
    {
        std::lock_guard<std::mutex> l(m);
        return added.size() + changed.size() + removed.size();
    }
};

class DeviceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { zyn::test::clearProgramSettings(); }
    void TearDown() override { zyn::test::clearProgramSettings(); }

    DeviceManager reg;
    Recorder rec;
};

} // namespace

TEST_F(DeviceManagerTest, UnchangedRepeatCallsNothingAndOneDifferingFieldCallsChanged)
{
    rec.install(reg);
    auto first = record("AA:BB:CC:00:00:01");
    ASSERT_TRUE(reg.addDevice(first, false));
    ASSERT_EQ(rec.added.size(), 1u);
    EXPECT_EQ(rec.added[0], first);

    // True here means the record was accepted, not that it was stored: nothing differs, so the
    // first object stays and no listener runs.
    EXPECT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:01"), false));
    EXPECT_EQ(rec.calls(), 1u);
    EXPECT_EQ(reg.getDevice("AA:BB:CC:00:00:01"), first) << "an unchanged repeat keeps the old record";

    auto second = record("AA:BB:CC:00:00:01");
    // One field is enough to make a change: -1, its value in a new record, against 120.
    second->runningTime = 120;
    EXPECT_TRUE(reg.addDevice(second, false));
    ASSERT_EQ(rec.changed.size(), 1u);
    EXPECT_EQ(rec.changed[0].first, first);
    EXPECT_EQ(rec.changed[0].second, second);
    EXPECT_EQ(first->runningTime, -1) << "the old record stays as it was";
    EXPECT_EQ(reg.getDevice("aa:bb:cc:00:00:01"), second);
    EXPECT_EQ(reg.getDeviceCount(), 1u);
}

TEST_F(DeviceManagerTest, RefusedRecords)
{
    rec.install(reg);
    int filterCalls = 0;
    // True refuses the record. The count shows which refusals come earlier: after the null record
    // and the empty MAC it is still 0.
    reg.setFilter([&](const DeviceInfoPtr& d) {
        ++filterCalls;
        return d->mac.rfind("11:22:33", 0) == 0;
    });
    EXPECT_FALSE(reg.addDevice(nullptr, false));
    EXPECT_FALSE(reg.addDevice(record(""), false));
    EXPECT_EQ(filterCalls, 0);
    EXPECT_FALSE(reg.addDevice(record("00:00:00:00:00:00"), false));
    EXPECT_FALSE(reg.addDevice(record("11:22:33:44:55:66"), true));
    EXPECT_EQ(rec.calls(), 0u);
    EXPECT_EQ(reg.table(false).size() + reg.table(true).size(), 0u);

    // A single digit other than zero makes a valid MAC, wherever it stands; only the MAC of all
    // zeros is refused.
    EXPECT_TRUE(reg.addDevice(record("00:00:00:00:00:01"), false));
    EXPECT_TRUE(reg.addDevice(record("00:00:00:00:10:00"), false));
    EXPECT_EQ(rec.added.size(), 2u);
}

TEST_F(DeviceManagerTest, RepeatDifferingInLetterCaseUpdatesTheSameSlot)
{
    rec.install(reg);
    ASSERT_TRUE(reg.addDevice(record("aa:bb:cc:00:00:01"), true));
    ASSERT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:02"), true));
    // Same key as the first record, so it replaces that one: two records, two adds, one change.
    ASSERT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:01"), true));
    EXPECT_EQ(reg.table(true).size(), 2u);
    EXPECT_EQ(rec.added.size(), 2u);
    EXPECT_EQ(rec.changed.size(), 1u) << "the MAC text itself differs";
    std::vector<std::string> order;
    // The visitor returns true to go on. The new text comes first, so the replacement took the
    // place of the old record and was not appended behind the second device.
    reg.table(true).forEach([&](const DeviceInfoPtr& d) {
        order.push_back(d->mac);
        return true;
    });
    EXPECT_EQ(order, (std::vector<std::string>{"AA:BB:CC:00:00:01", "AA:BB:CC:00:00:02"}));
}

TEST_F(DeviceManagerTest, ManualModeSelectsTheTableOfLookups)
{
    // One manual device against two searched ones, so the count alone tells which table a lookup
    // read: 2 before the mode is set, 1 after.
    ASSERT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:01"), true));
    ASSERT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:02"), false));
    ASSERT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:03"), false));
    EXPECT_EQ(reg.getDevice("AA:BB:CC:00:00:01"), nullptr);
    EXPECT_EQ(reg.getDeviceCount(), 2u);
    reg.setManualMode(1);
    EXPECT_NE(reg.getDevice("AA:BB:CC:00:00:01"), nullptr);
    EXPECT_EQ(reg.getDevice("AA:BB:CC:00:00:02"), nullptr);
    EXPECT_EQ(reg.getDeviceCount(), 1u);
    // Compares addresses: the active table is the manual table itself, not a copy of it.
    EXPECT_EQ(&reg.activeTable(), &reg.table(true));
    EXPECT_EQ(reg.getDevice(""), nullptr);
    // The cast gives the null a C string type, so that this form of the lookup is the one called.
    EXPECT_EQ(reg.getDevice(static_cast<const char*>(nullptr)), nullptr);
}

TEST_F(DeviceManagerTest, RemoveDevice)
{
    rec.install(reg);
    // Removing an unknown device returns null and leaves the removed listener alone.
    EXPECT_EQ(reg.removeDevice("AA:BB:CC:00:00:01", false), nullptr);
    EXPECT_EQ(rec.calls(), 0u);
    auto d = record("AA:BB:CC:00:00:01");
    ASSERT_TRUE(reg.addDevice(d, false));
    EXPECT_EQ(reg.removeDevice("aa:bb:cc:00:00:01", true), nullptr) << "other table";
    EXPECT_EQ(reg.removeDevice("aa:bb:cc:00:00:01", false), d);
    ASSERT_EQ(rec.removed.size(), 1u);
    EXPECT_EQ(rec.removed[0], d);
    EXPECT_EQ(reg.getDeviceCount(), 0u);
}

TEST_F(DeviceManagerTest, NoListenersUpdateSilently)
{
    EXPECT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:01"), false));
    EXPECT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:01", "127.0.0.9"), false));
    EXPECT_EQ(reg.getDevice("AA:BB:CC:00:00:01")->ip1, "127.0.0.9");
    EXPECT_NE(reg.removeDevice("AA:BB:CC:00:00:01", false), nullptr);
    // Installing and clearing functions again.
    rec.install(reg);
    // An empty function and nullptr both clear a listener. The device was removed above, so the
    // next add is a new one and would be counted if the recorder were still installed.
    reg.setAddedListener({}).setChangedListener(nullptr).setRemovedListener({});
    EXPECT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:01"), false));
    EXPECT_EQ(rec.calls(), 0u);
}

TEST_F(DeviceManagerTest, AddressOverrides)
{
    rec.install(reg);
    zyn::test::setProgramSetting("Test", "DeviceIp", "127.0.1.1");
    zyn::test::setProgramSetting("Test", "DeviceIp2", "127.0.1.2");
    zyn::test::setProgramSetting("Test.AA:BB:CC:00:00:02", "DeviceIp1", "127.0.2.1");
    zyn::test::setProgramSetting("Test.AA:BB:CC:00:00:02", "DeviceIp2", "127.0.2.2");

    ASSERT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:01"), false));
    ASSERT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:02"), false));
    auto a = reg.getDevice("AA:BB:CC:00:00:01");
    auto b = reg.getDevice("AA:BB:CC:00:00:02");
    EXPECT_EQ(a->ip1, "127.0.1.1");
    EXPECT_EQ(a->ip2, "127.0.1.2");
    EXPECT_EQ(b->ip1, "127.0.2.1");
    EXPECT_EQ(b->ip2, "127.0.2.2");

    // The per-MAC section is named after the MAC exactly as the record holds it.
    ASSERT_TRUE(reg.addDevice(record("aa:bb:cc:00:00:03"), false));
    EXPECT_EQ(reg.getDevice("AA:BB:CC:00:00:03")->ip1, "127.0.1.1");

    // The overrides apply before the change test: a repeat is not a change.
    EXPECT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:02"), false));
    EXPECT_TRUE(rec.changed.empty());
    EXPECT_EQ(rec.added.size(), 3u);

    zyn::test::clearProgramSettings();
    EXPECT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:02"), false));
    ASSERT_EQ(rec.changed.size(), 1u);
    EXPECT_EQ(rec.changed[0].second->ip1, "127.0.0.2");
    EXPECT_EQ(rec.changed[0].second->ip2, "");
}

TEST_F(DeviceManagerTest, SearchedTableIsBoundedBySetting)
{
    rec.install(reg);
    // Set when the registry already exists, so the limit cannot be a value fixed in its
    // constructor.
    zyn::test::setProgramSetting("Search", "MaxDevices", "3");
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:0" + std::to_string(i)), false));
    // The table holds three devices, so a fourth MAC is refused; no listener reports it and the
    // size stays 3.
    EXPECT_FALSE(reg.addDevice(record("AA:BB:CC:00:00:04"), false));
    EXPECT_FALSE(reg.addDevice(record("AA:BB:CC:00:00:05"), false));
    EXPECT_EQ(reg.table(false).size(), 3u);
    // Known devices still update, and the manual table is not bounded by it.
    EXPECT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:01", "127.0.0.7"), false));
    EXPECT_EQ(rec.changed.size(), 1u);
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:0" + std::to_string(i)), true));
    // Room again after a removal.
    ASSERT_NE(reg.removeDevice("AA:BB:CC:00:00:02", false), nullptr);
    EXPECT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:04"), false));
}

TEST_F(DeviceManagerTest, RebootWatchIsMarkedWhenTheMacComesBack)
{
    reg.rebootWatch().insert("AA:BB:CC:00:00:01", 0);
    ASSERT_TRUE(reg.addDevice(record("aa:bb:cc:00:00:01"), false));
    ASSERT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:02"), false));
    // Neither 0 nor 1, so a 1 read below can only come from the watch entry.
    int32_t v = -5;
    ASSERT_TRUE(reg.rebootWatch().get("AA:BB:CC:00:00:01", v));
    EXPECT_EQ(v, 1);
    // Adding a device nobody watches makes no entry for it.
    EXPECT_FALSE(reg.rebootWatch().contains("AA:BB:CC:00:00:02"));
}

// A watch made before the device went away counts a return that comes before the wait starts.
TEST_F(DeviceManagerTest, AWatchMadeEarlierCountsAReturnBeforeTheWait)
{
    // Listed before the watch is made, so that the removal below is a real departure and the add
    // after it a real return.
    ASSERT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:01"), false));
    {
        // The inner scope is part of the test: the entry has to go when this object is destroyed.
        // The MAC is given in another form to show that the watch keeps the canonical text.
        const DeviceManager::RebootWatch watch(reg, "aa-bb-cc-00-00-01");
        EXPECT_EQ(watch.mac(), "AA:BB:CC:00:00:01");
        ASSERT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:01", "127.0.0.7"), false));
        EXPECT_FALSE(watch.marked()) << "an update is no return";
        ASSERT_NE(reg.removeDevice("AA:BB:CC:00:00:01", false), nullptr);
        ASSERT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:01"), false));
        EXPECT_TRUE(watch.marked());
        // The callback's true is not what makes the result true: where the device has not come
        // back, a wait with the same callback returns false.
        EXPECT_TRUE(reg.waitDeviceReboot(watch, 1, [] { return true; })) << "marked before the wait began";
    }
    EXPECT_FALSE(reg.rebootWatch().contains("AA:BB:CC:00:00:01")) << "the watch ends with its object";
}

// The watch tells a restart by the boot time it noted: listed again with that boot time is no
// return (a device that missed a few search passes); another one, listed again or then updated,
// is. An update alone, the device never gone, is none.
TEST_F(DeviceManagerTest, AWatchTellsARestartByTheBootTime)
{
    const std::string mac = "AA:BB:CC:00:00:01";
    // Records that differ in nothing but the boot time, so that each step below turns on that
    // value alone.
    const auto booted = [&](int32_t bootTime) {
        auto d = record(mac);
        d->bootTime = bootTime;
        return d;
    };
    ASSERT_TRUE(reg.addDevice(booted(1000), false));
    const DeviceManager::RebootWatch watch(reg, mac);
    EXPECT_EQ(watch.bootTime(), 1000);
    ASSERT_TRUE(reg.addDevice(booted(1030), false));
    EXPECT_FALSE(watch.cameBack()) << "an update is no return";
    // Puts the noted boot time back into the table before the device is dropped.
    ASSERT_TRUE(reg.addDevice(booted(1000), false));

    ASSERT_NE(reg.removeDevice(mac, false), nullptr);
    ASSERT_TRUE(reg.addDevice(booted(1000), false));
    // The two questions differ: marked() tells that the device was listed anew, cameBack() also
    // wants a boot time other than the one noted. Listed again with 1000 against 1000, it is
    // marked but not back.
    EXPECT_TRUE(watch.marked());
    EXPECT_FALSE(watch.cameBack()) << "listed again with the boot time noted";
    EXPECT_FALSE(reg.waitDeviceReboot(watch, 1, [] { return true; }));

    // The update to 1030 above did not count because the device had never left the table. This one
    // to 1090 does, because it follows a drop and a new listing.
    ASSERT_TRUE(reg.addDevice(booted(1090), false)); // its restart, seen as an update
    EXPECT_TRUE(watch.cameBack());
    EXPECT_TRUE(reg.waitDeviceReboot(watch, 1, [] { return true; }));
}

// Made while the search has dropped the device (it missed a few passes during the transfer), the
// watch takes the boot time of the caller's copy: the listing that follows is no return.
TEST_F(DeviceManagerTest, AWatchMadeWhileTheDeviceIsUnlistedTakesTheCallersBootTime)
{
    const std::string mac = "AA:BB:CC:00:00:01";
    // No record is listed from which the boot time could be read, so the caller passes it; without
    // it there would be nothing to compare the coming listing with.
    const DeviceManager::RebootWatch watch(reg, mac, 1000);
    EXPECT_EQ(watch.bootTime(), 1000);
    auto same = record(mac);
    same->bootTime = 1000;
    ASSERT_TRUE(reg.addDevice(same, false));
    EXPECT_TRUE(watch.marked());
    EXPECT_FALSE(watch.cameBack());
}

// A record without a boot time (older firmware sends none) leaves nothing to compare: any return
// counts, as any listing after a drop did before boot times were compared.
TEST_F(DeviceManagerTest, AWatchWithoutABootTimeCountsAnyReturn)
{
    const std::string mac = "AA:BB:CC:00:00:01";
    ASSERT_TRUE(reg.addDevice(record(mac), false));
    const DeviceManager::RebootWatch watch(reg, mac);
    // -1 is what a record holds when no boot time was set, and the watch takes it over as it is.
    EXPECT_EQ(watch.bootTime(), -1);
    ASSERT_NE(reg.removeDevice(mac, false), nullptr);
    ASSERT_TRUE(reg.addDevice(record(mac), false));
    EXPECT_TRUE(watch.cameBack());
}

// The wait by MAC alone (for the upgrade mode) compares no boot time: a device dropped and listed
// again with the one it had is back.
TEST_F(DeviceManagerTest, TheWaitByMacCountsAReturnWithTheSameBootTime)
{
    const std::string mac = "AA:BB:CC:00:00:01";
    auto before = record(mac);
    before->bootTime = 1000;
    ASSERT_TRUE(reg.addDevice(before, false));
    bool dropped = false;
    // The drop and the return both happen inside the callback, so the watch has to be in place
    // before its first call, and the wait must not hold a lock that addDevice or removeDevice
    // needs. False keeps the wait going; the flag makes the drop happen once.
    EXPECT_TRUE(reg.waitDeviceReboot(mac, 2, [&] {
        if (!dropped) {
            dropped = reg.removeDevice(mac, false) != nullptr;
            auto again = record(mac);
            again->bootTime = 1000;
            EXPECT_TRUE(reg.addDevice(again, false));
        }
        return false;
    }));
    EXPECT_TRUE(dropped);
    // This form makes its own watch and has to take it away before it returns.
    EXPECT_FALSE(reg.rebootWatch().contains(mac));
}

TEST_F(DeviceManagerTest, ForEachDeviceStopsOnFalseAndSurvivesExceptions)
{
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(reg.addDevice(record("AA:BB:CC:00:00:0" + std::to_string(i)), false));
    std::vector<std::string> seen;
    // Four devices, three visits. The first visit throws and the walk goes on, the second returns
    // true since 2 is below 3, the third returns false and ends it before the fourth device. Were
    // the exception to end the walk, only one would be seen.
    reg.forEachDevice([&](const DeviceInfoPtr& d) {
        seen.push_back(d->mac);
        if (seen.size() == 1)
            throw std::runtime_error("one bad record");
        return seen.size() < 3;
    });
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(DeviceManagerTest, RunningTimeSetterReplacesTheRecordCopy)
{
    rec.install(reg);
    auto d = record("AA:BB:CC:00:00:01");
    d->runningTime = 100;
    ASSERT_TRUE(reg.addDevice(d, false));
    // The setter stores a changed copy in place of the record, so whoever holds the old pointer
    // can go on reading it and still sees 100.
    EXPECT_TRUE(reg.setRunningTime("aa:bb:cc:00:00:01", 160));
    EXPECT_EQ(d->runningTime, 100) << "a record handed out never changes";
    auto now = reg.getDevice("AA:BB:CC:00:00:01");
    EXPECT_EQ(now->runningTime, 160);
    // Builds what the copy should be, the original with only the running time set to 160. No
    // difference means that the setter lost or changed no other field.
    EXPECT_FALSE(now->isDifferent([&] {
        auto expected = std::make_shared<DeviceInfo>(*d);
        expected->runningTime = 160;
        return expected;
    }()));
    EXPECT_EQ(rec.calls(), 1u) << "only the first add";
    EXPECT_FALSE(reg.setRunningTime("AA:BB:CC:00:00:09", 1));
    // The device is in the searched table; once the manual table is active the same MAC is not
    // found there.
    reg.setManualMode(1);
    EXPECT_FALSE(reg.setRunningTime("AA:BB:CC:00:00:01", 1)) << "the active table only";
}

TEST_F(DeviceManagerTest, UpgradingSet)
{
    EXPECT_FALSE(reg.isUpgrading("AA:BB:CC:00:00:01"));
    // No device has been added: the marks are kept by MAC, apart from the tables.
    reg.markUpgrading("aa:bb:cc:00:00:01");
    EXPECT_TRUE(reg.isUpgrading("AA:BB:CC:00:00:01"));
    reg.unmarkUpgrading("AA:BB:CC:00:00:01");
    EXPECT_FALSE(reg.isUpgrading("aa:bb:cc:00:00:01"));
}

TEST_F(DeviceManagerTest, ListenerMayLookUpTheRegistry)
{
    DeviceInfoPtr seen;
    size_t count = 0;
    // Runs inside addDevice and calls back into the registry, so no lock that these lookups need
    // may be held around a listener. It also shows the order: the new record can be found, and is
    // counted, by the time the listener runs.
    reg.setAddedListener([&](const DeviceInfoPtr& d) {
        seen = reg.getDevice(d->mac);
        count = reg.getDeviceCount();
        reg.forEachDevice([](const DeviceInfoPtr&) { return true; });
    });
    // Here the record is already out of the table. The variable still holds the device from the
    // add, so the null at the end shows that this listener ran.
    reg.setRemovedListener([&](const DeviceInfoPtr& d) { seen = reg.getDevice(d->mac); });
    auto d = record("AA:BB:CC:00:00:01");
    ASSERT_TRUE(reg.addDevice(d, false));
    EXPECT_EQ(seen, d);
    EXPECT_EQ(count, 1u);
    reg.removeDevice(d->mac, false);
    EXPECT_EQ(seen, nullptr);
}

TEST_F(DeviceManagerTest, TwoThreadsAddingTheSameMacLeaveOneRecord)
{
    std::atomic<int> added{0};
    reg.setAddedListener([&](const DeviceInfoPtr&) { ++added; });
    constexpr int kMacs = 200;
    // Both threads add the same 200 MACs with different addresses, so whichever comes second makes
    // a change. One report per MAC gives 200 adds; a lookup and insert that were not one step
    // could give more.
    auto worker = [&](const char* ip) {
        for (int i = 0; i < kMacs; ++i) {
            char mac[18];
            // The index fills the last two fields: 199 gives 00:C7. The text takes 17 characters,
            // and the buffer has one more for the closing zero.
            std::snprintf(mac, sizeof mac, "AA:BB:CC:00:%02X:%02X", i / 256, i % 256);
            reg.addDevice(record(mac, ip), false);
        }
    };
    std::thread a(worker, "127.0.0.2");
    std::thread b(worker, "127.0.0.3");
    a.join();
    b.join();
    EXPECT_EQ(reg.table(false).size(), static_cast<size_t>(kMacs));
    EXPECT_EQ(added.load(), kMacs);
}

// Swapping a listener while the search thread calls it: every call runs a whole function.
TEST_F(DeviceManagerTest, ReplacingAListenerWhileItIsCalled)
{
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::thread caller([&] {
        for (int i = 0; !stop.load(); ++i) {
            auto d = record("AA:BB:CC:00:00:01");
            // A new value in each round makes every add after the first a change, which keeps the
            // changed listener busy.
            d->runningTime = i;
            reg.addDevice(d, false);
        }
    });
    int round = 0;
    const auto swapListener = [&] {
        // After each swap the listener is the only owner of these numbers. If the registry let go
        // of a function still being run, the loop over them would read freed memory.
        auto state = std::make_shared<std::vector<int>>(16, round);
        reg.setChangedListener([state, &calls](const DeviceInfoPtr&, const DeviceInfoPtr&) {
            long sum = 0;
            for (int v : *state)
                sum += v;
            calls += sum >= 0 ? 1 : 0;
        });
        // Clears the listener at rounds 0, 7, 14 and so on, so the caller also meets the switch to
        // no listener and back.
        if (round++ % 7 == 0)
            reg.setChangedListener({});
        return calls.load() >= 2000;
    };
    zyn::test::eventually(swapListener, std::chrono::seconds(10), [] {}); // swap as fast as it goes
    // The caller loops until it sees this flag, so it has to be set before the join.
    stop = true;
    caller.join();
    EXPECT_GT(calls.load(), 0);
}
