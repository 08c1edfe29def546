#pragma once

// Message digests (MD5 of RFC 1321; SHA-1 and SHA-2 of FIPS 180-4), raw or as hexadecimal text.
// The case of the hex text matters to the devices, and the case flags differ between the
// functions: read each one's comment.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zyn {

// ---- MD5 over the library ----------------------------------------------------------------------

// MD5 of `length` bytes into `out` (16 bytes). Always true.
bool md5(const void* data, std::size_t length, unsigned char out[16]);
// 32 hex digits of a 16-byte digest: lower case when `lowerCase` is true, upper case otherwise.
std::string md5DigestToHex(const unsigned char digest[16], bool lowerCase);
// Assigns md5DigestToHex(md5(data)) to `out` and returns it.
std::string& md5HexOfBuffer(const void* data, std::size_t length, std::string& out, bool lowerCase);
std::string md5Hex(const void* data, std::size_t length, bool lowerCase);
// MD5 of every byte of the string, embedded zero bytes included.
std::string md5HexOfString(const std::string& text, bool lowerCase);

// ---- Streaming MD5 -----------------------------------------------------------------------------

// The streaming MD5 state, a plain structure that users read field by field. Clear it (memset)
// before md5Init; after md5Final `digest` holds the result.
struct Md5Context
{
    uint32_t count[2]; // number of bits fed so far, low word first
    uint32_t state[4]; // chaining state
    unsigned char buffer[64]; // input block being filled
    unsigned char digest[16]; // valid after md5Final
};

void md5Init(Md5Context* context);
void md5Update(Md5Context* context, const unsigned char* data, std::size_t length);
void md5Final(Md5Context* context);
// The MD5 compression of one 64-byte block into the chaining state.
void md5Transform(uint32_t state[4], const unsigned char block[64]);

// ---- Second MD5 (caller buffer, opposite case flag) --------------------------------------------

// Writes 32 hex digits and a terminating zero into `out` (at least 33 characters): upper case
// when `upperCase` is true, lower case otherwise. Note the sense: true means upper case here.
void md5HexUpperOrLower(const void* data, std::size_t length, char* out, bool upperCase);
// The same MD5 without the hex step.
void md5Raw(const void* data, std::size_t length, unsigned char out[16]);

// ---- SHA family over the library ---------------------------------------------------------------

// Raw forms: false when data or out is null, length <= 0 or capacity below the digest size (the
// output is then untouched); otherwise all `capacity` bytes are cleared, the digest is written
// at the start and the result is true.
bool sha1(const void* data, std::ptrdiff_t length, unsigned char* out, std::size_t capacity);
bool sha224(const void* data, std::ptrdiff_t length, unsigned char* out, std::size_t capacity);
bool sha256(const void* data, std::ptrdiff_t length, unsigned char* out, std::size_t capacity);
bool sha384(const void* data, std::ptrdiff_t length, unsigned char* out, std::size_t capacity);
bool sha512(const void* data, std::ptrdiff_t length, unsigned char* out, std::size_t capacity);

// Hex forms: lower case when `lowerCase` is true, upper case otherwise; "" for an empty text.
std::string sha1Hex(const std::string& text, bool lowerCase);
std::string sha224Hex(const std::string& text, bool lowerCase);
std::string sha256Hex(const std::string& text, bool lowerCase);
std::string sha384Hex(const std::string& text, bool lowerCase);
std::string sha512Hex(const std::string& text, bool lowerCase);

// ---- Self-contained SHA-1 ----------------------------------------------------------------------

struct Sha1Context
{
    uint32_t state[5]; // chaining state
    uint32_t blocks; // 64-byte blocks already hashed
    unsigned char block[64]; // message block; its first 20 bytes hold the digest after sha1Final
    int32_t waiting; // bytes waiting in the message block
};

void sha1Init(Sha1Context* context);
void sha1Update(Sha1Context* context, const unsigned char* data, std::size_t length);
void sha1Final(Sha1Context* context);
// SHA-1 of `length` bytes into `out` (20 bytes).
void sha1Digest(const void* data, std::size_t length, unsigned char out[20]);
// The 20-byte digest of the buffer's bytes.
std::string sha1Digest(const std::string& buffer);

} // namespace zyn
