#pragma once

// Upgrade tasks against simulated devices found by the process-wide registry's search on `lo`
// (short passes), with short upgrade settings; what the task reported is collected.

#include "upgrade/UpgradeTask.h"

#include "platform/PindleSearch.h"
#include "registry/DeviceManager.h"
#include "upgrade/UpgradePackage.h"

#include "../registry/RegistryTestEnv.h"
#include "../support/ScratchLog.h"
#include "../support/Eventually.h"
#include "../support/FleetFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zyn::test {

// What a task reported, in order.
class UpgradeReports final : public UpgradeListener
{
public:
    void started(const std::string&, int) override { add(m_starts, 1); }
    void stateChanged(const std::string&, int, int state) override { add(m_states, state); }
    void progress(const std::string&, int, int value) override { add(m_progress, value); }
    void versionRead(const std::string&, int, const DeviceInfoPtr& device) override { add(m_read, device); }
    void finished(const std::string&, int, int result) override { add(m_finished, result); }

    std::vector<int> states() const { return copy(m_states); }
    std::vector<int> progress() const { return copy(m_progress); }
    std::vector<int> finished() const { return copy(m_finished); }
    // The records the task read the version from after the restart.
    std::vector<DeviceInfoPtr> read() const { return copy(m_read); }
    bool hasState(int state) const
    {
        const auto all = states();
        return std::find(all.begin(), all.end(), state) != all.end();
    }

private:
    template <class T>
    void add(std::vector<T>& to, const T& value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        to.push_back(value);
    }
    template <class T>
    std::vector<T> copy(const std::vector<T>& from) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return from;
    }

    mutable std::mutex m_mutex;
    std::vector<int> m_starts;
    std::vector<int> m_states;
    std::vector<int> m_progress;
    std::vector<int> m_finished;
    std::vector<DeviceInfoPtr> m_read;
};

// The product type devsim's hello gives by default.
inline constexpr uint32_t kFleetProductType = 0x2200;

inline void putWordAt(std::string& s, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// `size` bytes of payload (a new-format head when asked) and the trailer of the kind naming the
// product type.
inline std::string makePackage(std::size_t size, int kind, bool newFormat = false,
                               uint32_t productType = kFleetProductType)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    if (newFormat && size >= 4)
        putWordAt(bytes, 0, kPackageHeadFlag);
    if (kind == PackageSoftware) {
        std::string trailer(kSoftwareTrailerSize, '\0');
        putWordAt(trailer, 0, kPackageTailTag);
        putWordAt(trailer, 8, productType);
        return bytes + trailer;
    }
    std::string trailer(kComponentTrailerSize, '\0');
    putWordAt(trailer, 0, kPackageTailTag);
    putWordAt(trailer, 4, kind == PackageKernel ? 2 : kind == PackageBootLoader ? 1 : 5);
    putWordAt(trailer, 12, productType);
    return bytes + trailer;
}

// Puts the process-wide registry back as the case found it when it ends: the search stopped, both
// tables and the reboot watches empty, the manual mode and the search interval as noted. A
// program's cases may run in one process (the whole program, or a filter naming several), so no
// case finds the records, watches or manual mode of the case before it.
class RegistryAsFound final
{
public:
    RegistryAsFound() : m_manualMode(registry().manualMode()), m_interval(registry().autoSearchInterval()) {}
    ~RegistryAsFound()
    {
        DeviceManager& r = registry();
        r.stopSearch();
        r.table(false).clear();
        r.table(true).clear();
        r.rebootWatch().clear();
        r.setManualMode(m_manualMode);
        r.setAutoSearchInterval(m_interval);
    }
    RegistryAsFound(const RegistryAsFound&) = delete;
    RegistryAsFound& operator=(const RegistryAsFound&) = delete;

private:
    static DeviceManager& registry() { return DeviceManager::instance(); }

    int m_manualMode;
    int m_interval;
};

class UpgradeTaskRun : public ScratchLog
{
protected:
    static DeviceManager& registry() { return DeviceManager::instance(); }

    // Starts the devices, the search (1 s interval, 0.7 s passes) and the short settings; waits
    // until each device has a record.
    void startSearched(FleetSetup setup = {.count = 1})
    {
        shortSettings();
        auto s = platform::searchSettings();
        s.interfaces = {"lo"};
        s.spreadMs = 100;
        s.repeatDelayMs = 150;
        s.passWindowMs = 700;
        platform::setSearchSettings(s);
        setup.group = s.group;
        setup.searchPort = s.port;
        fleet = startFleet(setup);
        registry().setAutoSearchInterval(1);
        ASSERT_TRUE(registry().startSearch());
        EXPECT_EQ(platform::searchStats().autoIntervalSeconds, 1);
        ASSERT_TRUE(
            eventually([&] { return registry().getDeviceCount() == static_cast<size_t>(setup.count); },
                       std::chrono::seconds(15)));
    }

