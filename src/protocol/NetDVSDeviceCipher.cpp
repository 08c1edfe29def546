// The payload cipher of tunnelled requests and live frames: AES-128 in ECB mode with zero
// padding, keyed by the device value of the hello.
#include "protocol/NetDVSDevice.h"

#include "common/Cipher.h"
#include "platform/TextCore.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int kKeyBytes = 16;

// The AES key of a key text: pairs of hex digits from the start, zeros after the text's end,
// its first non-hex digit or the 16th byte.
void keyFromText(const std::string& text, unsigned char key[kKeyBytes])
{
    std::memset(key, 0, kKeyBytes);
    for (std::size_t i = 0; i < kKeyBytes && 2 * i + 1 < text.size(); ++i) {
        const int high = zyn::platform::hexDigitValue(text[2 * i]);
        const int low = zyn::platform::hexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return;
        key[i] = static_cast<unsigned char>(high * 16 + low);
    }
}

using BlockCipher = bool (*)(const unsigned char*, int, const unsigned char*, int, unsigned char*, int);

// Rounds the length up to whole blocks (a new zero-filled buffer when it grows) and runs the
// cipher over every block in place. See EncryptCmdData.
bool runCipher(BlockCipher cipher, uint8_t* data, int length, const std::string& keyText,
               std::unique_ptr<uint8_t[]>* output, int* outputLength)
{
    output->reset();
    *outputLength = -1;
    if (length < 0 || (length > 0 && !data) || length > INT32_MAX - 15)
        return false;
    const int rounded = (length + 15) / 16 * 16;
    uint8_t* target = data;
    if (rounded != length) {
        output->reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(rounded)]());
        if (!*output)
            return false;
        std::memcpy(output->get(), data, static_cast<std::size_t>(length));
        target = output->get();
    }
    unsigned char key[kKeyBytes];
    keyFromText(keyText, key);
    const bool ok = rounded == 0 || cipher(key, kKeyBytes, target, rounded, target, rounded);
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) {
        output->reset();
        return false;
    }
    *outputLength = rounded;
    return static_cast<bool>(*output);
}

} // namespace

std::string CNetDVSDevice::PayloadKeyText(uint32_t deviceValue)
{
    char text[24];
    std::snprintf(text, sizeof text, "%016d", static_cast<int>(deviceValue & 0xFFFFFF));
    return text;
}

bool CNetDVSDevice::EncryptCmdData(uint8_t* data, int length, const std::string& keyText,
                                   std::unique_ptr<uint8_t[]>* output, int* outputLength)
{
    return runCipher(&zyn::aes128EncryptEcb, data, length, keyText, output, outputLength);
}

bool CNetDVSDevice::DecryptCmdData(uint8_t* data, int length, const std::string& keyText,
                                   std::unique_ptr<uint8_t[]>* output, int* outputLength)
{
    return runCipher(&zyn::aes128DecryptEcb, data, length, keyText, output, outputLength);
}
