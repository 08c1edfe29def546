/*
 * Turns each upgrade command from a data connection into a FirmwareStep; nothing is sent from
 * here, the caller carries the step out. onCommand picks the recorder or the camera path by the
 * login behind the link. Both paths gather block bytes in m_received through take and end in
 * finishMd5, which empties it again. The upgrade mode belongs to the flow, not to a connection, so
 * it lasts across the reconnect after a reboot.
 */
#include "devsim/FirmwareUpgrade.h"

#include "devsim/Http.h"
#include "upgrade/UpgradePackage.h"

namespace devsim {

namespace {

constexpr uint32_t kRecorderStart = 0xA01;
constexpr uint32_t kRecorderBlock = 0xA02;
constexpr uint32_t kRecorderFinish = 0xA05;
constexpr uint32_t kBlockCodes[] = {0xA02, 0x801, 0x802, 0x805}; // by package kind
constexpr uint32_t kAck = 0x01000A04;
constexpr uint32_t kAckOld = 0x01000802;
constexpr uint32_t kError = 0x01000A03;
constexpr uint32_t kRecorderStarted = 0x000A0001;
constexpr uint32_t kRecorderPercent = 0x000A0004;
constexpr int kLastBlock = 100;
constexpr int kUpgradeModeError = 22;
constexpr size_t kRecorderHead = 12;

// The index in kBlockCodes is the package kind, so the order of that table matters: 0x802 gives 2,
// which cameraBlock passes on as newVersionKind.
int kindOf(uint32_t code)
{
    for (int k = 0; k < 4; ++k)
        if (kBlockCodes[k] == code)
            return k;
    return -1;
}

} // namespace

bool FirmwareFlow::isUpgradeCommand(uint32_t code)
{
    return code == kRecorderStart || code == kRecorderFinish || kindOf(code) >= 0;
}

FirmwareStep FirmwareFlow::onCommand(const DataCommand& command, const FirmwareLink& link,
                                     const DataKnobs& knobs)
{
    if (link.recorder)
        return recorderCommand(command, knobs);
    const int kind = kindOf(command.code);
    if (kind < 0)
        return {}; // a camera's production start: journalled only
    return cameraBlock(kind, command, link, knobs);
}

void FirmwareFlow::take(const std::string& bytes, int block)
{
    // A new upgrade starts over at block 1, so bytes left from one broken off midway stay out of
    // the next MD5.
    if (block == 1)
        m_received.clear();
    m_received += bytes;
}

std::string FirmwareFlow::finishMd5()
{
    std::string hex = md5Hex(m_received);
    m_received.clear();
    m_received.shrink_to_fit();
    return hex;
}

FirmwareStep FirmwareFlow::cameraBlock(int kind, const DataCommand& c, const FirmwareLink& link,
                                       const DataKnobs& k)
{
    FirmwareStep step;
    const int block = static_cast<int>(wordAt(c.body, 0));
    const auto error = [&](int code) { step.now.push_back(dataCommandPacket(kError, word(uint32_t(code)))); };
    // The checks down to the error knob come before take, so the bytes of a refused block never
    // enter the MD5.
    if (m_upgradeMode && !link.loginFlag) {
        error(kUpgradeModeError);
        return step;
    }
    if (k.upgradeDropBlock == block) {
        step.drop = true;
        return step;
    }
    // Skipped in upgrade mode, so the block that failed before the reboot can pass when it is sent
    // again.
    if (!m_upgradeMode && k.upgradeErrorBlock == block) {
        error(k.upgradeError);
        if (k.upgradeError == kUpgradeModeError) {
            step.rebootSeconds = k.upgradeModeRebootSeconds;
            step.intoUpgradeMode = true;
        }
        return step;
    }
    take(c.body.size() > 4 ? c.body.substr(4) : std::string(), block);
    // With a value of 40, block 40 is acknowledged and block 41 is kept but gets no answer; 0
    // turns this off.
    if (k.upgradeStallAfter > 0 && block > k.upgradeStallAfter)
        return step;
    const std::string ack = dataCommandPacket(k.upgradeAckOldCode ? kAckOld : kAck, word(uint32_t(block)));
    if (block != kLastBlock) {
        step.now.push_back(ack);
        return step;
    }
    step.md5 = finishMd5();
    if (k.upgradeSilentAtEnd)
        return step;
    // The caller adds delayMs to the reboot time, so this answer leaves before the reboot closes
    // the connection.
    step.later.push_back(ack);
    step.delayMs = k.upgradeCompleteMs;
    step.rebootSeconds = k.upgradeRebootSeconds;
    step.flashMs = k.upgradeFlashMs;
    step.newVersionKind = k.upgradeKeepVersion ? -1 : kind;
    m_upgradeMode = false;
    return step;
}

FirmwareStep FirmwareFlow::recorderCommand(const DataCommand& c, const DataKnobs& k)
{
    FirmwareStep step;
    // The value goes into the first of four bytes: 100 becomes 64 00 00 00 in hex.
    const auto percent = [](int value) {
        return std::string(1, static_cast<char>(value)) + std::string(3, '\0');
    };
    switch (c.code) {
    case kRecorderStart: step.now.push_back(dataCommandPacket(kRecorderStarted, word(0))); break;
    case kRecorderBlock: {
        const int block = static_cast<int>(wordAt(c.body, 4));
        take(c.body.size() > kRecorderHead ? c.body.substr(kRecorderHead) : std::string(), block);
        step.now.push_back(dataCommandPacket(k.recorderUpgradeReply, percent(block)));
        break;
    }
    // A recorder upgrade ends with this command, not with block 100 as on a camera.
    case kRecorderFinish:
        step.md5 = finishMd5();
        step.now.push_back(dataCommandPacket(kRecorderPercent, percent(kLastBlock)));
        step.rebootSeconds = k.upgradeRebootSeconds;
        step.flashMs = k.upgradeFlashMs;
        step.newVersionKind = k.upgradeKeepVersion ? -1 : 0;
        break;
    default: break;
    }
    return step;
}

std::string upgradedVersion(const std::string& version)
{
    return version + ".1";
}

std::string firmwarePackage(const HelloProfile& hello, size_t payloadBytes)
{
    constexpr size_t kProductionField = 22;
    const auto put = [](std::string& bytes, size_t at, uint32_t value) { bytes.replace(at, 4, word(value)); };
    std::string head(zyn::kPackageHeadSize, '\0');
    put(head, 0, zyn::kPackageHeadFlag);
    put(head, 12, hello.deviceType);
    put(head, 16, hello.productType);
    head[kProductionField] = 1; // an ordinary package; 0 would mark a factory one
    std::string payload(payloadBytes, '\0');
    static const char kFiller[] = "devsim firmware ";
    // Leaving out the terminating zero makes the filler repeat every 16 bytes.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = kFiller[i % (sizeof kFiller - 1)];
    std::string trailer(zyn::kSoftwareTrailerSize, '\0');
    put(trailer, 0, zyn::kPackageTailTag);
    put(trailer, 4, hello.deviceType);
    put(trailer, 8, hello.productType);
    return head + payload + trailer;
}

} // namespace devsim
