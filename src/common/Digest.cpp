/*
 * Computes MD5, SHA-1 and SHA-2 digests, partly through OpenSSL's EVP interface and partly with
 * MD5 and SHA-1 cores written out here. The SHA functions that take a capacity go through
 * libraryDigest, and the hex forms on top of them turn a false result into empty text. The
 * streaming MD5 and the one-shot second MD5 both run md5Feed, md5Finish and md5Transform over
 * their own context, while md5 uses the library and falls back to md5Raw. A streaming context
 * belongs to the caller and needs init, then updates, then final, in that order.
 */
#include "common/Digest.h"

#include "common/ByteOrder.h"
#include "common/OpenSslPtr.h"

#include "platform/TextCore.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace zyn {

namespace {

std::string hexOf(const unsigned char* bytes, std::size_t length, bool lowerCase)
{
    return platform::hexEncode(bytes, length,
                               lowerCase ? platform::HexCase::Lower : platform::HexCase::Upper);
}

// The library hands no more than this to one update call.
constexpr std::size_t kPiece = 16384;

// Hashes into a local buffer and copies to out only once the library steps have all succeeded, so
// a failure leaves out as it was. An empty message counts as a failure here, unlike in md5 and
// sha1Digest.
bool libraryDigest(const EVP_MD* md, std::size_t size, const void* data, std::ptrdiff_t length,
                   unsigned char* out, std::size_t capacity)
{
    if (!data || length <= 0 || !out || capacity < size || !md)
        return false;
    const MdCtxPtr owner(EVP_MD_CTX_new());
    if (!owner)
        return false;
    EVP_MD_CTX* ctx = owner.get();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    bool ok = EVP_DigestInit_ex(ctx, md, nullptr) == 1;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    std::size_t remaining = static_cast<std::size_t>(length);
    // A 40000-byte message goes in as 16384, 16384 and 7232 bytes; a failing update ends the loop
    // through ok.
    while (ok && remaining > 0) {
        const std::size_t n = std::min(remaining, kPiece);
        ok = EVP_DigestUpdate(ctx, p, n) == 1;
        p += n;
        remaining -= n;
    }
    // The length check ties the size passed by the caller to the algorithm in md; a mismatch is
    // reported as failure before anything is copied.
    ok = ok && EVP_DigestFinal_ex(ctx, digest, &digestLength) == 1 && digestLength == size;
    if (!ok)
        return false;
    std::memset(out, 0, capacity);
    std::memcpy(out, digest, size);
    return true;
}

using RawForm = bool (*)(const void*, std::ptrdiff_t, unsigned char*, std::size_t);

std::string shaHex(RawForm raw, std::size_t size, const std::string& text, bool lowerCase)
{
    unsigned char digest[64];
    // Empty text has length 0, which raw refuses, so the result is empty text and not the digest
    // of an empty message.
    if (!raw(text.data(), static_cast<std::ptrdiff_t>(text.size()), digest, sizeof digest))
        return std::string();
    return hexOf(digest, size, lowerCase);
}

// ---- MD5 core (RFC 1321) ----

inline uint32_t rotl(uint32_t x, int n)
{
    // n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the callers
    // pass 1, 5, 30 and the kMd5Shift values.
    return (x << n) | (x >> (32 - n));
}

inline uint32_t load32be(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store32be(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

const uint32_t kMd5Init[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

const uint32_t kMd5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rows are the four rounds; within a row the rotation repeats every four steps, so step 21 uses
// row 1, entry 1, which is 9.
const int kMd5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The bit-count and buffer handling shared by both MD5 contexts.
void md5Feed(uint32_t state[4], uint32_t count[2], unsigned char buffer[64], const unsigned char* data,
             std::size_t length)
{
    // Keep each step within 32-bit length arithmetic.
    while (length > 0) {
        // At most 2^28 bytes per pass make n << 3 at most 2^31, so the bit count of one pass fits
        // in 32 bits.
        const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(length, 0x10000000u));
        // Bytes already waiting in buffer: the bit count divided by 8, modulo 64. It must be taken
        // before count changes.
        uint32_t index = (count[0] >> 3) & 0x3F;
        count[0] += n << 3;
        // An unsigned sum smaller than what was added has wrapped, so one is carried into the high
        // word.
        if (count[0] < (n << 3))
            ++count[1];
        count[1] += n >> 29;
        const uint32_t partLength = 64 - index;
        uint32_t i = 0;
        // With 60 bytes waiting and 100 new ones, 4 fill the buffer for one transform, the next 64
        // are hashed straight from data, and the last 32 go to the start of the buffer.
        if (n >= partLength) {
            std::memcpy(buffer + index, data, partLength);
            md5Transform(state, buffer);
            for (i = partLength; i + 63 < n; i += 64)
                md5Transform(state, data + i);
            index = 0;
        }
        std::memcpy(buffer + index, data + i, n - i);
        data += n;
        length -= n;
    }
}

void md5Finish(uint32_t state[4], uint32_t count[2], unsigned char buffer[64], unsigned char digest[16])
{
    unsigned char bits[8];
    // The length must be saved before padding, because md5Feed counts the padding bytes as well.
    store32le(bits, count[0]);
    store32le(bits + 4, count[1]);
    const uint32_t index = (count[0] >> 3) & 0x3F;
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes: 3 waiting bytes get 53, 56
    // get 64, and 60 get 60, with the length ending a second block. At least one byte is always
    // added, and 64, the size of kPadding, is the most.
    const uint32_t padLength = index < 56 ? 56 - index : 120 - index;
    static const unsigned char kPadding[64] = {0x80};
    md5Feed(state, count, buffer, kPadding, padLength);
    md5Feed(state, count, buffer, bits, 8);
    for (int i = 0; i < 4; ++i)
        store32le(digest + 4 * i, state[i]);
}

// Context of the second MD5.
struct Md5Second
{
    uint32_t state[4];
    uint32_t count[2];
    unsigned char buffer[64];
};

void md5Second(const void* data, std::size_t length, unsigned char out[16])
{
    Md5Second ctx;
    std::memset(&ctx, 0, sizeof ctx);
    std::memcpy(ctx.state, kMd5Init, sizeof ctx.state);
    md5Feed(ctx.state, ctx.count, ctx.buffer, static_cast<const unsigned char*>(data), length);
    md5Finish(ctx.state, ctx.count, ctx.buffer, out);
    std::memset(&ctx, 0, sizeof ctx);
}

// ---- SHA-1 core (FIPS 180-4) ----

void sha1Compress(uint32_t state[5], const unsigned char block[64])
{
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = load32be(block + 4 * t);
    for (int t = 16; t < 80; ++t)
        w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        // Computed before the variables move along below, because it needs the old values of a to
        // e.
        const uint32_t temp = rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

} // namespace

// ---- MD5 over the library ----

bool md5(const void* data, std::size_t length, unsigned char out[16])
{
    unsigned int size = 0;
    static const unsigned char kNothing = 0;
    // Length 0 passes the address of a static byte, so null data with an empty message still
    // reaches the library as a valid pointer. The reported size is checked as well as the return
    // code.
    if (EVP_Digest(length ? data : &kNothing, length, out, &size, EVP_md5(), nullptr) != 1 || size != 16) {
        // The library cannot fail on MD5 in practice; fall back to our own all the same.
        md5Raw(data, length, out);
    }
    return true;
}

std::string md5DigestToHex(const unsigned char digest[16], bool lowerCase)
{
    return hexOf(digest, 16, lowerCase);
}

std::string& md5HexOfBuffer(const void* data, std::size_t length, std::string& out, bool lowerCase)
{
    unsigned char digest[16];
    // The digest is complete before out is assigned, so data may point into out itself.
    md5(data, length, digest);
    out = md5DigestToHex(digest, lowerCase);
    return out;
}

std::string md5Hex(const void* data, std::size_t length, bool lowerCase)
{
    std::string out;
    return md5HexOfBuffer(data, length, out, lowerCase);
}

std::string md5HexOfString(const std::string& text, bool lowerCase)
{
    return md5Hex(text.data(), text.size(), lowerCase);
}

// ---- Streaming MD5 ----

void md5Init(Md5Context* context)
{
    context->count[0] = 0;
    context->count[1] = 0;
    std::memcpy(context->state, kMd5Init, sizeof context->state);
}

void md5Update(Md5Context* context, const unsigned char* data, std::size_t length)
{
    if (length == 0)
        return;
    md5Feed(context->state, context->count, context->buffer, data, length);
}

void md5Final(Md5Context* context)
{
    // Padding runs through state, count and buffer, so the context needs md5Init before it can
    // take another message.
    md5Finish(context->state, context->count, context->buffer, context->digest);
}

void md5Transform(uint32_t state[4], const unsigned char block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = load32le(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        const int round = i / 16;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (d & b) | (~d & c);
            // The later rounds visit the words in another order: steps 16 and 17 read words 1 and
            // 6, steps 32 and 33 words 5 and 8, steps 48 and 49 words 0 and 7.
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
            break;
        }
        const uint32_t temp = d;
        d = c;
        c = b;
        // The right-hand b is still the old value, which c now holds too; d was saved in temp
        // since it becomes the next a.
        b = b + rotl(a + f + kMd5Sine[i] + x[g], kMd5Shift[round][i % 4]);
        a = temp;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// ---- Second MD5 ----

void md5HexUpperOrLower(const void* data, std::size_t length, char* out, bool upperCase)
{
    unsigned char digest[16];
    md5Second(data, length, digest);
    const std::string hex = hexOf(digest, 16, !upperCase);
    std::memcpy(out, hex.c_str(), 33);
}

void md5Raw(const void* data, std::size_t length, unsigned char out[16])
{
    md5Second(data, length, out);
}

// ---- SHA family over the library ----

bool sha1(const void* data, std::ptrdiff_t length, unsigned char* out, std::size_t capacity)
{
    // The size given here must be the algorithm's own digest length, or libraryDigest fails; the
    // same holds for the four functions below.
    return libraryDigest(EVP_sha1(), 20, data, length, out, capacity);
}

bool sha224(const void* data, std::ptrdiff_t length, unsigned char* out, std::size_t capacity)
{
    return libraryDigest(EVP_sha224(), 28, data, length, out, capacity);
}

bool sha256(const void* data, std::ptrdiff_t length, unsigned char* out, std::size_t capacity)
{
    return libraryDigest(EVP_sha256(), 32, data, length, out, capacity);
}

bool sha384(const void* data, std::ptrdiff_t length, unsigned char* out, std::size_t capacity)
{
    return libraryDigest(EVP_sha384(), 48, data, length, out, capacity);
}

bool sha512(const void* data, std::ptrdiff_t length, unsigned char* out, std::size_t capacity)
{
    return libraryDigest(EVP_sha512(), 64, data, length, out, capacity);
}

std::string sha1Hex(const std::string& text, bool lowerCase)
{
    return shaHex(&sha1, 20, text, lowerCase);
}

std::string sha224Hex(const std::string& text, bool lowerCase)
{
    return shaHex(&sha224, 28, text, lowerCase);
}

std::string sha256Hex(const std::string& text, bool lowerCase)
{
    return shaHex(&sha256, 32, text, lowerCase);
}

std::string sha384Hex(const std::string& text, bool lowerCase)
{
    return shaHex(&sha384, 48, text, lowerCase);
}

std::string sha512Hex(const std::string& text, bool lowerCase)
{
    return shaHex(&sha512, 64, text, lowerCase);
}

// ---- Self-contained SHA-1 ----

void sha1Init(Sha1Context* context)
{
    context->state[0] = 0x67452301u;
    context->state[1] = 0xEFCDAB89u;
    context->state[2] = 0x98BADCFEu;
    context->state[3] = 0x10325476u;
    context->state[4] = 0xC3D2E1F0u;
    context->blocks = 0;
    context->waiting = 0;
}

// Keeps a completely filled block uncompressed until the next call, so waiting ranges from 0 to
// 64, not 63. Feeding exactly 64 bytes to a fresh context therefore leaves blocks at 0 and waiting
// at 64.
void sha1Update(Sha1Context* context, const unsigned char* data, std::size_t length)
{
    if (context->waiting == 64) {
        sha1Compress(context->state, context->block);
        ++context->blocks;
        context->waiting = 0;
    }
    if (length == 0)
        return;
    if (context->waiting > 0) {
        const std::size_t n = std::min<std::size_t>(length, 64 - context->waiting);
        std::memcpy(context->block + context->waiting, data, n);
        context->waiting += static_cast<int32_t>(n);
        data += n;
        length -= n;
        if (context->waiting < 64)
            return;
        if (length == 0)
            return; // a full block waits for the next call
        sha1Compress(context->state, context->block);
        ++context->blocks;
        context->waiting = 0;
    }
    // Strictly greater, so 1 to 64 bytes remain for the copy below: 200 bytes take three passes
    // and leave 8.
    while (length > 64) {
        sha1Compress(context->state, data);
        ++context->blocks;
        data += 64;
        length -= 64;
    }
    std::memcpy(context->block, data, length);
    context->waiting = static_cast<int32_t>(length);
}

void sha1Final(Sha1Context* context)
{
    // A waiting full block must go first, or the 0x80 below would land past the end of block.
    if (context->waiting == 64) {
        sha1Compress(context->state, context->block);
        ++context->blocks;
        context->waiting = 0;
    }
    const uint64_t bits = (uint64_t(context->blocks) * 64 + uint64_t(context->waiting)) * 8;
    std::size_t index = static_cast<std::size_t>(context->waiting);
    context->block[index++] = 0x80;
    // The length takes bytes 56 to 63. With 55 waiting bytes the marker makes index 56 and
    // everything fits in one block; with 56 it makes 57 and an extra block is needed.
    if (index > 56) {
        std::memset(context->block + index, 0, 64 - index);
        sha1Compress(context->state, context->block);
        index = 0;
    }
    std::memset(context->block + index, 0, 56 - index);
    store32be(context->block + 56, static_cast<uint32_t>(bits >> 32));
    store32be(context->block + 60, static_cast<uint32_t>(bits));
    sha1Compress(context->state, context->block);
    // The digest replaces the message block while state keeps the final chaining value, so
    // sha1Init is needed before reuse.
    for (int i = 0; i < 5; ++i)
        store32be(context->block + 4 * i, context->state[i]);
}

// Accepts an empty message, unlike sha1; data may then be null, because sha1Update returns before
// reading it.
void sha1Digest(const void* data, std::size_t length, unsigned char out[20])
{
    Sha1Context context;
    std::memset(&context, 0, sizeof context);
    sha1Init(&context);
    sha1Update(&context, static_cast<const unsigned char*>(data), length);
    sha1Final(&context);
    std::memcpy(out, context.block, 20);
}

std::string sha1Digest(const std::string& buffer)
{
    unsigned char digest[20];
    sha1Digest(buffer.data(), buffer.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), 20);
}

} // namespace zyn
