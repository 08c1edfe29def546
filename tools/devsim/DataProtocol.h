#pragma once

// The devices' private command protocol as devsim serves it on each device's data port. This is
// devsim's own code, written from the wire format and not shared with the tool's, so that a
// mistake cannot hide on both sides.
//
// A connection gets the 64-byte hello at once (unframed), then framed packets: an 8-byte head
// "1111" and a little-endian signed length (0 keep-alive, ignored). A packet is a command: a
// 16-byte header {code, word, word, data length} and its data. Every command goes to the journal
// (service "data", method "0x%08x" of the code, path "<word4> <word8>", body the data, and the
// number of the connection it came on). A login
// (code 0x101) of 116 bytes is a camera's, of 120 a recorder's; the device checks its user and
// password fields against what it expects from its user, password and hello profile, and answers
// with one command packet right behind the request.
//
// Threading: plain values and functions; the fleet keeps them under its lock.

#include "devsim/Device.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace devsim {

struct JournalEntry;

inline constexpr uint32_t kDataEncryptXor = 0x10000;

// What a device's hello says, and so how it protects logins.
struct HelloProfile
{
    uint32_t deviceType = 1;
    uint32_t productType = 0x2200;
    uint32_t version = 3; // only 3 is what the tool speaks
    uint32_t identity = 0;
    uint32_t encryptType = 0; // 0: fields in clear (or digest); kDataEncryptXor: XOR with the key
    std::array<uint8_t, 4> key{};
    uint32_t deviceValue = 0; // 24 bits
    uint8_t digestMode = 0; // 0 none, 1 password digest, 2 digest and user-name mask
};

// What a hostile device sends without pause instead of answers: keep-alives, fragments of a packet
// that never began (read and dropped), or command packets of a code nobody asked for (0x01000FF0).
enum class DataFlood { None, KeepAlives, OrphanFragments, UnwantedPackets };

// Misbehaviour of the data port.
struct DataKnobs
{
    bool noHello = false; // accept connections and say nothing
    bool ignoreLogin = false; // journal logins, never answer them
    int refusal = 0; // not 0: every login refused with this device error code
    uint32_t unexpectedReply = 0; // not 0: logins answered with this code and no data
    int replyBytes = -1; // 0 or more: the login reply packet cut to this many bytes (its length kept)
    bool badMagic = false; // the login reply's head carries "2222"
    bool overLongLength = false; // the login reply's head announces 0x7FFFFFF0 bytes, sends the rest
    uint32_t fragmentBytes = 0; // not 0: packets longer than this go out as fragments this long
    std::string onlyFrom; // not empty: connections from any other address are closed at once
    // Hostile timing, from one step of each connection on: 0 the hello, n the answer to its n-th
    // command (1: the login of a fresh connection); -1 never.
    int hostileStep = -1;
    uint32_t trickleMs = 0; // not 0: from that step on, one byte every this many ms
    DataFlood flood = DataFlood::None; // from that step on: no answers, this flood without pause

    // Answers to commands other than the login (DataCommands.cpp). `answers` is the generic knob:
    // by command code, the command packets (dataCommandPacket) sent right behind the command, in
    // order; an empty list is silence. It takes precedence over the device's own answers below.
    std::map<uint32_t, std::vector<std::string>> answers;
    // 0xA06 with a mode word: 0x01000A06 with this value; -1 silence (and for other bodies).
    int upgradeModeAnswer = 1;
    // 0x504: 0x01000504, 0x01000506 with 50 and 100, then 0x01000505 with this result; -1: the
    // result never comes.
    int formatResult = 0;
    int formatResultDelayMs = 0; // not 0: the result comes this long after the 0x504 (the rest at once)
    // 0x213 with the 68-byte activation body: 0x01000211 with this value; -1 silence (and for
    // other bodies).
    int activateAnswer = 0;
    uint32_t qrReply = 0x0100020F; // 0x212: this code (or 0x01000214) with qrValue; 0 silence
    uint32_t qrValue = 7;
    // 0x411: the request (deciphered in the digest modes) must carry "HTTP/1.1", else status
    // 400; answered 0x0100040F, word 4 = 0, "HTTP/1.1 <httpStatus> ...", enciphered alike.
    // 0: a reply without a status line; -1 silence.
    int httpStatus = 200;

