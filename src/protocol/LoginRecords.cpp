/*
 * Builds the login records sent to a device and takes apart the hello and replies that come back,
 * using bounded little-endian reads. A hello is parsed first, because its encrypt type and digest
 * mode decide how a login record is protected. Both builders start from a zeroed record, put in
 * the plain fields and then transform them in place, so filling must precede protection.
 * parseCommandReply gives a view into the packet, which must outlive the reply that
 * fillDeviceRecord reads.
 */
#include "protocol/LoginRecords.h"

#include "common/Cipher.h"
#include "common/Digest.h"
#include "platform/LogMacros.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

namespace zyn {

namespace {

// Offsets of the login records.
struct LoginLayout
{
    std::size_t user;
    std::size_t password;
    std::size_t field; // size of the user and the password field
    std::size_t mac;
};
// The fields adjoin: user 4 to 35, password 36 to 67, and the nonce follows at 68.
constexpr LoginLayout kCameraLayout{4, 36, 32, 104};
constexpr LoginLayout kRecorderLayout{8, 44, 36, 108};
constexpr std::size_t kCameraNonce = 68;
constexpr std::size_t kCameraFlags = 111;

void copyCut(uint8_t* field, std::size_t size, const std::string& text)
{
    // Neither pads nor terminates: the rest of the field keeps the zeros of the fresh record.
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

// Runs `count` bytes of the field through the cipher of `type` and writes the result back from
// the field's start, the rest of the field cleared; a result longer than the field is cut.
void encipherField(uint8_t* field, std::size_t size, std::size_t count, const DeviceHello& hello)
{
    // Works on a copy because the cipher may change the length of the data.
    std::vector<unsigned char> data(field, field + count);
    const std::vector<unsigned char> key(hello.key.begin(), hello.key.end());
    encryptByType(data, key, static_cast<int>(hello.encryptType));
    if (data.size() > size)
        ZYN_LOGW("enciphered login field of %zu bytes cut to %zu", data.size(), size);
    std::memset(field, 0, size);
    std::memcpy(field, data.data(), std::min(size, data.size()));
}

void protectWithCipher(uint8_t* record, const LoginLayout& layout, const std::string& user,
                       const DeviceHello& hello)
{
    // Counts one terminator when it fits: in a 32-byte field "admin" gives 6 bytes, a name of 40
    // characters gives 32.
    const std::size_t userCount = std::min(layout.field, user.size() + 1);
    encipherField(record + layout.user, layout.field, userCount, hello);
    encipherField(record + layout.password, layout.field, layout.field, hello);
}

void protectWithDigest(uint8_t* record, const LoginInput& input, const DeviceHello& hello)
{
    char value[16];
    // 24 bits give at most 16777215, so eight digits always suffice; 1234 becomes "00001234".
    std::snprintf(value, sizeof value, "%08d", static_cast<int>(hello.deviceValue & 0xFFFFFF));
    // Hashes no more of the password than the record's field could hold.
    const std::string cut = input.password.substr(0, kCameraLayout.field);
    const std::string text = cut + value;
    uint8_t* password = record + kCameraLayout.password;
    // The field still holds the plain password from fillCommon. The digest covers just 20 of the
    // 32 bytes, so without this a longer password would leave its tail in the record.
    std::memset(password, 0, kCameraLayout.field);
    sha1Digest(text.data(), text.size(), password);
    writeWord(record + kCameraNonce, input.nonce);
    if (hello.digestMode != 2)
        return;
    // Not zero-padded this time: 1234 gives "1234". The value 0 still gives "0", so n is at least
    // 1 and the modulo below is defined.
    std::snprintf(value, sizeof value, "%u", static_cast<unsigned>(hello.deviceValue & 0xFFFFFF));
    const std::size_t n = std::strlen(value);
    uint8_t* user = record + kCameraLayout.user;
    // The digit follows the byte's position in the field: with "1234", byte 5 takes character 1,
    // '2'. Zero bytes are skipped, so the padding does not reveal the digits.
    for (std::size_t i = 0; i < kCameraLayout.field; ++i)
        if (user[i] != 0)
            user[i] ^= static_cast<uint8_t>(value[i % n]);
}

void fillCommon(uint8_t* record, const LoginLayout& layout, const LoginInput& input)
{
    copyCut(record + layout.user, layout.field, input.user);
    copyCut(record + layout.password, layout.field, input.password);
    std::memcpy(record + layout.mac, input.localMac.data(), input.localMac.size());
}

} // namespace

uint32_t readWord(const uint8_t* data, std::size_t size, std::size_t offset)
{
    // The offset is compared first so that the subtraction cannot wrap, as offset + 4 could. In 40
    // bytes, offset 36 is the last that gives a word.
    if (!data || offset > size || size - offset < 4)
        return 0;
    return uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 | uint32_t(data[offset + 2]) << 16
           | uint32_t(data[offset + 3]) << 24;
}

uint8_t readByte(const uint8_t* data, std::size_t size, std::size_t offset)
{
    return data && offset < size ? data[offset] : 0;
}

// The caller must provide four writable bytes; 0x101 is written as 01 01 00 00.
void writeWord(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

DeviceHello parseHello(const HelloBytes& bytes)
{
    const uint8_t* b = bytes.data();
    DeviceHello hello;
    hello.deviceType = readWord(b, kHelloSize, 4);
    hello.productType = readWord(b, kHelloSize, 8);
    hello.protocolVersion = readWord(b, kHelloSize, 12);
    hello.identity = readWord(b, kHelloSize, 16);
    hello.encryptType = readWord(b, kHelloSize, 24);
    std::memcpy(hello.key.data(), b + 28, hello.key.size());
    // Assembled from three bytes because a word read at 45 would take in byte 48 as well.
    hello.deviceValue = uint32_t(b[45]) | uint32_t(b[46]) << 8 | uint32_t(b[47]) << 16;
    hello.digestMode = b[52];
    return hello;
}

std::array<uint8_t, kCameraLoginSize> buildCameraLogin(const LoginInput& input, const DeviceHello& hello)
{
    std::array<uint8_t, kCameraLoginSize> record{};
    fillCommon(record.data(), kCameraLayout, input);
    record[kCameraFlags] = input.flag ? 1 : 0;
    // The encrypt type takes precedence: when it is not 0, the digest mode is ignored and the
    // nonce field stays zero.
    if (hello.encryptType != 0)
        protectWithCipher(record.data(), kCameraLayout, input.user, hello);
    else if (hello.digestMode != 0)
        protectWithDigest(record.data(), input, hello);
    return record;
}

std::array<uint8_t, kRecorderLoginSize> buildRecorderLogin(const LoginInput& input, const DeviceHello& hello)
{
    std::array<uint8_t, kRecorderLoginSize> record{};
    fillCommon(record.data(), kRecorderLayout, input);
    // The digest mode has no effect here: with encrypt type 0 the fields go out as filled.
    if (hello.encryptType != 0)
        protectWithCipher(record.data(), kRecorderLayout, input.user, hello);
    return record;
}

uint32_t nextLoginNonce()
{
    static std::once_flag seeded;
    static std::mutex mutex;
    static std::minstd_rand generator;
    // Every caller passes here before drawing, and call_once holds back the others until the
    // seeding is done, so no draw can overlap it.
    std::call_once(seeded, [] {
        generator.seed(static_cast<std::minstd_rand::result_type>(
            std::chrono::system_clock::now().time_since_epoch().count()));
    });
    std::lock_guard<std::mutex> lock(mutex);
    // The result lies between 1 and 0xFFFF00, so a nonce is never 0.
    return static_cast<uint32_t>(generator() % 0xFFFF00u) + 1;
}

void writeCommandHeader(uint8_t* out, uint32_t code, uint32_t length)
{
    writeWord(out, code);
    writeWord(out + 4, 0);
    writeWord(out + 8, 0);
    writeWord(out + 12, length);
}

bool parseCommandReply(const uint8_t* packet, std::size_t size, CommandReply* out)
{
    if (!packet || size < kCommandHeaderSize)
        return false;
    out->code = readWord(packet, size, 0);
    out->word4 = readWord(packet, size, 4);
    out->word8 = readWord(packet, size, 8);
    out->data = packet + kCommandHeaderSize;
    // A packet of 20 bytes whose length word says 100 gives 4 data bytes. The size check above
    // keeps the subtraction from wrapping.
    out->length = std::min<std::size_t>(readWord(packet, size, 12), size - kCommandHeaderSize);
    return true;
}

LoginReplyValues fillDeviceRecord(const CommandReply& reply, NetDeviceRecord* r)
{
    const uint8_t* d = reply.data;
    const std::size_t n = reply.length;
    // Both readers are bound to the reply's capped length, so a short reply fills the remaining
    // fields from zeros.
    const auto byte = [d, n](std::size_t at) { return readByte(d, n, at); };
    const auto word = [d, n](std::size_t at) { return readWord(d, n, at); };
    r->reserved = 0;
    r->reservedByte = 0;
    // Only the value 1 counts here and for byte 25, while bytes 24 and 29 below count with any
    // non-zero value.
    r->byte32IsOne = byte(32) == 1 ? 1 : 0;
    r->byte25IsOne = byte(25) == 1 ? 1 : 0;
    r->softwareVersion = word(44);
    r->word48 = word(48);
    r->one = 1;
    // Byte 35 enters the record only when byte 31 is set; the returned values carry it in either
    // case.
    r->byte35WhenByte31 = byte(31) != 0 ? byte(35) : 0;
    r->minusOne = -1;
    r->byte26 = byte(26);
    r->byte27 = byte(27);
    r->minusOneAgain = -1;
    for (std::size_t i = 0; i < 5; ++i)
        r->words4To20[i] = word(4 + 4 * i);
    r->word0 = word(0);
    const uint32_t kind = word(40);
    // A reply too short to hold this word reads as 0 and so gets 12, like any other unlisted
    // value.
    r->kind = kind == 1 ? 15 : kind == 2 ? 14 : 12;
    for (std::size_t i = 0; i < 4; ++i)
        r->bytes96To99[i] = byte(96 + i);
    for (std::size_t i = 0; i < 6; ++i)
        r->mac[i] = byte(52 + i);
    r->fifteen = 15;
    r->word92 = word(92);
    r->byte24Set = byte(24) != 0 ? 1 : 0;
    r->byte29Set = byte(29) != 0 ? 1 : 0;
    return LoginReplyValues{byte(24), word(36), byte(34), byte(35)};
}

} // namespace zyn
