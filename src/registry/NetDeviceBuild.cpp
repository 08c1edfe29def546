// The registry's connect and login loops over the private protocol, and the SD-card format that
// uses them.
#include "registry/DeviceManager.h"

#include "common/Log.h"
#include "common/TickTimer.h"
#include "platform/Tick.h"
#include "protocol/NetDVSDevice.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zyn {

namespace {

constexpr const char* kBuildDevice = "buildDevice";
constexpr uint32_t kRecordLoginGapMs = 200;
constexpr uint32_t kMacLoginGapMs = 500;
constexpr int kFormatConnectMs = 20000;
constexpr int64_t kFormatReplyMs = 60000;

// Login codes after which another try cannot help. 1 is what the protocol layer makes of the
// device's "wrong user or password" (2): both stop, so a refused password costs one login only.
constexpr std::array<int, 7> kFinalLoginCodes = {1, 2, 5, 13, 14, 20, 30};

bool isFinalLoginCode(int code)
{
    return std::find(kFinalLoginCodes.begin(), kFinalLoginCodes.end(), code) != kFinalLoginCodes.end();
}

bool isForeignVersion(int code)
{
    return code == kNetVersionTooLow || code == kNetVersionTooHigh;
}

// How one connect loop finds its device and hears its caller's cancel.
struct ConnectPlan
{
    std::string mac; // for the log
    std::function<DeviceInfoPtr()> lookup; // the record of this pass; null: no attempt
    NetCancelCheck connectionCancel; // handed to each attempt
    // Same check as connectionCancel, bound to this device, for the loops to ask between attempts.
    std::function<bool()> cancelled;
    bool byRecord; // the record forms name their cancel line after the build
};

struct Target
{
    NetEventCallback callback;
    void* user;
};

// Each pass asks the plan for a record, makes one attempt with it and then looks at cancel and
// deadline. Because these checks come last, a total of 0 still gives one pass, and a call can
// outlast its deadline by a pause and one attempt. With a null result, *error holds the last
// attempt's code, or -1 if no pass found a record.
NetDevicePtr connectLoop(const ConnectPlan& plan, const TickTimer& deadline, int* error, Target target)
{
    *error = -1;
    for (int pass = 1;; ++pass) {
        if (const DeviceInfoPtr record = plan.lookup()) {
            const char* mac = record->mac.c_str();
            ZYN_LOG_AS(LogInfo, kBuildDevice, "%d times build device, mac: %s", pass, mac);
            NetDevicePtr device =
                createNetDevice(record->mac, record->ip1, record->ip2, record->dataPort, target.callback,
                                target.user, error, DeviceManager::kConnectAttemptMs, plan.connectionCancel);
            if (device) {
                ZYN_LOG_AS(LogInfo, kBuildDevice, "%d times build device succeed, mac: %s", pass, mac);
                return device;
            }
            ZYN_LOG_AS(LogWarning, kBuildDevice, "%d times build device failed %d, mac: %s", pass, *error,
                       mac);
            // Waiting does not cure a version mismatch, so the loop ends here without a look at
            // cancel or deadline, and *error keeps the code.
            if (isForeignVersion(*error))
                return nullptr;
        }
        // Asked even when the lookup found nothing, so a caller can end the wait for a device that
        // is not registered.
        if (plan.cancelled()) {
            if (plan.byRecord)
                ZYN_LOG_AS(LogWarning, kBuildDevice, "%d times build device cancelled, mac: %s", pass,
                           plan.mac.c_str());
            else
                ZYN_LOG_AS(LogWarning, kBuildDevice, "%d times cancelled, mac: %s", pass, plan.mac.c_str());
            return nullptr;
        }
        if (deadline.isExpired()) {
            ZYN_LOG_AS(LogWarning, kBuildDevice, "%d times build device timeout, time: %d, mac: %s", pass,
                       static_cast<int>(deadline.timeout()), plan.mac.c_str());
            return nullptr;
        }
        // A cancel does not cut this pause; it is noticed in the next attempt or after it.
        platform::sleepMs(DeviceManager::kConnectRetryMs);
    }
}

struct LoginPlan
{
    std::string mac; // for the log
    std::function<bool()> cancelled;
    uint32_t gapMs; // between logins
};

// Takes over the connection and gives it back only after a successful login; the other ways out
// pass through Release below and return null. The deadline is the one the connect loop used, but
// it is looked at only after a failed login, so a connection made at the last moment still gets
// one login unless it is cancelled.
NetDevicePtr loginLoop(NetDevicePtr device, const LoginPlan& plan, const std::string& user,
                       const std::string& password, const TickTimer& deadline, int* error)
{
    const char* mac = plan.mac.c_str();
    for (int attempt = 1;; ++attempt) {
        // A cancel that came while the connection was made sends no login at all.
        if (plan.cancelled()) {
            // On the first pass *error still holds the connect's 0. Without a new code the caller
            // would read success beside a null pointer.
            ZYN_LOG_AS(LogWarning, kBuildDevice, "%d times login cancelled, mac: %s", attempt, mac);
            *error = kNetNoReply;
            break;
        }
        ZYN_LOG_AS(LogInfo, kBuildDevice, "%d times login, mac: %s", attempt, mac);
        *error = loginNetDevice(*device, user, password, plan.cancelled);
        if (*error == kNetOk) {
            ZYN_LOG_AS(LogInfo, kBuildDevice, "%d times login succeed, mac: %s", attempt, mac);
            return device;
        }
        ZYN_LOG_AS(LogWarning, kBuildDevice, "%d times login failed %d, mac: %s", attempt, *error, mac);
        // Codes outside the list, such as 4 (no reply) and 15 (accepted but not logged in), go on
        // to the checks below and may be tried again.
        if (isFinalLoginCode(*error))
            break;
        if (plan.cancelled()) {
            ZYN_LOG_AS(LogWarning, kBuildDevice, "%d times login cancelled, mac: %s", attempt, mac);
            break;
        }
        if (deadline.isExpired()) {
            ZYN_LOG_AS(LogWarning, kBuildDevice, "%d times login timeout, time: %d, mac: %s", attempt,
                       static_cast<int>(deadline.timeout()), mac);
            break;
        }
        // Tested before the pause, so the last allowed login reports its failure without a further
        // wait.
        if (attempt >= DeviceManager::kMaxLogins)
            break;
        platform::sleepMs(plan.gapMs);
    }
    device->Release();
    return nullptr;
}

// Every pass uses the same record, which the lambdas keep alive by holding their own pointer. The
// device must not be null, since its MAC is read here; both callers test it first. An empty cancel
// counts as not cancelled.
ConnectPlan recordPlan(const DeviceInfoPtr& device, const DeviceManager::RecordCancel& cancel)
{
    std::function<bool()> cancelled = [device, cancel] { return cancel && cancel(device); };
    return {device->mac, [device] { return device; }, [cancelled](const std::string&) { return cancelled(); },
            cancelled, true};
}

// Asks the registry again on each pass, so a device that becomes known during the wait is tried on
// the next one. The registry is held by reference, so the plan must not outlive the buildDevice
// call that made it.
ConnectPlan macPlan(const DeviceManager& registry, const std::string& mac,
                    const DeviceManager::CancelCheck& cancel)
{
    return {mac, [&registry, mac] { return registry.getDevice(mac); }, cancel,
            [cancel, mac] { return cancel && cancel(mac); }, false};
}

// Gives the loops a place to write their code even when the caller passed null; `local` must live
// as long as the result is used.
int* orLocal(int* error, int& local)
{
    return error ? error : &local;
}

} // namespace