    // The firmware upgrade (FirmwareUpgrade.h). Camera blocks arrive as 0xA02, 0x801, 0x802 or
    // 0x805 {block number, bytes}; block k is acknowledged with k.
    bool upgradeAckOldCode = false; // acknowledge with 0x01000802 in place of 0x01000A04
    int upgradeCompleteMs = 300; // block 100 is acknowledged this long after it arrived
    int upgradeRebootSeconds = 14; // away this long after the upgrade (listeners closed)
    // After its last acknowledgement the device still writes its flash this long, serving as
    // usual, before it restarts.
    int upgradeFlashMs = 0;
    bool upgradeKeepVersion = false; // back with the old version
    int upgradeErrorBlock = 0; // not 0: this block is answered 0x01000A03 with upgradeError
    int upgradeError = 1; // 22: the device then reboots into its upgrade mode
    int upgradeModeRebootSeconds = 6; // away this long before it is back in its upgrade mode
    int upgradeStallAfter = 0; // not 0: no block after this one is acknowledged
    bool upgradeSilentAtEnd = false; // block 100 is never acknowledged
    int upgradeDropBlock = 0; // not 0: the connection closes when this block arrives
    uint32_t recorderUpgradeReply = 0x000A0004; // a recorder's answer to each block (0x000A0003)
};

// One command as received.
struct DataCommand
{
    uint32_t code = 0;
    uint32_t word4 = 0;
    uint32_t word8 = 0;
    std::string body;
    int connection = 0; // the data connection it came on: numbered from 1 as the fleet accepts them
};

// Answers a device sends some time after the command, not right behind it.
struct LaterAnswers
{
    std::vector<std::string> packets; // command packets (dataCommandPacket), in order
    int delayMs = 0;
};

// The device facts a session needs.
struct DataDevice
{
    std::string user;
    std::string password; // empty: the device knows only passwordMd5 (or nothing)
    std::string passwordMd5; // upper-case MD5 of a password known only as its digest
    std::string mac; // "02:5A:00:00:00:01"
    std::string softwareVer; // "5.2.0"
    int build = 0;
    bool wrongPassword = false; // the knob that refuses every credential
};

// The hello profile a device has until a test sets another.
HelloProfile defaultHelloProfile(const DeviceState& device);

// Hello profiles and knobs by device index (unset: defaults).
struct DataSettings
{
    std::map<int, HelloProfile> profiles;
    std::map<int, DataKnobs> knobs;
    DataKnobs defaults; // of a device without knobs of its own

    HelloProfile profile(const DeviceState& device) const;
    DataKnobs knobsOf(int index) const;
};

// One connection's protocol state.
class DataSession final
{
public:
    // `connection`: the number its commands carry.
    explicit DataSession(int connection = 0) : m_connection(connection) {}

    // The 64 bytes sent when the connection opens; empty with the noHello knob.
    static std::string greeting(const HelloProfile& profile, const DataKnobs& knobs);

    // Takes the whole packets out of `in`, appends the answers to `out` and the commands to
    // `commands`; answers due later wait in takeLater(). False when the connection is to close
    // (bad head, announced length over 1 MiB).
    bool feed(std::string& in, std::string& out, std::vector<DataCommand>& commands, const DataDevice& device,
              const HelloProfile& profile, const DataKnobs& knobs);

    // A packet framed whole, or as fragments when the knob asks and it is long enough.
    std::string frame(const std::string& body, const DataKnobs& knobs);

