#pragma once

// Wire records of a device connection: the device's hello, the login records of cameras and
// recorders, the command header and the login reply. Every field is read and written one by one,
// little-endian, at its offset; nothing is laid over a struct.
//
// Hello (64 bytes, sent by the device unframed as the first bytes of a connection): device type
// at 4, product type at 8, protocol version at 12, a third identity value at 16, encrypt type at
// 24, a 4-byte key at 28, a 24-bit device value at 45 (low byte first), digest mode at 52; the
// other bytes are unused.
//
// Camera login (116 bytes): user name (32 bytes) at 4, password or its protected form (32) at
// 36, nonce at 68 (digest modes only), local MAC at 104, flags at 111 (bit 0 the caller's flag).
// Recorder login (120 bytes): user name (36) at 8, password (36) at 44, local MAC at 108.
// Texts longer than their field are cut to it; a field that a text fills has no terminator.
//
// Protection of the login fields, chosen by the device's hello:
// - an encrypt type other than 0: the first min(field, user length + 1) user bytes and the whole
//   password field run through the cipher strategy of that type with the hello's key (a strategy
//   that is not registered leaves them as they are);
// - else (cameras only) a digest mode other than 0: the password field becomes SHA-1 of the
//   password followed by the device value as "%08d", then 12 zero bytes, and the nonce is set;
//   mode 2 also XORs every non-zero user byte i with character i mod n of the device value as
//   "%u" (n characters).
// These are what devices speak: the password travels in clear with type 0 and mode 0, the key
// travels in the hello, and the digest is a replayable equivalent of the password.
//
// Command header (16 bytes): code, two words, length of the data that follows.
//
// Threading: plain functions over the caller's buffers.

#include "protocol/NetDeviceRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zyn {

inline constexpr int kHelloSize = 64;
inline constexpr int kCameraLoginSize = 116;
inline constexpr int kRecorderLoginSize = 120;
inline constexpr int kCommandHeaderSize = 16;

inline constexpr uint32_t kCmdLogin = 0x101;
inline constexpr uint32_t kReplyCameraLoginAccepted = 0x01000101;
inline constexpr uint32_t kReplyCameraLoginRefused = 0x01000102;
inline constexpr uint32_t kReplyRecorderLoginAccepted = 0x00010001;
inline constexpr uint32_t kReplyRecorderLoginRefused = 0x00010002;

using HelloBytes = std::array<uint8_t, kHelloSize>;

// The fields of a hello that the connection uses.
struct DeviceHello
{
    uint32_t deviceType = 0;
    uint32_t productType = 0;
    uint32_t protocolVersion = 0;
    uint32_t identity = 0; // the third identity value
    uint32_t encryptType = 0;
    std::array<uint8_t, 4> key{};
    uint32_t deviceValue = 0; // 24 bits
    uint8_t digestMode = 0; // 0 none, 1 password digest, 2 digest and user-name mask
};

DeviceHello parseHello(const HelloBytes& bytes);

// Little-endian 32-bit word at `offset` of `size` bytes; 0 when it does not lie wholly inside.
uint32_t readWord(const uint8_t* data, std::size_t size, std::size_t offset);
// Byte at `offset`; 0 beyond `size`.
uint8_t readByte(const uint8_t* data, std::size_t size, std::size_t offset);
void writeWord(uint8_t* out, uint32_t value);

// The login fields before sending. `nonce` is used only in the digest modes.
struct LoginInput
{
    std::string user;
    std::string password;
    std::array<uint8_t, 6> localMac{};
    bool flag = false;
    uint32_t nonce = 0;
};

std::array<uint8_t, kCameraLoginSize> buildCameraLogin(const LoginInput& input, const DeviceHello& hello);
std::array<uint8_t, kRecorderLoginSize> buildRecorderLogin(const LoginInput& input, const DeviceHello& hello);

// The next login nonce: the process-wide generator's next value modulo 0xFFFF00, plus 1. The
// generator is seeded from the clock once per process, whichever thread comes first.
uint32_t nextLoginNonce();

// {code, 0, 0, length} into `out` (16 bytes).
void writeCommandHeader(uint8_t* out, uint32_t code, uint32_t length);

// A command packet as received: its header and the data behind it. The data length is the
// header's, capped by the bytes the packet holds.
struct CommandReply
{
    uint32_t code = 0;
    uint32_t word4 = 0;
    uint32_t word8 = 0;
    const uint8_t* data = nullptr;
    std::size_t length = 0;
};

// False for a packet under 16 bytes (no reply).
bool parseCommandReply(const uint8_t* packet, std::size_t size, CommandReply* out);

// The values a device object keeps from an accepted camera login.
struct LoginReplyValues
{
    uint8_t flag = 0; // data byte 24
    uint32_t word36 = 0; // reported with audio frames
    uint8_t byte34 = 0;
    uint8_t byte35 = 0;
};

// Fills the record's reply fields from an accepted camera login's data (fixed offsets up to 99;
// missing bytes read as 0) and gives the values the device object keeps.
LoginReplyValues fillDeviceRecord(const CommandReply& reply, NetDeviceRecord* record);

} // namespace zyn
