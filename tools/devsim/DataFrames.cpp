// Packets a simulated device sends on its own: live frames and injected commands.
#include "devsim/DataProtocol.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace devsim {

namespace {

constexpr uint32_t kLiveFrame = 0x01000C01;
// A multiple of the 16-byte cipher block, so the rounding in encipherPayload leaves none of these
// bytes in clear.
constexpr size_t kEncipheredBytes = 128;

// Low byte first, whatever the host's own byte order: 0x01000C01 goes out as 01 0C 00 01.
void append32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>(v >> (8 * i));
}

// The mask leaves at most 8 decimal digits, so the first four key bytes are always 0 and the
// digits fill bytes 4 to 7: 123457 is printed as 0000000000123457 and gives 00 12 34 57 there.
std::array<unsigned char, 16> payloadKey(uint32_t deviceValue)
{
    char text[24];
    std::snprintf(text, sizeof text, "%016u", deviceValue & 0xFFFFFF);
    std::array<unsigned char, 16> key{};
    for (size_t i = 0; i < 8; ++i) {
        unsigned byte = 0;
        std::sscanf(text + 2 * i, "%2x", &byte);
        key[i] = static_cast<unsigned char>(byte);
    }
    return key;
}

} // namespace

// The last header word counts the data alone, without the 16 header bytes.
std::string dataCommandPacket(uint32_t code, const std::string& data)
{
    std::string out;
    append32(out, code);
    append32(out, 0);
    append32(out, 0);
    append32(out, static_cast<uint32_t>(data.size()));
    return out + data;
}

bool encipherPayload(std::string& bytes, size_t count, uint32_t deviceValue)
{
    // Rounds down to whole blocks inside the string: a count of 128 on 100 bytes becomes 96.
    count = std::min(count, bytes.size()) / 16 * 16;
    const std::array<unsigned char, 16> key = payloadKey(deviceValue);
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    int written = 0;
    return ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) == 1
           && EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1
           && EVP_EncryptUpdate(ctx.get(), data, &written, data, static_cast<int>(count)) == 1
           && written == static_cast<int>(count);
}

// Uses the same key and rounding as encipherPayload, in place. Padding has to be off: with it on,
// OpenSSL holds the last block back for a final call, and `written` would fall short of `count`.
bool decipherPayload(std::string& bytes, size_t count, uint32_t deviceValue)
{
    count = std::min(count, bytes.size()) / 16 * 16;
    const std::array<unsigned char, 16> key = payloadKey(deviceValue);
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    int written = 0;
    return ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr) == 1
           && EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1
           && EVP_DecryptUpdate(ctx.get(), data, &written, data, static_cast<int>(count)) == 1
           && written == static_cast<int>(count);
}

std::string liveFramePacket(const LiveFrame& frame, const HelloProfile& profile, uint32_t code,
                            int64_t lengthWord)
{
    // A copy, since the cipher works in place and the caller's frame must stay as it is.
    std::string bytes = frame.bytes;
    const bool enciphered = frame.kind == 1 || frame.keyFrame != 0;
    if (code == kLiveFrame && profile.digestMode != 0 && enciphered && bytes.size() >= kEncipheredBytes)
        encipherPayload(bytes, kEncipheredBytes, profile.deviceValue);
    std::string data;
    data += static_cast<char>(frame.kind);
    data += static_cast<char>(frame.codec);
    data += static_cast<char>(frame.byte2);
    data += static_cast<char>(frame.keyFrame);
    append32(data, 0);
    append32(data, frame.width);
    append32(data, frame.height);
    append32(data, static_cast<uint32_t>(frame.timestampUs));
    append32(data, static_cast<uint32_t>(frame.timestampUs >> 32));
    append32(data, frame.word24);
    append32(data, frame.word28);
    // The 64-bit parameter leaves room for any 32-bit length beside the negative "use the true
    // one". Only this word changes; the command header still counts 40 plus the real bytes.
    append32(data, lengthWord >= 0 ? static_cast<uint32_t>(lengthWord) : static_cast<uint32_t>(bytes.size()));
    append32(data, 0);
    return dataCommandPacket(code, data + bytes);
}

} // namespace devsim
