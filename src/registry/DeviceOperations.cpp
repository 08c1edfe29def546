// The registry's synchronous device operations over the devices' XML-over-HTTP interface.
#include "registry/DeviceManager.h"

#include "common/Log.h"
#include "common/TickTimer.h"
#include "platform/CMarkupSTL.h"
#include "registry/DeviceApi.h"
#include "registry/RetryLoop.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <thread>

namespace zyn {

namespace {

// Per-request time-outs of the operations, in milliseconds.
constexpr int kRequestMs = 5000;
// Covers the two writes of the device's clock, SetDateAndTime and synchronizePCDateTime.
// GetDateAndTime only reads and keeps kRequestMs.
constexpr int kDateTimeMs = 15000;
// Used where the request changes the device's own addressing: SetNetBasicConfig and SetIPV6Config.
constexpr int kNetworkMs = 20000;
// Pause of the SD-card sequence.
constexpr int kSdPauseMs = 500;
// Each reread follows one kSdPauseMs pause, so an "uninit" card is waited for at most 10 x 500 ms
// = 5 s, plus the time of the reads themselves.
constexpr int kSdUninitReads = 10;
// The pauses add up to 120 x 500 ms = 60 s; the time the status reads take comes on top, so this
// is not a hard limit in seconds.
constexpr int kSdFormatPolls = 120;

// One value for the whole process, not one per registry. It is atomic so that it can be set while
// another thread reads it.
std::atomic<int> g_stallLimitOverrideMs{0};

// Runs `op` on the API object; -1 when there is none.
template <class Op>
int withApi(const DeviceApiPtr& api, Op op)
{
    // `op` runs before this returns, so callers may capture their arguments and the reply by
    // reference, and a temporary API pointer passed in lives long enough.
    return api ? op(*api) : -1;
}

// The channel request's status stands unless the device lacks that request: anything but no
// answer, 401 and 200 sends the plain request.
bool fallsBackToPlain(int status)
{
    // For example 404 gives true and the plain request follows, while 401 gives false and goes
    // back to the caller as it is.
    return status != -1 && status != 401 && status != 200;
}

// Blocks the calling thread. In the asynchronous forms that is the thread running the posted
// closure, so other work on it waits too.
void pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// One status read of the card into fresh outputs: a reply without an element leaves it empty,
// never an earlier read's value.
int readSdStatus(DeviceApi& api, int64_t& totalSize, std::string& status)
{
    // Both outputs are cleared before the request because formatSDCard reads into the same
    // variables again and again; without this an old "uninit" or "normal" could outlive a reply
    // that has no status.
    totalSize = 0;
    status.clear();
    return api.getSdCardStatus(totalSize, status);
}

// The format of a card in the "normal" state: FormatSdCard, then polls until the card reports
// itself ready again, then PopUpSdCard.
int formatNormalCard(DeviceApi& api)
{
    // Nothing here puts the time-out back, so the status polls and PopUpSdCard below run on the
    // same setting.
    api.setTimeout(0); // the posts wait for the card; the stall limit still bounds them
    CMarkupSTL scratch;
    const int status = api.formatSdCard(scratch);
    // A refused format ends here with the device's own status; polling would otherwise find the
    // untouched card still "normal" and report success.
    if (status != 200)
        return status;
    // The first poll goes out at once, with pauses only between polls. A failed read does not end
    // the loop, it just uses up one round.
    for (int poll = 0; poll < kSdFormatPolls; ++poll) {
        int64_t totalSize = 0;
        std::string text;
        // Both strings are compared exactly, and "formated" with one t is the spelling looked for;
        // changing it would stop the match and leave only "normal" to end the loop early.
        if (readSdStatus(api, totalSize, text) == 200 && (text == "normal" || text == "formated")) {
            CMarkupSTL popUp;
            // The status of PopUpSdCard is not looked at: once the card reports ready the format
            // counts as done, and 200 is returned whatever this request answers.
            api.popUpSdCard(popUp);
            return 200;
        }
        pause(kSdPauseMs);
    }
    // The card did not report ready within the allowed polls. Callers see the same -1 as for a
    // missing API object.
    return -1;
}

} // namespace

void DeviceManager::setStallLimitOverride(int milliseconds)
{
    g_stallLimitOverrideMs.store(milliseconds);
}

int DeviceManager::stallLimitOverride()
{
    return g_stallLimitOverrideMs.load();
}

// ---- one request each ----------------------------------------------------------------------

int DeviceManager::GetDeviceInfo(const std::string& mac, const std::string& user, const std::string& password,
                                 CMarkupSTL& reply)
{
    return withApi(getDeviceApi(mac, user, password, kRequestMs),
                   [&](DeviceApi& api) { return api.GetDeviceInfo(reply); });
}

int DeviceManager::GetLoadInfo(const std::string& mac, CMarkupSTL& reply)
{
    // Load info is asked for with an empty user and password, as the probe of a manually added
    // device does, so this form takes no credentials.
    return withApi(getDeviceApi(mac, "", "", kRequestMs),
                   [&](DeviceApi& api) { return api.GetLoadInfo(reply); });
}

int DeviceManager::GetStreamCaps(const std::string& mac, const std::string& user, const std::string& password,
                                 CMarkupSTL& reply)
{
    return withApi(getDeviceApi(mac, user, password, kRequestMs),
                   [&](DeviceApi& api) { return api.GetStreamCaps(reply); });
}

int DeviceManager::GetVideoStreamConfig(const std::string& mac, const std::string& user,
                                        const std::string& password, CMarkupSTL& reply)
{
    return withApi(getDeviceApi(mac, user, password, kRequestMs),
                   [&](DeviceApi& api) { return api.GetVideoStreamConfig(reply); });
}

int DeviceManager::SetVideoStreamConfig(const std::string& mac, const std::string& user,
                                        const std::string& password, const std::string& body,
                                        CMarkupSTL& reply)
{
    return withApi(getDeviceApi(mac, user, password, kRequestMs),
                   [&](DeviceApi& api) { return api.SetVideoStreamConfig(body, reply); });
}

int DeviceManager::GetSpecialProtocolProduct(const std::string& mac, const std::string& user,
                                             const std::string& password, CMarkupSTL& reply)
{
    return withApi(getDeviceApi(mac, user, password, kRequestMs),
                   [&](DeviceApi& api) { return api.GetSpecialProtocolProduct(reply); });
}

int DeviceManager::GetBitRateLists(const std::string& mac, const std::string& user,
                                   const std::string& password, int streamId, const std::string& resolution,
                                   const std::string& encodeType, CMarkupSTL& reply)
{
    return withApi(getDeviceApi(mac, user, password, kRequestMs), [&](DeviceApi& api) {
        return api.getBitRateLists(streamId, resolution, encodeType, reply);
    });
}

int DeviceManager::GetImageConfig(const std::string& mac, const std::string& user,
                                  const std::string& password, CMarkupSTL& reply, int channel)
{
    return withApi(getDeviceApi(mac, user, password, kRequestMs), [&](DeviceApi& api) {
        // The channel form goes first. If it answers 404, say, the plain request fills the same
        // `reply` and its status becomes the result. The plain request carries no channel, so a
        // 200 alone does not tell the caller that `channel` was honoured.
        const int status = api.GetImageConfigEx(channel, reply);
        return fallsBackToPlain(status) ? api.GetImageConfig(reply) : status;
    });
}

int DeviceManager::SetImageConfig(const std::string& mac, const std::string& user,
                                  const std::string& password, const std::string& body, CMarkupSTL& reply,
                                  int channel)
{
    return withApi(getDeviceApi(mac, user, password, kRequestMs), [&](DeviceApi& api) {
        // The two overloads differ only in the channel argument: with it the channel request is
        // sent, without it the plain one. The same `body` goes out both times.
        const int status = api.SetImageConfig(body, channel, reply);
        return fallsBackToPlain(status) ? api.SetImageConfig(body, reply) : status;
    });
}

int DeviceManager::GetImageOsdConfig(const std::string& mac, const std::string& user,
                                     const std::string& password, CMarkupSTL& reply)
{
    return withApi(getDeviceApi(mac, user, password, kRequestMs),
                   [&](DeviceApi& api) { return api.GetImageOsdConfig(reply); });
}

int DeviceManager::SetImageOsdConfig(const std::string& mac, const std::string& user,
                                     const std::string& password, const std::string& body, CMarkupSTL& reply)
{
    return withApi(getDeviceApi(mac, user, password, kRequestMs),
                   [&](DeviceApi& api) { return api.SetImageOsdConfig(body, reply); });
}

int DeviceManager::GetDateAndTime(const std::string& mac, const std::string& user,
                                  const std::string& password, CMarkupSTL& reply)
{
    return withApi(getDeviceApi(mac, user, password, kRequestMs),
                   [&](DeviceApi& api) { return api.GetDateAndTime(reply); });
}

int DeviceManager::SetDateAndTime(const std::string& mac, const std::string& user,
                                  const std::string& password, const std::string& body, CMarkupSTL& reply)
{
    // Goes through the generic postXml with the command's name, and with the longer clock time-out
    // instead of kRequestMs.
    return withApi(getDeviceApi(mac, user, password, kDateTimeMs),
                   [&](DeviceApi& api) { return api.postXml("SetDateAndTime", body, reply); });
}

int DeviceManager::GetSecurityQuestion(const std::string& mac, const std::string& user,
                                       const std::string& password, CMarkupSTL& reply)
{
    return withApi(getDeviceApi(mac, user, password, kRequestMs),
                   [&](DeviceApi& api) { return api.GetSecurityQuestion(reply); });
}

int DeviceManager::SetSecurityQuestion(const std::string& mac, const std::string& user,
                                       const std::string& password, const std::string& body,
                                       CMarkupSTL& reply)
{
    return withApi(getDeviceApi(mac, user, password, kRequestMs),
                   [&](DeviceApi& api) { return api.postXml("SetSecurityQuestion", body, reply); });
}

int DeviceManager::ImportFacConf(const std::string& mac, const std::string& user, const std::string& password,
                                 const std::string& body)
{
    return withApi(getDeviceApi(mac, user, password, kRequestMs), [&](DeviceApi& api) {
        // The reply has to be parsed into something, but this form hands back only the status, so
        // the document is dropped on return.
        CMarkupSTL scratch;
        return api.ImportFacConf(body, scratch);
    });
}

int DeviceManager::SetNetBasicConfig(const std::string& mac, const std::string& user,
                                     const std::string& password, bool dhcp, const std::string& address,
                                     const std::string& mask, const std::string& gateway,
                                     const std::string& dns1, const std::string& dns2)
{
    // Waits up to 20 s instead of 5 s. The addresses are passed on whatever `dhcp` says; nothing
    // is checked or blanked here.
    return withApi(getDeviceApi(mac, user, password, kNetworkMs), [&](DeviceApi& api) {
        CMarkupSTL scratch;
        return api.setNetBasicConfig(dhcp, scratch, address, mask, gateway, dns1, dns2);
    });
}

int DeviceManager::SetIPV6Config(const std::string& mac, const std::string& user, const std::string& password,
                                 bool dhcp, const std::string& address, int prefixLength,
                                 const std::string& gateway)
{
    return withApi(getDeviceApi(mac, user, password, kNetworkMs), [&](DeviceApi& api) {
        CMarkupSTL scratch;
        return api.setIPV6Config(dhcp, address, prefixLength, gateway, scratch);
    });
}

int DeviceManager::loadDefault(const std::string& mac, const std::string& user, const std::string& password)
{
    // One lookup serves both the API object and the version test below, so the request cannot be
    // chosen from a different record than the one it is sent to.
    const DeviceInfoPtr device = getDevice(mac);
    return withApi(getDeviceApi(device, user, password, kRequestMs), [&](DeviceApi& api) {
        CMarkupSTL scratch;
        // The device's version decides which of the two reset requests is sent, and there is no
        // second attempt with the other one if the first fails.
        return isNewVersionDevice(device) ? api.restoreFactorySettings(scratch)
                                          : api.loadDefaultKeepItems(scratch);
    });
}

bool DeviceManager::checkDevice(const std::string&, const std::string&, const std::string&)
{
    return true;
}

// ---- retry loops ---------------------------------------------------------------------------

int DeviceManager::activateDevice(const std::string& mac, const std::string& newPassword, bool onvif,
                                  const std::string& onvifUser, int totalMs)
{
    ZYN_LOGI("activate device, timeout: %dms, mac: %s", totalMs, mac.c_str());
    return retryUntilAnswered(totalMs, [&](int tries) {
        // The lookup sits inside the loop body so that each try uses the record and software
        // version the registry holds at that moment, rather than those from the start.
        const DeviceInfoPtr device = getDevice(mac);
        // Activation is asked for with empty credentials; the password being set travels as an
        // argument of the request instead.
        const DeviceApiPtr api = getDeviceApi(device, "", "", kRequestMs);
        if (!api)
            return -1;
        const int status = api->activateDevice(device->softwareVer, newPassword, onvif, onvifUser);
        if (status == 200)
            ZYN_LOGI("%d times activate device succeed, mac: %s", tries, mac.c_str());
        else
            ZYN_LOGW("%d times activate device failed %d, mac: %s", tries, status, mac.c_str());
        // The status goes back to the retry loop, which decides on another try; the value that
        // loop ends with is the result of the whole call.
        return status;
    });
}

int DeviceManager::synchronizePCDateTime(const std::string& mac, const std::string& user,
                                         const std::string& password, int totalMs)
{
    ZYN_LOGI("synchronize time timeout: %dms, mac: %s", totalMs, mac.c_str());
    return retryUntilAnswered(totalMs, [&](int tries) {
        // As in activateDevice, the device is looked up anew for each try. A single try may take
        // up to 15 s, which matters when choosing `totalMs`.
        const DeviceApiPtr api = getDeviceApi(getDevice(mac), user, password, kDateTimeMs);
        if (!api)
            return -1;
        CMarkupSTL scratch;
        const int status = api->setTimeConfig(scratch);
        if (status == 200)
            ZYN_LOGI("%d times synchronize time succeed, mac: %s", tries, mac.c_str());
        else
            ZYN_LOGW("%d times synchronize time failed %d, mac: %s", tries, status, mac.c_str());
        return status;
    });
}

int DeviceManager::formatSDCard(const std::string& mac, const std::string& user, const std::string& password,
                                int totalMs)
{
    ZYN_LOGI("format sdcard, timeout: %dms, mac: %s", totalMs, mac.c_str());
    // These three live outside the loop because the steps after it go on with the API object and
    // the card state of the last try.
    DeviceApiPtr api;
    int64_t totalSize = 0;
    std::string status;
    // `totalMs` bounds only this first status read. The "uninit" rereads and the format have
    // limits of their own, so the whole call can last much longer than `totalMs`.
    const int http = retryUntilAnswered(totalMs, [&](int tries) {
        api = getDeviceApi(mac, user, password, kRequestMs);
        if (!api)
            return -1;
        const int answer = readSdStatus(*api, totalSize, status);
        if (answer == 200)
            ZYN_LOGI("%d times get sdcard status succeed, mac: %s", tries, mac.c_str());
        else
            ZYN_LOGW("%d times get sdcard status failed %d, mac: %s", tries, answer, mac.c_str());
        return answer;
    });
    // Without an answer of 200 there is no card state to act on, and the loop's status is returned
    // unchanged.
    if (!api || http != 200)
        return http;

    ZYN_LOGI("sdcard status: %s, totalSize: %" PRId64 ", mac: %s", status.c_str(), totalSize, mac.c_str());
    // No status in a good reply is taken as a device without SD support. Nothing is formatted, yet
    // the result is 200.
    if (status.empty()) {
        ZYN_LOGW("not support sd, mac: %s", mac.c_str());
        return 200;
    }
    // Gives a card that is still starting time to settle. If the first read says "uninit" and the
    // rereads say "uninit" and then "normal", the loop ends after two pauses, about 1 s, and the
    // format follows.
    for (int reread = 0; status == "uninit" && reread < kSdUninitReads; ++reread) {
        pause(kSdPauseMs);
        // The HTTP status is ignored. A reread that leaves `status` empty ends the loop as well,
        // and then falls through to -1 rather than to the 200 given above.
        readSdStatus(*api, totalSize, status);
    }
    // With no card, or one already popped up, there is nothing to format. A result of 200
    // therefore does not prove that a card was formatted.
    if (status == "no card" || status == "popup")
        return 200;
    if (status == "normal")
        return formatNormalCard(*api);
    // Reached by every other state, including a card still "uninit" after ten rereads.
    return -1;
}

} // namespace zyn
