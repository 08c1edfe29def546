#pragma once

// AES in ECB mode with zero padding, the byte-cipher strategies chosen by a type number, and a
// random-mask XOR codec for byte blocks. These are wire formats the devices expect, weak as some
// of them are; do not use them to protect anything of our own.

#include <memory>
#include <string>
#include <vector>

namespace zyn {

// ---- AES ECB -----------------------------------------------------------------------------------

// Encrypts `inLength` bytes block by block with the AES key (16, 24 or 32 bytes); a last partial
// block is zero-filled, and input that is a multiple of 16 gets no extra block. Needs a capacity
// of the input length rounded up to 16. False, with nothing written, for a small capacity or a
// refused key.
bool aes128EncryptEcb(const unsigned char* key, int keyLength, const unsigned char* in, int inLength,
                      unsigned char* out, int capacity);
// The twin: decrypts whole 16-byte blocks with the AES key (16, 24 or 32 bytes), no padding
// removed. `in` and `out` may be the same buffer. False, with nothing promised about `out`, for a
// length that is not a multiple of 16, a capacity below it or a refused key.
bool aes128DecryptEcb(const unsigned char* key, int keyLength, const unsigned char* in, int inLength,
                      unsigned char* out, int capacity);

// The key text right-filled with "0" to 16 characters (or cut to 16) is the AES-128 key; the
// ciphertext is written to `out` as lower-case hex. An empty plaintext gives "" and true.
bool aesEncryptHex(std::string key, const std::string& plain, std::string& out);
// The same as a value: the hex text, or empty text when the out-parameter form fails (or the
// plaintext is empty).
std::string aesEncryptHex(std::string key, const std::string& plain);

// ---- Byte-cipher strategies --------------------------------------------------------------------

// The base strategy: encrypt logs that no strategy is registered and leaves the data as it is;
// decrypt does nothing.
class CEncrypt
{
public:
    virtual ~CEncrypt();
    virtual void encrypt(std::vector<unsigned char>& data, const std::vector<unsigned char>& key);
    virtual void decrypt(std::vector<unsigned char>& data, const std::vector<unsigned char>& key);
};

// XORs data byte i with key byte i mod key length, in place (its own inverse); an empty key
// leaves the data unchanged.
class CEncryptXOR : public CEncrypt
{
public:
    void encrypt(std::vector<unsigned char>& data, const std::vector<unsigned char>& key) override;
    void decrypt(std::vector<unsigned char>& data, const std::vector<unsigned char>& key) override;
};

// Type number of the XOR strategy.
constexpr int kEncryptTypeXor = 0x10000;

// A new strategy for the type number: the registered one, or the base strategy.
std::unique_ptr<CEncrypt> createEncrypt(int type);
// Runs the type's strategy over `data` in place and returns it.
std::vector<unsigned char>& encryptByType(std::vector<unsigned char>& data,
                                          const std::vector<unsigned char>& key, int type);

// ---- XOR-mask codec ----------------------------------------------------------------------------
// Layout for n bytes (w = n / 4 words, t = n % 4 tail bytes): the w little-endian words XOR the
// mask, then (when t > 0) the tail bytes zero-filled to a word XOR the mask, then the mask word.
// The mask is one rand() value of 15 bits.

// Allocates the masked block into `*out` (release with maskFree) and reports its length. 0, or
// -1 for a negative length or missing pointers.
int maskEncode(const unsigned char* data, int length, unsigned char** out, int* outLength);
int maskFree(unsigned char* buffer);
// Into a caller buffer: `*capacityInOut` holds the capacity and receives the encoded length.
// -1 (nothing written) when the capacity is below the encoded length.
int maskEncodeTo(const unsigned char* data, int length, unsigned char* out, int* capacityInOut);
// In place: `buffer` holds `length` bytes of data and has room for `capacity`. -1 (buffer
// unchanged) when the capacity is below the encoded length.
int maskEncodeInPlace(unsigned char* buffer, int length, int capacity, int* outLength);
// Unmasks in place: every word before the last XOR the last word, which becomes zero; reports
// length - 4 (the tail padding stays). -1 (buffer unchanged) unless length is a positive
// multiple of 4.
int maskDecode(unsigned char* buffer, int length, int* outLength);

} // namespace zyn
