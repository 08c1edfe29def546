#pragma once

#include "common/Task.h"
#include "registry/DeviceInfo.h"
#include "registry/DeviceManager.h"
#include "upgrade/UpgradeListener.h"

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CNetDVSDevice;

namespace zyn {

// Upgrades the firmware of one device: connects and logs in over the private protocol, checks the
// package against the device, sends it in 100 blocks, follows the device's percentage and waits
// for the device to come back with a new version. Every step is reported to the listener (the
// upgrade manager, which passes the reports on).
//
// The owner sets the credentials, flags and package before handing the task to a worker; the
// setters may be called from any thread, and the task reads its values once per use. The package
// bytes are shared and only read. cancel() (from any thread) is seen between attempts and in
// every wait of the transfer.
class UpgradeTask : public Task
{
public:
    // States reported while the task runs (the result code follows at the end).
    enum State : int {
        StateStarted = 3,
        StateWaitingReboot = 12,
        StateWaitingUpgradeMode = 19,
    };

    // Result codes of doTask, also reported as the last state and as the finished report.
    enum Result : int {
        ResultCancelled = -1,
        ResultUpgraded = 0,
        ResultTransferFailed = 1,
        ResultPackageRefused = 2,
        ResultDeviceNotFound = 4,
        ResultNotActivated = 5,
        ResultUnsupportedDevice = 6,
        ResultLoginRefused = 7,
        ResultWrongCredentials = 8,
        ResultNoConnection = 9,
        ResultDeviceError = 10,
        ResultSendFailed = 11,
        ResultDeviceNotBack = 13,
        ResultTimedOut = 14,
        ResultVersionUnchanged = 15,
        ResultNoUpgradeMode = 20,
        ResultFactorySoftware = 21,
    };

    // Codes upgrade() hands to doTask for another attempt: log in with the upgrade flag next,
    // without it, or wait for the device to come back in its upgrade mode first.
    enum AttemptCode : int {
        AttemptWithLoginFlag = 16,
        AttemptWithoutLoginFlag = 17,
        AttemptAfterUpgradeMode = 18,
    };

    // Production mode on, super-user off, software package kind, last progress -1, no listener
    // and no package.
    explicit UpgradeTask(const std::string& mac);

    // Not owned; must outlive every run of the task (the manager is process-wide).
    void setListener(UpgradeListener* listener) { m_listener.store(listener); }
    UpgradeListener* listener() const { return m_listener.load(); }

    void setUser(const std::string& user);
    std::string user() const;
    void setPassword(const std::string& password);
    std::string password() const;

    // Skips the product-type comparisons of the package check.
    void setSuperUser(bool on) { m_superUser.store(on); }
    bool superUser() const { return m_superUser.load(); }
    // Refuses factory software, and lets the transfer use the production start command and the
    // switch into upgrade mode before the last block.
    void setProductionMode(bool on) { m_productionMode.store(on); }
    bool productionMode() const { return m_productionMode.load(); }

    // The package bytes (shared, read only) and their kind (PackageKind).
    void setPackage(std::shared_ptr<const std::string> package, int kind);
    std::shared_ptr<const std::string> package() const;
    bool hasPackage() const;
    void setPackageKind(int kind) { m_packageKind.store(kind); }
    int packageKind() const { return m_packageKind.load(); }

    // The last progress value reported (-1 before the first).
    int lastProgress() const { return m_lastProgress.load(); }

    // One attempt with a camera-type device over the private protocol: connect, log in (with the
    // upgrade flag when asked), check the package, send its 100 blocks and follow the device's
    // percentage. `blocks` gets the blocks sent, `percent` the device's last percentage. Gives a
    // result code, or an AttemptCode; -1 when cancelled during the transfer.
    int upgrade(const DeviceInfoPtr& device, int* blocks, int* percent, bool loginFlag);
    // One attempt with a recorder (product model "DVR"): the whole package, no checks, each packet
    // answered with the percentage. 0 when the device reached 100, else 1, 2, 6 or 8.
    int upgradeDVR(const DeviceInfoPtr& device, int* blocks, int* percent);

protected:
    // The task body; returns the result code. Blocks its worker for the whole upgrade; every wait
    // sees cancel() within a second.
    int doTask() override;

private:
    struct Settings;
    struct Attempts;
    struct Transfer;

    Settings readSettings() const;
    void report(int state);
    void reportProgress(int percent);
    bool cancelledOrSleep(uint32_t ms);
    bool cancelled() const { return isCancelled(); }
    int runAttempts(DeviceInfoPtr device, const Settings& settings);
    bool nextAttempt(Attempts& a, const Settings& settings);
    void finishAttempts(int count, int result);
    int rebootPhase(const DeviceInfoPtr& before, int result);
    // The registry's record once the reboot wait ended, with `changed` set by its version (left
    // as it is when the device is no longer listed).
    DeviceInfoPtr readVersionAgain(const DeviceInfo& before, bool& changed) const;
    // The registry's reboot wait for the table in use, on the reboot watch when one is armed.
    bool waitReboot(int seconds, const std::function<bool()>& predicate);
    // Arms the reboot watch once the device may restart (it took the last block; the watch notes
    // its boot time then, `bootTime` from the attempt's record when the search has none): a
    // restart the search sees end before the reboot wait begins still counts, a listing without a
    // restart does not. Kept until the reboot phase ends.
    void armRebootWatch(int32_t bootTime);
    bool upgradeModeBack(const Settings& settings);
    int loginCamera(CNetDVSDevice& link, const DeviceInfoPtr& device, bool loginFlag,
                    uint32_t* softwareVersion);
    int transfer(CNetDVSDevice& link, Transfer& t);
    int followTransfer(CNetDVSDevice& link, Transfer& t);
    int sendBlock(CNetDVSDevice& link, Transfer& t);
    int sendNextBlock(CNetDVSDevice& link, Transfer& t);
    int sendRecorderBlocks(CNetDVSDevice& link, const std::string& data, int* blocks, int* percent);

    std::atomic<UpgradeListener*> m_listener{nullptr};
    mutable std::mutex m_mutex; // guards the credentials and the package pointer
    std::string m_user;
    std::string m_password;
    std::atomic<bool> m_superUser{false};
    std::atomic<bool> m_productionMode{true};
    std::atomic<int> m_packageKind{0};
    std::atomic<int> m_lastProgress{-1};
    std::shared_ptr<const std::string> m_package;
    std::unique_ptr<DeviceManager::RebootWatch> m_rebootWatch; // the task's own thread only
};

} // namespace zyn
