// One upgrade attempt: the camera transfer (connect, login, package check, 100 blocks paced by the
// device's percentage) and the recorder transfer (each packet answered synchronously).
#include "upgrade/UpgradeTask.h"

#include "common/Log.h"
#include "common/StringUtil.h"
#include "platform/Tick.h"
#include "protocol/NetDVSDevice.h"
#include "registry/DeviceManager.h"
#include "registry/NetDeviceConnect.h"
#include "upgrade/UpgradePackage.h"
#include "upgrade/UpgradeTaskParts.h"

#include <algorithm>
#include <cstring>

namespace zyn {

namespace {

constexpr int kConnectMs = 60000;
constexpr uint32_t kRecorderConnectMs = 5000;
constexpr uint32_t kTransferPollStepMs = 100;
constexpr int kLastBlock = BlockPlan::kBlockCount;
constexpr uint32_t kRecorderStarted = 0x000A0001;
constexpr uint32_t kRecorderFailed = 0x000A0003;
// The percent field of a reply is used just when the reply carries this code.
constexpr uint32_t kRecorderPercent = 0x000A0004;

// The login refusals (mapped device codes) and what they make of the attempt.
int loginResult(int code)
{
    // Codes 23 and 24 are requests rather than failures: the next attempt logs in with the upgrade
    // flag on or off accordingly. Unlisted codes count as no connection, which may be tried again
    // until the deadline.
    switch (code) {
    case 30: return UpgradeTask::ResultNotActivated;
    case 1: return UpgradeTask::ResultWrongCredentials;
    case 6: return UpgradeTask::ResultLoginRefused;
    case 23: return UpgradeTask::AttemptWithLoginFlag;
    case 24: return UpgradeTask::AttemptWithoutLoginFlag;
    default: return UpgradeTask::ResultNoConnection;
    }
}

// The transfer loop's last code as the attempt's result.
int transferResult(int code, int blocks)
{
    // The code comes from several sources (network calls, the device's upgrade error, the login
    // state), all folded into one number by followTransfer.
    switch (code) {
    case UpgradeTask::ResultCancelled: return UpgradeTask::ResultCancelled;
    case kNetOk: return UpgradeTask::ResultUpgraded;
    // The block count separates a link that failed at the start from one lost midway: no reply at
    // block 1 gives 9, at block 40 it gives 11.
    case kNetNoReply: return blocks < 2 ? UpgradeTask::ResultNoConnection : UpgradeTask::ResultSendFailed;
    case 8: return UpgradeTask::ResultDeviceError; // any other device error
    case kNetTimeout: return UpgradeTask::ResultTimedOut;
    case 20: return UpgradeTask::ResultNoConnection; // device error 1
    case 22: return UpgradeTask::AttemptAfterUpgradeMode; // device error 22
    default: return blocks <= 1 ? UpgradeTask::ResultTransferFailed : UpgradeTask::ResultSendFailed;
    }
}

bool connectRefusedVersion(int error)
{
    // Either mismatch makes the device unsupported, a result nextAttempt does not retry, unlike
    // other connection failures.
    return error == kNetVersionTooLow || error == kNetVersionTooHigh;
}

std::string digestHex(Md5Context& md5)
{
    // This closes the context, so no block may be added to it afterwards.
    md5Final(&md5);
    return toHex(md5.digest, sizeof md5.digest);
}

} // namespace

// ---- cameras ----------------------------------------------------------------------------------

int UpgradeTask::upgrade(const DeviceInfoPtr& device, int* blocks, int* percent, bool loginFlag)
{
    // This copy must live until the transfer returns: t.data below is just a view into these
    // bytes.
    const std::shared_ptr<const std::string> bytes = package();
    if (!bytes || bytes->empty() || !device) {
        ZYN_LOGW("invalid package data, mac: %s", mac().c_str());
        return ResultPackageRefused;
    }
    const bool newProtocol = isNewVersionDevice(device);
    int error = -1;
    const NetDevicePtr link = DeviceManager::instance().buildDevice(
        mac(), &error, [this](const std::string&) { return cancelled(); }, kConnectMs);
    if (!link) {
        ZYN_LOGW("connect failed %d, mac: %s", error, mac().c_str());
        return connectRefusedVersion(error) ? ResultUnsupportedDevice : ResultNoConnection;
    }
    const uint32_t productType = link->helloFields().productType;
    ZYN_LOGE("productType: 0x%08X, mac: %s", productType, mac().c_str());
    uint32_t softwareVersion = 0;
    // ResultUpgraded, which is 0, serves here as "go on"; other values end the attempt as they
    // are.
    if (const int login = loginCamera(*link, device, loginFlag, &softwareVersion); login != ResultUpgraded)
        return login;
    // Comes after the login, which supplies the version word, and before StartUpgrade, so a
    // refused package does not put the device into an upgrade. For a device that was not logged in
    // to, the version word is still 0.
    const std::optional<std::size_t> size =
        checkPackage(*bytes, packageKind(), productType, softwareVersion, superUser(), mac());
    if (!size)
        return ResultPackageRefused;

    const Settings settings = readSettings();
    Transfer t;
    t.data = std::string_view(bytes->data(), *size);
    t.plan = splitBlocks(*size);
    t.kind = packageKind();
    t.bootTime = device->bootTime;
    // Three conditions must meet: a device of the old protocol, a package of the new format, and a
    // build outside the exception list. Build 31600, for one, is in the built-in list and takes
    // its last block without the switch. sendNextBlock asks for production mode as well.
    t.needsUpgradeMode =
        !newProtocol && isNewFormatPackage(*bytes)
        && std::find(settings.noModeBuilds.begin(), settings.noModeBuilds.end(), device->build)
               == settings.noModeBuilds.end();
    t.progressMs = Settings::ms(settings.progressSeconds);
    t.completeMs = Settings::ms(settings.completeSeconds);
    t.blocks = blocks;
    t.percent = percent;
    // The production start command needs both production mode and the new protocol; other
    // combinations start with 0.
    const int started = link->StartUpgrade(productionMode() && newProtocol ? 1 : 0);
    if (started != kNetOk) {
        ZYN_LOGW("start upgrade failed %d, mac: %s", started, mac().c_str());
        // No block was sent yet, so both counters are still 0 and nextAttempt allows another try
        // within the deadline.
        return ResultTransferFailed;
    }
    return transfer(*link, t);
}

int UpgradeTask::loginCamera(CNetDVSDevice& link, const DeviceInfoPtr& device, bool loginFlag,
                             uint32_t* softwareVersion)
{
    // A device that is not activated gets no login. With the old protocol that ends the run; with
    // the new one just receiving is started, and softwareVersion keeps the caller's value.
    if (device->activated == 0) {
        if (!isNewVersionDevice(device))
            return ResultNotActivated;
        link.StartReceive();
        return ResultUpgraded;
    }
    NetDeviceRecord record{};
    int code = link.Login(user().c_str(), password().c_str(), &record, loginFlag ? 1 : 0);
    // An answer the connection accepted without logging in is one more refusal.
    if (code == kNetOk && link.loginState() != kLoginStateLoggedIn)
        code = ResultNoConnection;
    if (code != kNetOk) {
        ZYN_LOGE("login failed %d, mac: %s", code, mac().c_str());
        // The raw code has been logged by now; the caller sees the attempt's result, which may be
        // an AttemptCode.
        return loginResult(code);
    }
    ZYN_LOGI("login succeed, softwareVersion: 0x%08X, mac: %s", record.softwareVersion, mac().c_str());
    *softwareVersion = record.softwareVersion;
    return ResultUpgraded;
}

int UpgradeTask::transfer(CNetDVSDevice& link, Transfer& t)
{
    ZYN_LOGI("mac: %s, totalSize: %d, blockSize: %d, firstBlockSize: %d, numberOfBlock: %d", mac().c_str(),
             static_cast<int>(t.plan.total), static_cast<int>(t.plan.blockSize),
             static_cast<int>(t.plan.firstBlockSize), kLastBlock);
    md5Init(&t.md5);
    *t.blocks = 1;
    // The counter is set to 1 beforehand because sendBlock takes the block's number from it. It
    // returns to 0 on failure, so that it again tells how many blocks went out.
    if (const int sent = sendBlock(link, t); sent != kNetOk) {
        ZYN_LOGE("%d times send data failed %d, mac: %s", 1, sent, mac().c_str());
        *t.blocks = 0;
        return ResultSendFailed;
    }
    const int code = followTransfer(link, t);
    const std::string digest = digestHex(t.md5);
    if (*t.blocks == kLastBlock)
        ZYN_LOGI("send data succeed %d, mac: %s, dataMD5: %s", code, mac().c_str(), digest.c_str());
    else
        ZYN_LOGW("send data failed %d, sentBlockCount: %d, mac: %s", code, *t.blocks, mac().c_str());
    return transferResult(code, *t.blocks);
}

int UpgradeTask::sendBlock(CNetDVSDevice& link, Transfer& t)
{
    const int number = *t.blocks;
    const std::size_t length = t.plan.length(number);
    // A packet is the block number in 4 bytes, then the block's bytes. For 250 bytes, block 1
    // carries 50 + 2 = 52 and makes a packet of 56; each later block carries 2 and makes one of 6.
    t.packet.resize(4 + length);
    writeWord(reinterpret_cast<uint8_t*>(t.packet.data()), static_cast<uint32_t>(number));
    // With fewer than 100 bytes in total, blocks 2 to 100 are empty. They are still sent, as a
    // bare number, because the device's percentage has to reach each of them.
    if (length > 0)
        std::memcpy(t.packet.data() + 4, t.data.data() + t.plan.offset(number), length);
    const int sent = link.SendUpgradeData(t.packet.data(), static_cast<int>(t.packet.size()), t.kind);
    if (sent != kNetOk)
        return sent;
    // Counts the package bytes up to and including this block, without the numbers: for 250 bytes
    // it is 54 after block 2.
    const std::size_t sentSize = t.plan.offset(number) + length;
    ZYN_LOGI("%d times send data succeed, mac: %s, sentSize: %d, blockMD5: %s", number, mac().c_str(),
             static_cast<int>(sentSize), md5Hex(t.packet.data(), t.packet.size(), true).c_str());
    // The running digest covers the packets as sent, block numbers included, so the logged dataMD5
    // differs from the MD5 of the package file.
    md5Update(&t.md5, reinterpret_cast<const unsigned char*>(t.packet.data()), t.packet.size());
    return kNetOk;
}

// The loop's last code: 0 when the device took block 100, a send or upgrade-mode failure, the
// device's upgrade error, the login state of a lost link, 18 for a time-out, -1 when cancelled.
int UpgradeTask::followTransfer(CNetDVSDevice& link, Transfer& t)
{
    TickTimer lastChange;
    for (;;) {
        if (cancelled()) {
            ZYN_LOGW("cancelled, mac: %s", mac().c_str());
            return ResultCancelled;
        }
        // Each block needs at least one of these polls before the next goes out, so a full
        // transfer takes about 10 seconds or more.
        platform::sleepMs(kTransferPollStepMs);
        // Read before the percentage, so an error the device has reported ends the loop even if
        // its percentage has just moved.
        if (const int error = link.GetUpgradeError(); error != 0) {
            ZYN_LOGE("upgrade failed %d, mac: %s", error, mac().c_str());
            return error;
        }
        *t.percent = link.GetUpgradeProgress();
        reportProgress(*t.percent);
        // The percentage is the acknowledgement: block n counts as taken when the device says n.
        // One block at most is therefore under way, and a percentage that does not match the count
        // means waiting on.
        if (*t.percent == *t.blocks) {
            lastChange.restart();
            if (*t.blocks == kLastBlock) {
                // Armed right here because the device may restart as soon as it has the last
                // block, before the reboot phase begins.
                armRebootWatch(t.bootTime);
                return kNetOk;
            }
            if (const int next = sendNextBlock(link, t); next != kNetOk)
                return next;
            continue;
        }
        // Looked at after the percentage, so an acknowledgement that arrived before the link
        // dropped still counts.
        if (const int state = link.loginState(); state != kLoginStateLoggedIn) {
            ZYN_LOGW("%d times device disconnected, mac: %s", *t.blocks, mac().c_str());
            // After block 100 a lost link can simply be the restart. The time-out code, together
            // with the count of 100, leads nextAttempt into the reboot phase.
            return *t.blocks == kLastBlock ? kNetTimeout : state;
        }
        // With the default settings block 1 may take 120 seconds, blocks 2 to 99 may take 60 each,
        // and the last one 360.
        const int32_t allowed =
            *t.blocks == kLastBlock ? t.completeMs : (*t.blocks == 1 ? 2 * t.progressMs : t.progressMs);
        if (lastChange.isExpired(allowed)) {
            ZYN_LOGW("%d times wait timeout, mac: %s, time: %ds", *t.blocks, mac().c_str(), allowed / 1000);
            return kNetTimeout;
        }
    }
}

int UpgradeTask::sendNextBlock(CNetDVSDevice& link, Transfer& t)
{
    // Reached once block 99 is acknowledged. If the switch fails, block 100 stays unsent and the
    // count stays at 99, so the attempt is not taken for a complete transfer.
    if (*t.blocks == kLastBlock - 1 && productionMode() && t.needsUpgradeMode) {
        if (const int mode = link.SetUpgradeMode(1); mode != kNetOk) {
            ZYN_LOGE("set upgrade mode failed %d, mac: %s", mode, mac().c_str());
            return mode;
        }
        ZYN_LOGI("set upgrade mode succeed, mac: %s", mac().c_str());
    }
    ++*t.blocks;
    if (const int sent = sendBlock(link, t); sent != kNetOk) {
        ZYN_LOGE("%d times send data failed %d, mac: %s", *t.blocks, sent, mac().c_str());
        // Takes back the step made for sendBlock. Without this, a failed send of block 100 would
        // leave the count at 100 and start the reboot phase for a package that never fully went
        // out.
        --*t.blocks;
        return sent;
    }
    return kNetOk;
}

// ---- recorders --------------------------------------------------------------------------------

int UpgradeTask::upgradeDVR(const DeviceInfoPtr& device, int* blocks, int* percent)
{
    const std::shared_ptr<const std::string> bytes = package();
    if (!bytes || bytes->empty() || !device) {
        ZYN_LOGW("ivnalid package data, mac: %s", mac().c_str());
        return ResultPackageRefused;
    }
    int error = -1;
    const NetDevicePtr link =
        createNetDevice(mac(), device->ip1, device->ip2, device->dataPort, nullptr, nullptr, &error,
                        kRecorderConnectMs, [this](const std::string&) { return cancelled(); });
    if (!link) {
        ZYN_LOGE("connect failed %d, mac: %s", error, mac().c_str());
        // Other connection failures count as a failed transfer here, not as ResultNoConnection;
        // with 0 percent they are still retried within the deadline.
        return connectRefusedVersion(error) ? ResultUnsupportedDevice : ResultTransferFailed;
    }
    if (const int login = link->LoginRecorder(user().c_str(), password().c_str()); login != kNetOk) {
        ZYN_LOGE("login failed %d, mac: %s", login, mac().c_str());
        return login == 1 ? ResultWrongCredentials : ResultTransferFailed;
    }
    CNetDVSDevice::RecorderReply reply;
    if (const int asked = link->RequestRecorderUpgrade(&reply); asked != kNetOk) {
        ZYN_LOGE("start upgrade failed %d, mac: %s", asked, mac().c_str());
        return ResultTransferFailed;
    }
    link->StartUpgrade(0);
    // The request itself can succeed and still carry a refusal, so the reply's code has to be
    // tested separately before the first block goes out.
    if (reply.code != kRecorderStarted) {
        ZYN_LOGE("start upgrade failed 0x%08x, mac: %s", reply.code, mac().c_str());
        return ResultTransferFailed;
    }
    // The returned code is not used: the last percentage decides, and 100 is the one value that
    // means success.
    sendRecorderBlocks(*link, *bytes, blocks, percent);
    if (*percent == 100) {
        armRebootWatch(device->bootTime);
        ZYN_LOGI("send data succeed, mac: %s", mac().c_str());
        return ResultUpgraded;
    }
    ZYN_LOGW("send data failed %d, mac: %s", *percent, mac().c_str());
    // A cancel is told apart from a failure here, because nextAttempt ends the run on the one and
    // may try again after the other.
    return cancelled() ? ResultCancelled : ResultTransferFailed;
}

int UpgradeTask::sendRecorderBlocks(CNetDVSDevice& link, const std::string& data, int* blocks, int* percent)
{
    const BlockPlan plan = splitBlocks(data.size());
    const auto total = static_cast<uint32_t>(data.size());
    CNetDVSDevice::RecorderReply reply;
    // Each call overwrites the same reply, so its code and percentage have to be read before the
    // next block is sent. The package's total size travels with each block.
    const auto send = [&](int number) {
        return link.SendRecorderUpgradeData(total, static_cast<uint32_t>(number),
                                            data.data() + plan.offset(number),
                                            static_cast<int>(plan.length(number)), &reply);
    };
    *blocks = 1;
    *percent = 0;
    int result = send(1);
    // Each round deals with the answer to the block sent before it, then sends the next; a failed
    // send leaves the loop with its code.
    while (result == kNetOk) {
        if (cancelled()) {
            ZYN_LOGW("cancelled, mac: %s", mac().c_str());
            return ResultCancelled;
        }
        if (*blocks == kLastBlock) {
            // After block 100 the final percentage comes from the answer to this call; the answer
            // to the block itself is not examined.
            result = link.FinishRecorderUpgrade(&reply);
            if (result == kNetOk && reply.code == kRecorderPercent) {
                *percent = reply.percent;
                reportProgress(*percent);
            } else if (result == kNetOk && reply.code == kRecorderFailed) {
                ZYN_LOGW("%d times send data failed 0x%08x, mac: %s", *blocks, reply.code, mac().c_str());
            }
            return result;
        }
        if (reply.code != kRecorderPercent) {
            ZYN_LOGW("%d times send data failed 0x%08x, mac: %s", *blocks, reply.code, mac().c_str());
            // The percentage keeps the value of the previous answer, and upgradeDVR judges the
            // transfer by that.
            return static_cast<int>(reply.code);
        }
        *percent = reply.percent;
        reportProgress(*percent);
        ++*blocks;
        result = send(*blocks);
        if (result == kNetOk)
            ZYN_LOGI("%d times send data succeed, mac: %s", *blocks, mac().c_str());
        else
            ZYN_LOGW("%d times send data failed %d, mac: %s", *blocks, result, mac().c_str());
    }
    return result;
}

} // namespace zyn
