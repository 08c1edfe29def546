// The body of an upgrade task: the attempts, the reboot phase that decides the result, and the
// reports. The transfers themselves are in UpgradeTransfer.cpp.
#include "upgrade/UpgradeTask.h"

#include "common/IniFile.h"
#include "common/Log.h"
#include "common/StringUtil.h"
#include "common/TickTimer.h"
#include "platform/Tick.h"
#include "registry/DeviceManager.h"
#include "upgrade/UpgradePackage.h"
#include "upgrade/UpgradeTaskParts.h"

#include <climits>

namespace zyn {

namespace {

constexpr uint32_t kPollStepMs = 100;
constexpr uint32_t kRetryPauseMs = 1000;
constexpr uint32_t kAfterUpgradeModeMs = 5000;
constexpr int kIp2WaitSeconds = 60;
constexpr int kOfflineMs = 10000;
constexpr int kOfflineTimeoutMs = 60000;
constexpr int kRebootWaitSeconds = 300;
constexpr int kBlockCount = BlockPlan::kBlockCount;
// The second wrong-credentials answer of a run ends it, so a first one gets one more attempt.
constexpr int kMostWrongCredentials = 2;

// A [CONFIG] number of seconds; a negative value (or none) means the default.
int secondsSetting(const char* key, int defaultSeconds)
{
    // Zero passes through as a real value; the default replaces negative values alone.
    const int value = IniFile::programIni().getInt(key, defaultSeconds, "CONFIG");
    return value < 0 ? defaultSeconds : value;
}

// The name of a package kind in the log lines.
const char* kindName(int kind)
{
    switch (kind) {
    case PackageKernel: return "kernel";
    case PackageBootLoader: return "uboot";
    case PackageIntelligentLibrary: return "intelligent library";
    default: return "software";
    }
}

// The version a kind replaces, as the log lines show it.
std::string versionOf(const DeviceInfo& device, int kind)
{
    switch (kind) {
    case PackageKernel: return device.kernelVer;
    case PackageBootLoader: return device.hardwareVer;
    default: return device.softwareVer + "(" + std::to_string(device.build) + ")";
    }
}

// Whether the version the kind replaces differs between the two records.
bool versionChanged(const DeviceInfo& before, const DeviceInfo& now, int kind)
{
    switch (kind) {
    case PackageKernel: return before.kernelVer != now.kernelVer;
    case PackageBootLoader: return before.hardwareVer != now.hardwareVer;
    // Software is told by version and build together, so a package that changes just the build
    // number counts as a change. Intelligent libraries are judged here too.
    default: return before.softwareVer != now.softwareVer || before.build != now.build;
    }
}

void logUpgradeStart(const DeviceInfo& device, int kind, bool productionMode)
{
    const std::string version = versionOf(device, kind);
    if (kind == PackageSoftware)
        ZYN_LOGI("upgrade software, version: %s, productionMode: %d, mac: %s", version.c_str(),
                 productionMode ? 1 : 0, device.mac.c_str());
    else
        ZYN_LOGI("upgrade %s, version: %s, mac: %s", kindName(kind), version.c_str(), device.mac.c_str());
}

} // namespace

// ---- settings and reports ---------------------------------------------------------------------

UpgradeTask::Settings UpgradeTask::readSettings() const
{
    Settings s;
    s.trySeconds = secondsSetting("TryUpgradeTimeout", Settings::kTrySeconds);
    s.modeSeconds = secondsSetting("WaitUpgradeModeTimeout", Settings::kModeSeconds);
    s.progressSeconds = secondsSetting("WaitUpgradeProgressTimeout", Settings::kProgressSeconds);
    s.completeSeconds = secondsSetting("WaitUpgradeCompleteTimeout", Settings::kCompleteSeconds);
    // The built-in builds stay listed whatever the setting says; the setting can add builds but
    // not remove any.
    s.noModeBuilds = {31600, 31752, 33343, 33890, 34021};
    std::vector<std::string> listed;
    split(IniFile::programIni().getString("NotSupportUpgrageModeIPCVersions", "", "CONFIG"), ",", listed);
    for (const std::string& text : listed) {
        // Blanks around an entry are dropped and empty entries skipped, so "40000, ,40001" adds
        // two builds.
        const std::string build = trimCopy(text.c_str());
        if (!build.empty())
            s.noModeBuilds.push_back(std::atoi(build.c_str()));
    }
    return s;
}

int32_t UpgradeTask::Settings::ms(int seconds)
{
    // Saturates instead of overflowing: 2147482 seconds still gives 2147482000 ms, while 2147483
    // and more give INT32_MAX.
    return seconds >= INT32_MAX / 1000 ? INT32_MAX : seconds * 1000;
}

void UpgradeTask::report(int state)
{
    if (UpgradeListener* out = listener())
        out->stateChanged(mac(), packageKind(), state);
}

void UpgradeTask::reportProgress(int percent)
{
    // The listener gets one less than the device's percentage: 100 is reported as 99. A 0 becomes
    // -1, which equals the starting value, so nothing is reported until the device first moves.
    const int value = percent - 1;
    // Storing and comparing in one step lets a repeated percentage pass silently, which matters
    // because the transfer loop polls every 100 ms and mostly reads the same value.
    if (m_lastProgress.exchange(value) == value)
        return;
    if (UpgradeListener* out = listener())
        out->progress(mac(), packageKind(), value);
}

bool UpgradeTask::cancelledOrSleep(uint32_t ms)
{
    // Sleeps in steps of 100 ms, so a cancel cuts a long pause short after about one step.
    const TickTimer pause(static_cast<int32_t>(ms));
    while (!cancelled() && !pause.isExpired())
        platform::sleepMs(kPollStepMs);
    return cancelled();
}

// ---- the task ---------------------------------------------------------------------------------

int UpgradeTask::doTask()
{
    // Reset for a task that runs again: otherwise a first percentage equal to the last one of the
    // earlier run would be swallowed by reportProgress.
    m_lastProgress.store(-1);
    const int kind = packageKind();
    UpgradeListener* out = listener();
    if (out)
        out->started(mac(), kind);
    report(StateStarted);
    if (out)
        out->startNotice(mac(), kind);
    DeviceManager& registry = DeviceManager::instance();
    // Has to come before the record is read below, so that the run starts from what the registry
    // holds after this wait.
    registry.waitDeviceIp2Change(mac(), kIp2WaitSeconds, [this] { return cancelled(); });

    const DeviceInfoPtr device = registry.getDevice(mac());
    int result = ResultDeviceNotFound;
    if (!device) {
        ZYN_LOGW("invalid device, mac: %s", mac().c_str());
    } else if (productionMode() && startsWith(device->devName, "Factory", true)) {
        ZYN_LOGW("not support factory software, mac: %s", mac().c_str());
        result = ResultFactorySoftware;
    } else {
        logUpgradeStart(*device, kind, productionMode());
        // Returns from here because finishAttempts makes the finished report itself; falling
        // through to the report below would send it twice.
        return runAttempts(device, readSettings());
    }
    if (out)
        out->finished(mac(), kind, result);
    return result;
}

// Runs attempts until nextAttempt says stop, the deadline passes or a cancel is seen. The deadline
// is tested just before an attempt starts, so a transfer under way may outlast it. With the
// default of 30 seconds, an attempt begun at second 29 still runs to its end.
int UpgradeTask::runAttempts(DeviceInfoPtr device, const Settings& settings)
{
    DeviceManager& registry = DeviceManager::instance();
    Attempts a;
    a.device = std::move(device);
    a.deadline.restart(Settings::ms(settings.trySeconds));
    while (!a.deadline.isExpired()) {
        if (a.count > 0) {
            cancelledOrSleep(kRetryPauseMs);
            if (a.result != ResultCancelled)
                a.previous = a.result;
        }
        if (cancelled()) {
            ZYN_LOGW("cancelled, mac: %s", mac().c_str());
            break;
        }
        ++a.count;
        // The addresses may have changed since the last attempt. If the registry no longer lists
        // the device, the record of the attempt before is used again.
        if (DeviceInfoPtr now = registry.getDevice(mac()))
            a.device = std::move(now);
        ZYN_LOGI("%d times upgrade device, mac: %s, ip1: %s, ip2: %s, port: %u", a.count, mac().c_str(),
                 a.device->ip1.c_str(), a.device->ip2.c_str(), static_cast<unsigned>(a.device->dataPort));
        // Cleared because nextAttempt judges by these two: a block count of 100 left from an
        // earlier attempt would send a failed connection into the reboot phase.
        a.blocks = 0;
        a.percent = 0;
        registry.markUpgrading(mac());
        a.result = a.device->productModel == "DVR" ? upgradeDVR(a.device, &a.blocks, &a.percent)
                                                   : upgrade(a.device, &a.blocks, &a.percent, a.loginFlag);
        if (!nextAttempt(a, settings))
            break;
    }
    registry.unmarkUpgrading(mac());
    // A watch can still be armed here, for example when a recorder answered 100 percent before its
    // last block. Left in place it would serve the next run, since armRebootWatch keeps an
    // existing one.
    m_rebootWatch.reset();
    finishAttempts(a.count, a.result);
    return a.result;
}

void UpgradeTask::finishAttempts(int count, int result)
{
    if (result == ResultUpgraded)
        ZYN_LOGI("%d times upgrade succeed, mac: %s", count, mac().c_str());
    else
        ZYN_LOGW("%d times upgrade failed %d, mac: %s", count, result, mac().c_str());
    // The state is set before the listener is called, so it already holds the result during both
    // reports.
    setState(result);
    report(result);
    if (UpgradeListener* out = listener())
        out->finished(mac(), packageKind(), result);
}

// Gives true when another attempt should follow. It also rewrites a.result where the attempt's own
// code is not the answer for the run: after a missing upgrade mode, after the reboot phase, and
// for a lost connection that follows wrong credentials.
bool UpgradeTask::nextAttempt(Attempts& a, const Settings& settings)
{
    switch (a.result) {
    // These end the run at once, with the result as it is, even when time is left before the
    // deadline.
    case ResultFactorySoftware:
    case ResultNotActivated:
    case ResultPackageRefused:
    case ResultUnsupportedDevice:
    case ResultDeviceError:
    case ResultCancelled: return false;
    case ResultWrongCredentials: return ++a.wrongCredentials < kMostWrongCredentials;
    case AttemptWithLoginFlag: a.loginFlag = true; break;
    case AttemptWithoutLoginFlag: a.loginFlag = false; break;
    case AttemptAfterUpgradeMode:
        // The device has to restart into its upgrade mode before it takes the package. If it does
        // not come back in time, the internal attempt code is replaced by a real result.
        if (!upgradeModeBack(settings)) {
            a.result = ResultNoUpgradeMode;
            return false;
        }
        a.loginFlag = true;
        // A cancel during this pause is not examined here; the loop in runAttempts sees it before
        // the next attempt starts.
        cancelledOrSleep(kAfterUpgradeModeMs);
        // Mend: a fresh deadline, not none, so a device that never accepts a connection in its
        // upgrade mode still ends the task (and the run, which the window waits for).
        a.deadline.restart(Settings::ms(settings.modeSeconds));
        break;
    default:
        // All 100 blocks went out, so the device may already be installing them. Sending again is
        // no option; the version it comes back with decides, even when the attempt itself ended in
        // a time-out.
        if (a.blocks == kBlockCount) {
            a.result = rebootPhase(a.device, a.result);
            return false;
        }
        // The device has already taken part of the package, so the run ends with this result. A
        // transfer broken off at 39 percent is not repeated, while a failed connection, still at
        // 0, gets another attempt.
        if (a.percent > 0)
            return false;
        break;
    }
    // Keeps the more useful cause: results 8, 9, 9 are carried as 8, 8, 8, because the rewritten
    // value becomes the previous one of the next attempt.
    if (a.previous == ResultWrongCredentials && a.result == ResultNoConnection)
        a.result = ResultWrongCredentials;
    return true;
}

// ---- reboots ----------------------------------------------------------------------------------

bool UpgradeTask::waitReboot(int seconds, const std::function<bool()>& predicate)
{
    DeviceManager& registry = DeviceManager::instance();
    if (registry.manualMode()) {
        // Both tables prefer the armed watch over the plain address, because the restart may have
        // begun before this wait does. The manual table also takes the credentials.
        if (m_rebootWatch)
            return registry.waitManualDeviceReboot(*m_rebootWatch, user(), password(), seconds, predicate);
        return registry.waitManualDeviceReboot(mac(), user(), password(), seconds, predicate);
    }
    if (m_rebootWatch)
        return registry.waitDeviceReboot(*m_rebootWatch, seconds, predicate);
    return registry.waitDeviceReboot(mac(), seconds, predicate);
}

void UpgradeTask::armRebootWatch(int32_t bootTime)
{
    // The first watch is kept: rebootPhase asks again after the transfer has armed one, and a new
    // watch would lose a restart the old one has already noticed.
    if (!m_rebootWatch)
        m_rebootWatch =
            std::make_unique<DeviceManager::RebootWatch>(DeviceManager::instance(), mac(), bootTime);
}

bool UpgradeTask::upgradeModeBack(const Settings& settings)
{
    ZYN_LOGI("wait upgrade mode, mac: %s", mac().c_str());
    report(StateWaitingUpgradeMode);
    if (!waitReboot(settings.modeSeconds, [this] { return cancelled(); })) {
        ZYN_LOGW("device reboot failed, mac: %s", mac().c_str());
        return false;
    }
    ZYN_LOGI("device reboot, mac: %s", mac().c_str());
    return true;
}

// Waits for the device to go silent, then for it to return with another version, and turns both
// into the run's result. The record in before must date from before the restart, as each
// comparison is made against it.
int UpgradeTask::rebootPhase(const DeviceInfoPtr& before, int result)
{
    const int kind = packageKind();
    DeviceManager& registry = DeviceManager::instance();
    armRebootWatch(before->bootTime); // here when the device never acknowledged the last block
    // The wait for its silence ends early once the watch tells the device came back (a new boot
    // time): it has been away.
    DeviceManager::WaitDeviceOffline(before, *m_rebootWatch, kOfflineMs, kOfflineTimeoutMs,
                                     [this] { return cancelled(); });
    report(StateWaitingReboot);
    DeviceInfoPtr read; // the record the version was read from after the restart
    // The predicate turns true once the registry lists a version other than the old one, and keeps
    // that record in read; a cancel turns it true as well.
    const bool back = waitReboot(kRebootWaitSeconds, [&] {
        DeviceInfoPtr now = registry.getDevice(mac());
        if (now && versionChanged(*before, *now, kind))
            read = std::move(now);
        return read || cancelled();
    });
    m_rebootWatch.reset();
    bool changed = read != nullptr;
    if (changed)
        ZYN_LOGI("device reboot, version changed, mac: %s", mac().c_str());
    else if (back)
        ZYN_LOGW("device reboot, version not changed, mac: %s", mac().c_str());
    else
        ZYN_LOGW("device reboot failed, mac: %s", mac().c_str());
    // The later reading wins: a version that shows up just after the wait still counts as changed.
    // If the device is no longer listed, the answer of the wait stands.
    if (DeviceInfoPtr now = readVersionAgain(*before, changed))
        read = std::move(now);

    // The version outranks the transfer's result. A changed version gives success even after a
    // time-out; an unchanged one turns a completed transfer into 15 when the device came back and
    // 13 when it did not, and leaves an earlier failure as it was.
    int ended = result;
    if (changed)
        ended = ResultUpgraded;
    else if (result == ResultUpgraded)
        ended = back ? ResultVersionUnchanged : ResultDeviceNotBack;
    // The row that tells the success shows the version read, not the one the search listed last.
    UpgradeListener* out = listener();
    // Goes out before the final state and the finished report, because this runs inside
    // nextAttempt and finishAttempts follows the loop.
    if (out && read && (ended == ResultUpgraded || ended == ResultVersionUnchanged))
        out->versionRead(mac(), kind, read);
    return ended;
}

// Its lines name the reboot phase, whose part it is.
DeviceInfoPtr UpgradeTask::readVersionAgain(const DeviceInfo& before, bool& changed) const
{
    const int kind = packageKind();
    DeviceInfoPtr now = DeviceManager::instance().getDevice(mac());
    if (!now) {
        ZYN_LOG_AS(LogWarning, "rebootPhase", "not found device, mac: %s", mac().c_str());
        return nullptr;
    }
    changed = versionChanged(before, *now, kind);
    const std::string version = versionOf(*now, kind);
    if (changed)
        ZYN_LOG_AS(LogInfo, "rebootPhase", "%s version changed, version: %s, mac: %s", kindName(kind),
                   version.c_str(), mac().c_str());
    else
        ZYN_LOG_AS(LogWarning, "rebootPhase", "%s version not changed, version: %s, mac: %s", kindName(kind),
                   version.c_str(), mac().c_str());
    return now;
}

} // namespace zyn