    // True once the connection has reached the knobs' hostile step.
    bool hostile(const DataKnobs& knobs) const;
    // About 4 KiB of the knobs' flood; empty without one.
    std::string floodBatch(const DataKnobs& knobs);
    // The answers that feed() left for later, once each (the caller sends them when due).
    std::vector<LaterAnswers> takeLater();
    // The plain password of an accepted login to a device that knew only its digest, once; empty
    // when there was none. Never logged.
    std::string takeLearntPassword();

private:
    std::string answer(const DataCommand& command, const DataDevice& device, const HelloProfile& profile,
                       const DataKnobs& knobs);

    uint32_t m_nextPacketId = 1;
    uint32_t m_nextSlot = 0;
    int m_commands = 0; // received so far
    int m_connection = 0;
    std::vector<LaterAnswers> m_later;
    std::string m_learntPassword;
};

// The login fields a device expects (a device above version 3 takes them in clear, whatever its
// encrypt type): {user field, password field} of a camera's (32 bytes each)
// or recorder's (36) login.
std::pair<std::string, std::string> expectedLoginFields(const std::string& user, const std::string& password,
                                                        const HelloProfile& profile, bool recorder);
// The password a login record carries, read back from its password field when the profile sends
// it in clear or ciphered (cut at its first zero byte); nullopt in the digest modes, whose SHA-1
// cannot be compared with an MD5, and for a body of another size.
std::optional<std::string> carriedLoginPassword(const std::string& body, const HelloProfile& profile);
// The data of an accepted camera login reply (128 bytes): software version word at 44 (major in
// the top byte), MAC at 52, and set values elsewhere that tests read back.
std::string cameraLoginReplyData(const DataDevice& device);

// The data-port commands of one device in a journal, in order.
std::vector<DataCommand> dataCommands(const std::vector<JournalEntry>& journal, int device);
// The journal entry of a command.
JournalEntry journalEntryOf(int device, const DataCommand& command);

} // namespace devsim

namespace devsim {

// ---- Packets a device sends on its own (DataFrames.cpp) ----------------------------------------

// A command packet {code, 0, 0, data length} and its data.
std::string dataCommandPacket(uint32_t code, const std::string& data);

// A little-endian 32-bit word as 4 bytes, and the word at `at` (bytes past the end count 0).
inline std::string word(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

inline uint32_t wordAt(const std::string& s, size_t at)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && at + i < s.size(); ++i)
        v |= uint32_t(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}

// The 40-byte information in front of a live frame (little-endian): kind at 0 (0 video, 1 audio),
// codec at 1, byte 2, key-frame flag at 3, width and height at 8 and 12, time stamp in
// microseconds at 16 (64 bits), words at 24 and 28, frame length at 32.
struct LiveFrame
{
    uint8_t kind = 0;
    uint8_t codec = 1;
    uint8_t byte2 = 0;
    uint8_t keyFrame = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t timestampUs = 0;
    uint32_t word24 = 0;
    uint32_t word28 = 0;
    std::string bytes;
};

// A live frame packet (0x01000C01, or another code such as 0x01000C03). In the digest modes of
// the profile (0x01000C01 only) the first 128 bytes of key video frames and of audio frames go out
// enciphered with the payload key; shorter frames go out as they are. `lengthWord`, when not
// negative, replaces the true frame length in the information (to make a lying packet).
std::string liveFramePacket(const LiveFrame& frame, const HelloProfile& profile, uint32_t code = 0x01000C01,
                            int64_t lengthWord = -1);

// The payload cipher as devices do it: AES-128 ECB over whole 16-byte blocks (a partial tail stays
// as it is), keyed by the device value written "%016d" and read as hex pairs (8 key bytes, 8
// zeros). True when enciphered.
bool encipherPayload(std::string& bytes, size_t count, uint32_t deviceValue);
bool decipherPayload(std::string& bytes, size_t count, uint32_t deviceValue);

// The command packets (unframed) a device sends behind a command other than the login, as the
// knobs say (DataCommands.cpp).
std::vector<std::string> commandAnswers(const DataCommand& command, const HelloProfile& profile,
                                        const DataKnobs& knobs);
// The packets it sends later (none for most commands).
LaterAnswers laterAnswers(const DataCommand& command, const DataKnobs& knobs);

} // namespace devsim
