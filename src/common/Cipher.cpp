/*
 * Transforms byte blocks in three independent ways. The AES functions check sizes first, then run
 * whole blocks through a fresh OpenSSL context with padding off, so the zero fill of a last block
 * is done here and not by the library. The byte-cipher strategies are looked up by type number in
 * a map built once, with the base class standing in for an unknown number. The mask encoders share
 * one routine that appends the mask as the last word, which is where decoding reads it.
 */
#include "common/Cipher.h"

#include "common/ByteOrder.h"
#include "common/Log.h"
#include "common/OpenSslPtr.h"
#include "platform/TextCore.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <utility>

namespace zyn {

namespace {

const EVP_CIPHER* ecbCipherFor(int keyLength)
{
    // The length counts bytes, so 16, 24 and 32 select AES-128, AES-192 and AES-256; a null result
    // is how callers learn of any other length.
    switch (keyLength) {
    case 16: return EVP_aes_128_ecb();
    case 24: return EVP_aes_192_ecb();
    case 32: return EVP_aes_256_ecb();
    default: return nullptr;
    }
}

constexpr int kDecrypt = 0;
constexpr int kEncrypt = 1;

// A context for AES in ECB mode with the key's length (16, 24 or 32 bytes), set up in the given
// direction without padding; empty when the length fits no cipher or the set-up fails.
CipherCtxPtr ecbContext(const unsigned char* key, int keyLength, int direction)
{
    const EVP_CIPHER* cipher = ecbCipherFor(keyLength);
    if (!cipher)
        return nullptr;
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    // Padding must be off before the first update: otherwise OpenSSL would add a block when
    // encrypting and hold back the last one when decrypting, and the callers' length checks would
    // fail.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, nullptr, direction) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return nullptr;
    return ctx;
}

using Factory = std::function<std::unique_ptr<CEncrypt>()>;

// Filled once and only read afterwards.
const std::map<int, Factory>& strategies()
{
    // A local static is built by one thread on first use and nothing changes it later, so lookups
    // need no lock.
    static const std::map<int, Factory> registry = {
        {kEncryptTypeXor, [] { return std::unique_ptr<CEncrypt>(new CEncryptXOR()); }},
    };
    return registry;
}

void xorWithKey(std::vector<unsigned char>& data, const std::vector<unsigned char>& key)
{
    // Without this return the modulo below would divide by zero. With a 3-byte key, data byte 4
    // meets key byte 1.
    if (key.empty())
        return;
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] ^= key[i % key.size()];
}

int maskedLength(int length)
{
    // One word for the mask and one more for a partial tail: 8 bytes give 8 + 4 = 12, 5 bytes give
    // 4 + 8 = 12, and 0 bytes give 4, the mask alone.
    return (length / 4) * 4 + (length % 4 ? 8 : 4);
}

// Writes the masked block of `data` into `out` (which may be the same buffer).
void maskInto(const unsigned char* data, int length, unsigned char* out)
{
    const uint32_t mask = static_cast<uint32_t>(std::rand()) & 0x7FFFu;
    const int words = length / 4;
    const int tail = length % 4;
    // Each word is loaded before the same position is stored, which lets `out` be `data` itself.
    for (int i = 0; i < words; ++i)
        store32le(out + 4 * i, load32le(data + 4 * i) ^ mask);
    int pos = 4 * words;
    if (tail > 0) {
        unsigned char last[4] = {0, 0, 0, 0};
        std::memcpy(last, data + pos, static_cast<std::size_t>(tail));
        store32le(out + pos, load32le(last) ^ mask);
        pos += 4;
    }
    store32le(out + pos, mask);
}

} // namespace

bool aes128EncryptEcb(const unsigned char* key, int keyLength, const unsigned char* in, int inLength,
                      unsigned char* out, int capacity)
{
    if (!key || inLength < 0 || (inLength > 0 && (!in || !out)))
        return false;
    // Computed in long long because rounding up near the largest int would overflow; 17 bytes need
    // 32.
    const long long needed = (static_cast<long long>(inLength) + 15) / 16 * 16;
    if (capacity < needed)
        return false;
    const CipherCtxPtr owner = ecbContext(key, keyLength, kEncrypt);
    EVP_CIPHER_CTX* ctx = owner.get();
    bool ok = ctx != nullptr;
    const int whole = inLength / 16 * 16;
    int written = 0;
    if (ok && whole > 0)
        ok = EVP_EncryptUpdate(ctx, out, &written, in, whole) == 1 && written == whole;
    if (ok && inLength > whole) {
        unsigned char last[16] = {0};
        std::memcpy(last, in + whole, static_cast<std::size_t>(inLength - whole));
        int n = 0;
        ok = EVP_EncryptUpdate(ctx, out + whole, &n, last, 16) == 1 && n == 16;
    }
    int tail = 0;
    unsigned char none[16];
    // With padding off the final call writes nothing and fails if part of a block is pending, so
    // it confirms that all input was used.
    ok = ok && EVP_EncryptFinal_ex(ctx, none, &tail) == 1 && tail == 0;
    return ok;
}