    static void shortSettings()
    {
        clearProgramSettings();
        setProgramSetting("CONFIG", "TryUpgradeTimeout", "10");
        setProgramSetting("CONFIG", "WaitUpgradeProgressTimeout", "2");
        setProgramSetting("CONFIG", "WaitUpgradeCompleteTimeout", "3");
        setProgramSetting("CONFIG", "WaitUpgradeModeTimeout", "40");
    }

    // The reboot phase of a device that does not reboot ends within seconds.
    static void quickRebootPhase()
    {
        setProgramSetting("CONFIG", "WaitDeviceOfflineTimeout", "2000");
        setProgramSetting("CONFIG", "WaitRebootTimeout", "2");
    }

    // Whether the task reported the progress of the last block (the device took it) within the time.
    bool lastBlockTaken(std::chrono::seconds timeout) const
    {
        return eventually(
            [&] {
                const std::vector<int> p = reports.progress();
                return !p.empty() && p.back() == 99;
            },
            timeout);
    }

    // Changes device i's state and waits until its record shows the change.
    void modifyAndWait(int i, const std::function<void(devsim::DeviceState&)>& change,
                       const std::function<bool(const DeviceInfo&)>& seen)
    {
        fleet->modify(i, change);
        ASSERT_TRUE(eventually(
            [&] {
                const DeviceInfoPtr r = registry().getDevice(mac(i));
                return r && seen(*r);
            },
            std::chrono::seconds(15)));
    }

    void setKnobs(int i, const std::function<void(devsim::DataKnobs&)>& change)
    {
        devsim::DataKnobs k;
        change(k);
        fleet->setDataKnobs(i, k);
    }

    // One device listed in the manual table that writes its flash for 8 s after its last block,
    // then takes 4 s to restart; the offline wait gives up after `offlineWaitMs`.
    void startManualFlashingDevice(const char* offlineWaitMs)
    {
        shortSettings();
        setProgramSetting("CONFIG", "WaitDeviceOfflineTimeout", offlineWaitMs);
        setProgramSetting("CONFIG", "WaitRebootTimeout", "60");
        fleet = startFleet({.count = 1});
        setKnobs(0, [](devsim::DataKnobs& k) {
            k.upgradeFlashMs = 8000;
            k.upgradeRebootSeconds = 4;
        });
        registry().setManualMode(1);
        ASSERT_EQ(registry().RefreshManualDevice(mac(0), fleet->device(0).loopback, fleet->device(0).httpPort,
                                                 false, "admin", kFleetPassword),
                  0);
    }

    std::shared_ptr<UpgradeTask> makeTask(int i, const std::string& package, int kind = PackageSoftware)
    {
        auto task = std::make_shared<UpgradeTask>(mac(i));
        task->setListener(&reports);
        task->setUser("admin");
        task->setPassword(kFleetPassword);
        task->setProductionMode(false);
        task->setPackage(std::make_shared<const std::string>(package), kind);
        return task;
    }

    // Runs the task on this thread; its result.
    static int run(UpgradeTask& task)
    {
        task.exec();
        return task.state();
    }

    std::string mac(int i) const { return fleet->device(i).mac; }

    // Device i's data-port commands of that code, in order.
    std::vector<devsim::DataCommand> commands(int i, uint32_t code) const
    {
        std::vector<devsim::DataCommand> out;
        for (const devsim::DataCommand& c : devsim::dataCommands(fleet->journal(), i))
            if (c.code == code)
                out.push_back(c);
        return out;
    }

    // The position of the first command of that code in device i's data commands; -1 for none.
    long firstIndexOf(int i, uint32_t code) const
    {
        const auto all = devsim::dataCommands(fleet->journal(), i);
        for (std::size_t k = 0; k < all.size(); ++k)
            if (all[k].code == code)
                return static_cast<long>(k);
        return -1;
    }

    // The MD5 a device journalled of the bytes it received; empty when none.
    std::string receivedMd5(int i) const
    {
        for (const devsim::JournalEntry& e : fleet->journal())
            if (e.device == i && e.service == "firmware" && e.method == "md5")
                return e.body;
        return {};
    }

    void TearDown() override
    {
        registry().stopSearch();
        ScratchLog::TearDown();
    }

    RegistryAsFound registryAsFound; // the first member: it ends after the fleet and the reports
    std::unique_ptr<devsim::Fleet> fleet;
    UpgradeReports reports;
};

} // namespace zyn::test
