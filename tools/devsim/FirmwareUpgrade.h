#pragma once

// The device side of a firmware upgrade on the data port, as plain logic: what a device answers
// to each upgrade command and what it does next. The fleet carries the steps out (answers now or
// later, a closed connection, a reboot) on its loop thread.
//
// Cameras: a login with flag bit 0 set (byte 111 of the 116-byte record) marks the connection;
// 0xA01 {1} (production start) is only journalled; blocks come as 0xA02, 0x801, 0x802 or 0x805
// (package kinds 0 to 3) {32-bit block number, bytes}, numbered from 1. Block k is acknowledged
// with 0x01000A04 (0x01000802 by knob) carrying k, block 100 after a delay; then the device
// reboots and comes back with the kind's new version (software and build, kernel or hardware).
// Error 22 sends it into its upgrade mode: a reboot, after which blocks are taken only on a
// connection whose login had flag bit 0 set (others get error 22 again).
//
// Recorders (a connection that logged in with the 120-byte record): 0xA01 is answered 0x000A0001,
// each 0xA02 {package size, block number, block length} and bytes 0x000A0004 with the block
// number as percentage in its first data byte (or another reply by knob), 0xA05 0x000A0004 with
// 100, then the reboot.
//
// Threading: plain values; the fleet keeps one flow per device under its lock.

#include "devsim/DataProtocol.h"

#include <string>
#include <vector>

namespace devsim {

// What one command makes the device do.
struct FirmwareStep
{
    std::vector<std::string> now; // command packets answered at once
    std::vector<std::string> later; // command packets answered after delayMs
    int delayMs = 0;
    bool drop = false; // close the connection
    int rebootSeconds = 0; // not 0: reboot (after the answers) for this long
    int flashMs = 0; // the reboot begins this much later still
    bool intoUpgradeMode = false; // the reboot ends in the upgrade mode
    int newVersionKind = -1; // 0..3: the reboot ends with that kind's new version
    std::string md5; // not empty: the received bytes' MD5 (lower-case hex), to journal
};

// The state of one connection the flow reads.
struct FirmwareLink
{
    bool loginFlag = false; // the camera login had flag bit 0 set
    bool recorder = false; // the login was a recorder's
};

class FirmwareFlow final
{
public:
    // True for the commands of an upgrade.
    static bool isUpgradeCommand(uint32_t code);
    FirmwareStep onCommand(const DataCommand& command, const FirmwareLink& link, const DataKnobs& knobs);
    // The device came back from the reboot into its upgrade mode (or not).
    void setUpgradeMode(bool on) { m_upgradeMode = on; }
    bool upgradeMode() const { return m_upgradeMode; }

private:
    FirmwareStep cameraBlock(int kind, const DataCommand& command, const FirmwareLink& link,
                             const DataKnobs& knobs);
    FirmwareStep recorderCommand(const DataCommand& command, const DataKnobs& knobs);
    void take(const std::string& bytes, int block);
    std::string finishMd5();

    bool m_upgradeMode = false;
    std::string m_received; // the bytes of the blocks so far
};

// The version text a device shows after an upgrade of it.
std::string upgradedVersion(const std::string& version);

// An application-software package that the tool sends to devices whose hello says `hello`, as
// an ordinary upgrade: the new-format head (head flag, the hello's device and product types, a
// nonzero production field: not a factory package), `payloadBytes` of filler, and the 64-byte
// trailer naming the same types (so the tool asks no question and sends all but the trailer).
// The format is the tool's own (upgrade/UpgradePackage.h).
inline constexpr size_t kFirmwarePayloadBytes = 256 * 1024;
std::string firmwarePackage(const HelloProfile& hello, size_t payloadBytes = kFirmwarePayloadBytes);

} // namespace devsim
