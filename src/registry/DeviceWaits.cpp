// The waits that follow a device through an upgrade: until it stops answering, until its second
// address no longer clashes with another device, and until it comes back after a reboot.
#include "registry/DeviceManager.h"

#include "common/IniFile.h"
#include "common/Log.h"
#include "common/MacAddress.h"
#include "common/StringUtil.h"
#include "common/TickTimer.h"
#include "platform/Tick.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <string>

namespace zyn {

namespace {

// Limits one probe, not the wait: a silent device costs up to this time plus the kOfflinePollMs
// pause in each round.
constexpr int kOfflineProbeMs = 200;
constexpr uint32_t kOfflinePollMs = 1000;
constexpr uint32_t kIp2PollMs = 500;
constexpr uint32_t kRebootPollMs = 100;
constexpr uint32_t kStillUpPollMs = 1000; // a manual device that answers but has not restarted yet
constexpr uint32_t kNoDeviceLogGapMs = 5000;

// Tick of the last "no device" line of waitDeviceIp2Change, shared by every call of the process
// (0: never written).
std::atomic<uint32_t> g_lastNoDeviceLog{0};

// A [CONFIG] integer that replaces `value` when it is above 0.
int configuredOr(const char* key, int defaultSetting, int value)
{
    // A setting of 0 or below leaves the caller's value in force. A positive default therefore
    // replaces the caller's value even when the key is not configured.
    const int setting = IniFile::programIni().getInt(key, defaultSetting, "CONFIG");
    return setting > 0 ? setting : value;
}

// Saturates instead of overflowing: 60 gives 60000, 2147482 gives 2147482000, and from 2147483 on
// the result is INT32_MAX. Zero and negative input give 0.
int32_t secondsToMs(int seconds)
{
    if (seconds <= 0)
        return 0;
    return seconds >= INT32_MAX / 1000 ? INT32_MAX : seconds * 1000;
}

bool cancelled(const DeviceManager::CancelPredicate& cancel)
{
    // An empty predicate means the wait cannot be cancelled; calling it untested would throw
    // std::bad_function_call.
    return cancel && cancel();
}

// The "no device" line, at most once per kNoDeviceLogGapMs in the whole process.
void logNoDeviceThrottled(const std::string& mac)
{
    const uint32_t now = platform::tickCount();
    uint32_t last = g_lastNoDeviceLog.load();
    // Unsigned subtraction keeps the gap right when the tick counter wraps: last = 4294967000 and
    // now = 1704 give 2000, which is below 5000, so the line is held back.
    if (last != 0 && now - last < kNoDeviceLogGapMs)
        return;
    // Of several threads that read the same old tick only one exchange succeeds, and only that
    // thread logs. A tick of 0 is stored as 1 because 0 stands for "never written".
    if (!g_lastNoDeviceLog.compare_exchange_strong(last, now != 0 ? now : 1))
        return; // another thread wrote the line just now
    ZYN_LOG_AS(LogWarning, "waitDeviceIp2Change", "no device, mac: %s", mac.c_str());
}

// Whether another record of the active table has this second address.
bool hasIp2Clash(DeviceManager& registry, const std::string& mac, const std::string& ip2)
{
    // A device without a second address shares it with nobody (two such records do not clash).
    if (!hasSecondAddress(ip2))
        return false;
    // Compared as parsed addresses, so two spellings of one MAC do not make the device clash with
    // itself.
    const MacAddress self = MacAddress::fromText(mac);
    bool clash = false;
    // Each call overwrites clash, so the walk has to stop at the first match; going on would let
    // the next record reset it to false.
    registry.forEachDevice([&](const DeviceInfoPtr& other) {
        clash = other && other->ip2 == ip2 && MacAddress::fromText(other->mac) != self;
        return !clash;
    });
    return clash;
}

} // namespace

namespace {

// The loop of the offline waits; a watch (may be null) ends it once the device came back and
// hears of each failed probe.
bool waitOffline(const std::string& ip1, const std::string& ip2, uint16_t port, int offlineMs, int timeoutMs,
                 const DeviceManager::CancelPredicate& cancel, DeviceManager::RebootWatch* watch)
{
    // This setting is used as milliseconds, unlike WaitRebootTimeout and WaitIp2ChangeTimeout,
    // which are read as seconds.
    timeoutMs = configuredOr("WaitDeviceOfflineTimeout", 0, timeoutMs);
    const TickTimer deadline(timeoutMs);
    // Measures unbroken silence, starting now and restarted by each answered probe. With offlineMs
    // = 3000 and the last answer 4 s into the wait, a failed probe counts as offline from 7 s on.
    TickTimer offline(offlineMs);
    const std::string ip = DeviceManager::pickAddress(ip1, ip2, port, true);
    ZYN_LOG_AS(LogInfo, "WaitDeviceOffline", "wait device offline, ip: %s:%d, offlineTime: %d, timeout: %d",
               ip.c_str(), port, offlineMs, timeoutMs);
    // The deadline is tested at the end of a round, so even a timeout of 0 gives one probe unless
    // the wait is cancelled or the watch ends it first.
    do {
        if (cancelled(cancel)) {
            ZYN_LOG_AS(LogWarning, "WaitDeviceOffline", "cancelled, ip: %s", ip.c_str());
            return false;
        }
        // Tested before the probe because a fast restart may fall between probes: the device then
        // answers again and the silence never reaches offlineMs. A proven return also means it was
        // away, hence true.
        if (watch && watch->cameBack()) {
            if (watch->bootTime() >= 0)
                ZYN_LOG_AS(LogInfo, "WaitDeviceOffline", "device came back with a new boot time, ip: %s",
                           ip.c_str());
            else
                ZYN_LOG_AS(LogInfo, "WaitDeviceOffline",
                           "device listed again (no boot time to compare), ip: %s", ip.c_str());
            return true;
        }
        if (DeviceManager::probeTcpText(ip, port, kOfflineProbeMs)) {
            offline.restart();
            if (watch)
                watch->noteAnswer();
        } else {
            if (watch)
                watch->noteGone();
            // Expiry matters only after a failed probe; a device that has just answered is not
            // offline, however long the previous gap was.
            if (offline.isExpired()) {
                ZYN_LOG_AS(LogInfo, "WaitDeviceOffline", "device offline, ip: %s", ip.c_str());
                return true;
            }
        }
        platform::sleepMs(kOfflinePollMs);
    } while (!deadline.isExpired());
    ZYN_LOG_AS(LogWarning, "WaitDeviceOffline", "device not offline, ip: %s", ip.c_str());
    return false;
}

} // namespace

bool DeviceManager::WaitDeviceOffline(const std::string& ip1, const std::string& ip2, uint16_t port,
                                      int offlineMs, int timeoutMs, const CancelPredicate& cancel)
{
    return waitOffline(ip1, ip2, port, offlineMs, timeoutMs, cancel, nullptr);
}

bool DeviceManager::WaitDeviceOffline(const DeviceInfoPtr& device, int offlineMs, int timeoutMs,
                                      const CancelPredicate& cancel)
{
    if (!device)
        return false;
    // The probe goes to the record's dataPort, not to the HTTP port that the manual reboot wait
    // uses.
    return WaitDeviceOffline(device->ip1, device->ip2, device->dataPort, offlineMs, timeoutMs, cancel);
}

bool DeviceManager::WaitDeviceOffline(const DeviceInfoPtr& device, RebootWatch& watch, int offlineMs,
                                      int timeoutMs, const CancelPredicate& cancel)
{
    if (!device)
        return false;
    return waitOffline(device->ip1, device->ip2, device->dataPort, offlineMs, timeoutMs, cancel, &watch);
}

bool DeviceManager::waitDeviceOffline(const std::string& mac, int offlineMs, int timeoutMs,
                                      const CancelPredicate& cancel)
{
    const DeviceInfoPtr device = getDevice(mac);
    // A MAC the registry does not list counts as offline already, whereas the overloads taking a
    // record return false for a null one.
    if (!device) {
        ZYN_LOGW("not found device, mac: %s", mac.c_str());
        return true;
    }
    return WaitDeviceOffline(device, offlineMs, timeoutMs, cancel);
}

bool DeviceManager::waitDeviceIp2Change(const std::string& mac, int timeoutSeconds,
                                        const CancelPredicate& cancel)
{
    if (mac.empty()) {
        ZYN_LOGW("invalid device info");
        return false;
    }
    const DeviceInfoPtr device = getDevice(mac);
    if (!device) {
        ZYN_LOGW("no device, mac: %s", mac.c_str());
        return false;
    }
    // A copy, because the loop replaces it with the address listed later; the wait ends when the
    // current address is free, even if this device is not the one that moved.
    std::string ip2 = device->ip2;
    // With a default of 60, timeoutSeconds from the caller takes effect only when the setting is 0
    // or negative.
    timeoutSeconds = configuredOr("WaitIp2ChangeTimeout", 60, timeoutSeconds);
    ZYN_LOGI("wait ip2 change, mac: %s, timeout: %ds", mac.c_str(), timeoutSeconds);
    const TickTimer deadline(secondsToMs(timeoutSeconds));
    bool clash = false;
    for (;;) {
        if (cancelled(cancel)) {
            ZYN_LOGW("canceled, mac: %s", mac.c_str());
            return false;
        }
        // The clash is tested before the deadline, so a change made during the last pause still
        // counts and a timeout of 0 gets one real test.
        clash = hasIp2Clash(*this, mac, ip2);
        if (!clash)
            break;
        if (deadline.isExpired()) {
            ZYN_LOGW("wait ip2 change timeout, mac: %s", mac.c_str());
            break;
        }
        platform::sleepMs(kIp2PollMs);
        // If the record is gone for the moment, the last known address stays in use and the wait
        // goes on.
        if (const DeviceInfoPtr now = getDevice(mac))
            ip2 = now->ip2;
        else
            logNoDeviceThrottled(mac);
    }
    if (clash) {
        ZYN_LOGW("duplicate ip2(%s), mac: %s", ip2.c_str(), mac.c_str());
        return false;
    }
    ZYN_LOGI("no duplicate ip2(%s), mac: %s", ip2.c_str(), mac.c_str());
    return true;
}

namespace {

// The key addDevice marks: the canonical text (the upper-cased argument when it is no MAC).
std::string watchKey(const std::string& macText)
{
    const MacAddress parsed = MacAddress::fromText(macText);
    return parsed.isValid() ? parsed.text() : toUpperCopy(macText);
}

} // namespace

// The boot time listed now takes precedence over the argument, which serves only when the table
// has no such record. Any negative value becomes -1, meaning there is nothing to compare. The
// registry is held by reference and must outlive the watch.
DeviceManager::RebootWatch::RebootWatch(DeviceManager& registry, const std::string& mac, int32_t bootTime)
    : m_registry(registry)
    , m_mac(watchKey(mac))
{
    if (const DeviceInfoPtr listed = m_registry.table(false).find(MacAddress::fromText(m_mac)))
        bootTime = listed->bootTime;
    m_bootTime = bootTime < 0 ? -1 : bootTime;
    // Starts at 0, which marked() does not accept; only a later change of this entry to 1 counts
    // as a return. The entry is set after the boot time was read, so the baseline is older than
    // any mark this watch sees.
    m_registry.m_rebootWatch.set(m_mac, 0, true);
}

// Takes no boot time from the table or the caller, for waits that have no earlier state to compare
// with.
DeviceManager::RebootWatch::RebootWatch(DeviceManager& registry, const std::string& mac, AnyReturn)
    : m_registry(registry)
    , m_mac(watchKey(mac))
{
    m_registry.m_rebootWatch.set(m_mac, 0, true);
}

DeviceManager::RebootWatch::~RebootWatch()
{
    // Ends the tracking of this MAC together with the watch, on every way out of the scope that
    // owns it.
    m_registry.m_rebootWatch.erase(m_mac);
}

// A missing entry and one still at the constructor's 0 both read as not marked.
bool DeviceManager::RebootWatch::marked() const
{
    int32_t value = 0;
    return m_registry.m_rebootWatch.get(m_mac, value) && value == 1;
}

// The first failure only starts the clock; a later one latches m_gone once the silence has lasted
// kGoneSilenceMs. One lost probe is thus not taken for a restart.
void DeviceManager::RebootWatch::noteGone()
{
    if (!m_silent) {
        m_silent = true;
        m_silence.restart();
    }
    if (m_silence.elapsed() >= kGoneSilenceMs)
        m_gone = true;
}

// A mark alone is not enough when a boot time is known, since a device can be listed again without
// restarting. With 100 recorded, a mark and a listed 100 give false, while a listed 160 gives
// true. A record missing from the table gives false too.
bool DeviceManager::RebootWatch::cameBack() const
{
    if (!marked())
        return false;
    if (m_bootTime < 0)
        return true; // nothing to compare: any return counts
    const DeviceInfoPtr listed = m_registry.table(false).find(MacAddress::fromText(m_mac));
    return listed && listed->bootTime != m_bootTime;
}

// The watch begins with this call, so a return marked earlier goes unnoticed. A caller that
// triggers the restart itself can create the watch beforehand and use the other overload.
bool DeviceManager::waitDeviceReboot(const std::string& macText, int timeoutSeconds,
                                     const CancelPredicate& cancel)
{
    const RebootWatch watch(*this, macText, RebootWatch::AnyReturn{});
    return waitDeviceReboot(watch, timeoutSeconds, cancel);
}

bool DeviceManager::waitDeviceReboot(const RebootWatch& watch, int timeoutSeconds,
                                     const CancelPredicate& cancel)
{
    const std::string& mac = watch.mac();
    timeoutSeconds = configuredOr("WaitRebootTimeout", 0, timeoutSeconds);
    ZYN_LOGI("wait device reboot, mac: %s, timeout: %ds", mac.c_str(), timeoutSeconds);

    const TickTimer deadline(secondsToMs(timeoutSeconds));
    bool rebooted = false;
    for (;;) {
        // Tested ahead of the cancellation, so a device that is already back is reported as such
        // even when the caller cancels at the same time.
        if (watch.cameBack()) {
            ZYN_LOGI("device reboot, mac: %s", mac.c_str());
            rebooted = true;
            break;
        }
        if (cancelled(cancel)) {
            ZYN_LOGI("cancelled, mac: %s", mac.c_str());
            break;
        }
        platform::sleepMs(kRebootPollMs);
        // Comes after the pause, so a timeout of 0 still gives one check and one pause of
        // kRebootPollMs.
        if (deadline.isExpired())
            break;
    }
    if (!rebooted)
        ZYN_LOGW("device not reboot, mac: %s", mac.c_str());
    return rebooted;
}

bool DeviceManager::waitManualDeviceReboot(const std::string& macText, const std::string& user,
                                           const std::string& password, int timeoutSeconds,
                                           const CancelPredicate& cancel)
{
    // Without a watch there is no proof of absence: the first successful refresh counts as the
    // return, so this form suits a device already known to be down.
    return waitManualReboot(toUpperCopy(macText), nullptr, user, password, timeoutSeconds, cancel);
}

bool DeviceManager::waitManualDeviceReboot(RebootWatch& watch, const std::string& user,
                                           const std::string& password, int timeoutSeconds,
                                           const CancelPredicate& cancel)
{
    return waitManualReboot(watch.mac(), &watch, user, password, timeoutSeconds, cancel);
}

bool DeviceManager::waitManualReboot(const std::string& mac, RebootWatch* watch, const std::string& user,
                                     const std::string& password, int timeoutSeconds,
                                     const CancelPredicate& cancel)
{
    // Fetched once: every refresh below uses ip1, httpPort and https of this record, and the
    // second address is not tried.
    const DeviceInfoPtr device = getDevice(mac);
    if (!device) {
        ZYN_LOG_AS(LogWarning, "waitManualDeviceReboot", "not found device, mac: %s", mac.c_str());
        return false;
    }
    timeoutSeconds = configuredOr("WaitRebootTimeout", 0, timeoutSeconds);
    ZYN_LOG_AS(LogInfo, "waitManualDeviceReboot", "wait device reboot, mac: %s, timeout: %ds", mac.c_str(),
               timeoutSeconds);
    const TickTimer deadline(secondsToMs(timeoutSeconds));
    bool back = false;
    bool stillUpLogged = false;
    for (;;) {
        if (cancelled(cancel)) {
            ZYN_LOG_AS(LogInfo, "waitManualDeviceReboot", "cancelled, mac: %s", mac.c_str());
            break;
        }
        uint32_t pause = kRebootPollMs;
        // Any result but 0 is a failed refresh and feeds the watch's silence. A success ends the
        // wait only if there is no watch, the device was seen gone, or the watch itself reports a
        // return.
        if (RefreshManualDevice(mac, device->ip1, device->httpPort, device->https, user, password) != 0) {
            if (watch)
                watch->noteGone();
        } else if (!watch || watch->seenGone() || watch->cameBack()) {
            back = true;
            break;
        } else {
            // It answers but was never seen away: it has not restarted yet (a moment of silence
            // before this answer was none).
            watch->noteAnswer();
            if (!stillUpLogged)
                ZYN_LOG_AS(LogInfo, "waitManualDeviceReboot", "device still up, not yet seen gone, mac: %s",
                           mac.c_str());
            stillUpLogged = true;
            // Asks a device that is still running once a second instead of ten times, while failed
            // refreshes keep the short pause.
            pause = kStillUpPollMs;
        }
        platform::sleepMs(pause);
        if (deadline.isExpired())
            break;
    }
    if (!back)
        ZYN_LOG_AS(LogWarning, "waitManualDeviceReboot", "device not reboot, mac: %s", mac.c_str());
    return back;
}

} // namespace zyn