NetDevicePtr DeviceManager::buildDevice(const DeviceInfoPtr& device, int* error, const RecordCancel& cancel,
                                        int totalMs, NetEventCallback callback, void* userData)
{
    int local = -1;
    error = orLocal(error, local);
    *error = -1;
    if (!device) {
        ZYN_LOG_AS(LogWarning, kBuildDevice, "invalid device info");
        return nullptr;
    }
    const TickTimer deadline(totalMs);
    return connectLoop(recordPlan(device, cancel), deadline, error, {callback, userData});
}

NetDevicePtr DeviceManager::buildDevice(const DeviceInfoPtr& device, const std::string& user,
                                        const std::string& password, int* error, const RecordCancel& cancel,
                                        int totalMs, NetEventCallback callback, void* userData)
{
    // One deadline covers both phases: with a total of 20000 ms, a connect that took 15000 ms
    // leaves about 5000 ms for login retries.
    const TickTimer deadline(totalMs);
    int local = -1;
    error = orLocal(error, local);
    *error = -1;
    if (!device) {
        ZYN_LOG_AS(LogWarning, kBuildDevice, "invalid device info");
        return nullptr;
    }
    const ConnectPlan plan = recordPlan(device, cancel);
    NetDevicePtr connection = connectLoop(plan, deadline, error, {callback, userData});
    if (!connection)
        return nullptr;
    return loginLoop(std::move(connection), {plan.mac, plan.cancelled, kRecordLoginGapMs}, user, password,
                     deadline, error);
}

NetDevicePtr DeviceManager::buildDevice(const std::string& mac, int* error, const CancelCheck& cancel,
                                        int totalMs, NetEventCallback callback, void* userData) const
{
    int local = -1;
    const TickTimer deadline(totalMs);
    return connectLoop(macPlan(*this, mac, cancel), deadline, orLocal(error, local), {callback, userData});
}

NetDevicePtr DeviceManager::buildDevice(const std::string& mac, const std::string& user,
                                        const std::string& password, int* error, const CancelCheck& cancel,
                                        int totalMs, NetEventCallback callback, void* userData) const
{
    const TickTimer deadline(totalMs);
    int local = -1;
    error = orLocal(error, local);
    const ConnectPlan plan = macPlan(*this, mac, cancel);
    NetDevicePtr connection = connectLoop(plan, deadline, error, {callback, userData});
    if (!connection)
        return nullptr;
    return loginLoop(std::move(connection), {mac, plan.cancelled, kMacLoginGapMs}, user, password, deadline,
                     error);
}

// The result is the code of the step that ended the work: -1 when no record was found in time, a
// connect or login code when no logged-in connection came about, otherwise what FormatSDCard
// returned. The empty cancel check means that the caller cannot cut the connect and login short.
int DeviceManager::formatSDCardByNetDevice(const std::string& mac, const std::string& user,
                                           const std::string& password)
{
    int result = -1;
    const NetDevicePtr device = buildDevice(mac, user, password, &result, CancelCheck(), kFormatConnectMs);
    if (device)
        result = device->FormatSDCard(kFormatReplyMs);
    return result;
}

void DeviceManager::formatSDCardByNetDevice(const std::string& mac, const std::string& user,
                                            const std::string& password, StatusCallback done)
{
    // The texts are captured as copies, so the work does not depend on the caller's arguments
    // after this call returns. `this` is a plain pointer, so the manager must still exist when the
    // work runs.
    postStatusWork(mac, std::move(done),
                   [this, mac, user, password] { return formatSDCardByNetDevice(mac, user, password); });
}

} // namespace zyn