bool aes128DecryptEcb(const unsigned char* key, int keyLength, const unsigned char* in, int inLength,
                      unsigned char* out, int capacity)
{
    // Zero fill from the encryption stays in the output: 17 encrypted bytes come back as 32, so
    // the caller must know the real length.
    if (!key || inLength < 0 || inLength % 16 != 0 || capacity < inLength || (inLength > 0 && (!in || !out)))
        return false;
    const CipherCtxPtr owner = ecbContext(key, keyLength, kDecrypt);
    EVP_CIPHER_CTX* ctx = owner.get();
    bool ok = ctx != nullptr;
    int written = 0;
    if (ok && inLength > 0)
        ok = EVP_DecryptUpdate(ctx, out, &written, in, inLength) == 1 && written == inLength;
    int tail = 0;
    unsigned char none[16];
    return ok && EVP_DecryptFinal_ex(ctx, none, &tail) == 1 && tail == 0;
}

bool aesEncryptHex(std::string key, const std::string& plain, std::string& out)
{
    // The fill is the character "0", not a zero byte: "abc" becomes "abc" and thirteen "0"
    // characters.
    if (key.size() < 16)
        key.append(16 - key.size(), '0');
    else
        key.resize(16);
    // The margin of 16 keeps the rounded size within int for the casts below.
    if (plain.size() > static_cast<std::size_t>(INT32_MAX - 16))
        return false;
    const std::size_t size = (plain.size() + 15) / 16 * 16;
    std::vector<unsigned char> buffer(size);
    aes128EncryptEcb(reinterpret_cast<const unsigned char*>(key.data()), 16,
                     reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()),
                     buffer.data(), static_cast<int>(size));
    out = platform::hexEncode(buffer.data(), buffer.size());
    return true;
}

std::string aesEncryptHex(std::string key, const std::string& plain)
{
    std::string out;
    aesEncryptHex(std::move(key), plain, out);
    return out;
}

CEncrypt::~CEncrypt() = default;

void CEncrypt::encrypt(std::vector<unsigned char>& /*data*/, const std::vector<unsigned char>& /*key*/)
{
    // No strategy is registered for the type the caller asked for; the data goes out as it is.
    ZYN_LOGE("CEncrypt");
}

void CEncrypt::decrypt(std::vector<unsigned char>& /*data*/, const std::vector<unsigned char>& /*key*/)
{}

void CEncryptXOR::encrypt(std::vector<unsigned char>& data, const std::vector<unsigned char>& key)
{
    xorWithKey(data, key);
}

void CEncryptXOR::decrypt(std::vector<unsigned char>& data, const std::vector<unsigned char>& key)
{
    xorWithKey(data, key);
}

// The result is never null, which is why encryptByType can call through it unchecked; the caller
// owns the object.
std::unique_ptr<CEncrypt> createEncrypt(int type)
{
    const auto& registry = strategies();
    const auto it = registry.find(type);
    if (it != registry.end())
        return it->second();
    return std::make_unique<CEncrypt>();
}

std::vector<unsigned char>& encryptByType(std::vector<unsigned char>& data,
                                          const std::vector<unsigned char>& key, int type)
{
    createEncrypt(type)->encrypt(data, key);
    return data;
}

int maskEncode(const unsigned char* data, int length, unsigned char** out, int* outLength)
{
    // maskedLength adds at most 7 bytes (5 becomes 12), so this limit keeps the sum within int.
    if (length < 0 || !out || !outLength || (length > 0 && !data) || length > INT32_MAX - 8)
        return -1;
    const int encoded = maskedLength(length);
    // The block must come from malloc because maskFree releases it with free. Its size is at least
    // 4, even for no data.
    CMemory<unsigned char> buffer(static_cast<unsigned char*>(std::malloc(static_cast<size_t>(encoded))));
    if (!buffer)
        return -1;
    maskInto(data, length, buffer.get());
    *out = buffer.release();
    *outLength = encoded;
    return 0;
}

int maskFree(unsigned char* buffer)
{
    std::free(buffer);
    return 0;
}

int maskEncodeTo(const unsigned char* data, int length, unsigned char* out, int* capacityInOut)
{
    if (length < 0 || !out || !capacityInOut || (length > 0 && !data) || length > INT32_MAX - 8)
        return -1;
    // When the capacity is too small, `*capacityInOut` keeps the caller's value and does not
    // report the size needed.
    const int encoded = maskedLength(length);
    if (*capacityInOut < encoded)
        return -1;
    maskInto(data, length, out);
    *capacityInOut = encoded;
    return 0;
}

int maskEncodeInPlace(unsigned char* buffer, int length, int capacity, int* outLength)
{
    if (length < 0 || !buffer || !outLength || length > INT32_MAX - 8)
        return -1;
    const int encoded = maskedLength(length);
    if (capacity < encoded)
        return -1;
    const int tail = length % 4;
    if (tail > 0)
        std::memset(buffer + length, 0, static_cast<std::size_t>(4 - tail));
    maskInto(buffer, length, buffer);
    *outLength = encoded;
    return 0;
}

int maskDecode(unsigned char* buffer, int length, int* outLength)
{
    if (!buffer || !outLength || length <= 0 || length % 4 != 0)
        return -1;
    // A 12-byte block made from 5 bytes yields 8, the data and three zero bytes, so the real
    // length must travel separately. A 4-byte block yields 0.
    const int last = length - 4;
    const uint32_t mask = load32le(buffer + last);
    for (int i = 0; i < last; i += 4)
        store32le(buffer + i, load32le(buffer + i) ^ mask);
    store32le(buffer + last, 0);
    *outLength = last;
    return 0;
}

} // namespace zyn
