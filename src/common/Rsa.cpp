/*
 * Wraps OpenSSL for Base64 text, RSA key handling and PKCS#1 v1.5 encryption and decryption of
 * data of differing lengths, cut into blocks of the key's size. Keys come from PEM text, from hex
 * numbers or from generation, and the public operations on a PEM key first turn it into hex n and
 * e, so both entries run through one path. Results are built in owned buffers and handed to the
 * caller only on success. The int functions return raw memory and a code, and the bool overloads
 * around them copy that memory into a std::string and free it. Encrypted output comes from malloc,
 * whereas decrypted output and hex lists come from OPENSSL_malloc, so each needs its matching free
 * function.
 */
#include "common/Rsa.h"

#include "common/OpenSslPtr.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zyn {

namespace {

using CtxPtr = PkeyCtxPtr;
using KeyPtr = PkeyPtr;

// This order is also the field order of the hex list: rsaKeyToHexList writes by it and
// rsaKeyFromHexList reads by position. Moving an entry changes the meaning of lists already
// written. Index 2 (d) decides whether a key is private, and 3 to 7 are the CRT numbers.
const char* const kNumberNames[8] = {
    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
    OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
    OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
};

// Never ask for a pass phrase: an encrypted PEM text is refused.
int noPassphrase(char*, int, int, void*)
{
    // A negative length makes the PEM reader fail. With no callback at all, OpenSSL's default one
    // would prompt on the terminal.
    return -1;
}

// Null counts as not RSA, so callers can pass a failed read straight in.
bool isRsa(const EVP_PKEY* key)
{
    return key && EVP_PKEY_is_a(key, "RSA");
}

// A whole hex text as a number; null when it is empty or holds anything else.
BnPtr hexNumber(const char* hex)
{
    if (!hex || !*hex || std::strlen(hex) > INT_MAX)
        return nullptr;
    // BN_hex2bn allocates the number when it is handed a null pointer, and returns how many
    // characters it used. It stops at the first character that is not hex: "12G4" gives 2 against
    // a length of 4 and is refused below.
    BIGNUM* bn = nullptr;
    const int used = BN_hex2bn(&bn, hex);
    // Owned before the check, so a partly read number is freed too.
    BnPtr owned(bn);
    if (used <= 0 || static_cast<std::size_t>(used) != std::strlen(hex))
        return nullptr;
    return owned;
}

// A key from its numbers (n, e, then optionally d and the five CRT numbers).
KeyPtr keyFromNumbers(const BIGNUM* const numbers[8])
{
    // n and e are the least a key needs. A null d gives a public key, and the CRT numbers are then
    // ignored.
    if (!numbers[0] || !numbers[1])
        return nullptr;
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld)
        return nullptr;
    // The builder keeps only pointers to the numbers until OSSL_PARAM_BLD_to_param runs, so the
    // caller's numbers must stay alive through this function.
    bool ok = OSSL_PARAM_BLD_push_BN(bld.get(), kNumberNames[0], numbers[0]) == 1
              && OSSL_PARAM_BLD_push_BN(bld.get(), kNumberNames[1], numbers[1]) == 1;
    const bool isPrivate = numbers[2] != nullptr;
    if (ok && isPrivate) {
        ok = OSSL_PARAM_BLD_push_BN(bld.get(), kNumberNames[2], numbers[2]) == 1;
        // The CRT numbers go in together or not at all: if one is null, the key is built from n, e
        // and d alone.
        const bool allCrt = std::all_of(numbers + 3, numbers + 8, [](const BIGNUM* b) { return b; });
        for (int i = 3; ok && allCrt && i < 8; ++i)
            ok = OSSL_PARAM_BLD_push_BN(bld.get(), kNumberNames[i], numbers[i]) == 1;
    }
    if (!ok)
        return nullptr;
    ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    CtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1)
        return nullptr;
    EVP_PKEY* key = nullptr;
    // The selection must match what was pushed: a key pair when d is present, otherwise only the
    // public part.
    if (EVP_PKEY_fromdata(ctx.get(), &key, isPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get())
        != 1)
        return nullptr;
    return KeyPtr(key);
}

// Key from n and e in hex, or the code of a bad number.
int keyFromHex(const char* nHex, const char* eHex, KeyPtr& key)
{
    // Result codes: 1 for a bad n, 2 for a bad e, 5 when OpenSSL cannot build a key from them, 0
    // on success. The public hex operations pass these on unchanged.
    BnPtr n = hexNumber(nHex);
    if (!n)
        return 1;
    BnPtr e = hexNumber(eHex);
    if (!e)
        return 2;
    // The six entries not listed are null, which makes keyFromNumbers build a public key.
    const BIGNUM* numbers[8] = {n.get(), e.get()};
    key = keyFromNumbers(numbers);
    return key ? 0 : 5;
}

std::string bioText(BIO* bio)
{
    // The BUF_MEM still belongs to the BIO, so its bytes are copied out while the BIO exists. The
    // length is explicit because the data has no terminating zero.
    BUF_MEM* mem = nullptr;
    BIO_get_mem_ptr(bio, &mem);
    return mem && mem->data ? std::string(mem->data, mem->length) : std::string();
}

// One named number of the key as hex text. `found` tells a number the key lacks, such as d in a
// public key, from one that was read.
std::string numberHex(const EVP_PKEY* key, const char* name, bool* found)
{
    BIGNUM* bn = nullptr;
    *found = false;
    if (EVP_PKEY_get_bn_param(key, name, &bn) != 1 || !bn)
        return std::string();
    // EVP_PKEY_get_bn_param allocated this copy. Its owner wipes it when freeing, which matters
    // for d and the primes.
    BnPtr owned(bn);
    const OpenSslMemory<char> hex(BN_bn2hex(bn));
    if (!hex)
        return std::string();
    std::string text(hex.get());
    *found = true;
    return text;
}

// Turns off PKCS#1 v1.5 implicit rejection where the library has it, so a bad block is an error.
void explicitRejection(EVP_PKEY_CTX* ctx)
{
#ifdef OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION
    // With implicit rejection on, a block with bad padding decrypts "successfully" to made-up
    // bytes and rsaPrivateDecrypt could not report it. The context must already be initialised for
    // decryption, as the setting belongs to that operation.
    unsigned int off = 0;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_uint(OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, &off),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY_CTX_set_params(ctx, params);
#else
    (void)ctx;
#endif
}

// Encrypts piece by piece, each piece becoming one block of k bytes. Returns 3 when the key or
// OpenSSL refuses, 5 when memory, a context or the int range runs out. `out` and `outLength` are
// written only on success.
int publicEncrypt(EVP_PKEY* key, const unsigned char* data, int length, unsigned char** out, int* outLength)
{
    const int k = EVP_PKEY_get_size(key);
    if (k <= 12)
        return 3;
    // PKCS#1 v1.5 padding takes at least 11 bytes of a block, and this layout leaves 12. For a
    // 2048-bit key k is 256 and a piece is 244 bytes, so 500 bytes make (500 + 243) / 244 = 3
    // pieces of 244, 244 and 12 bytes, and 768 bytes of output.
    const int piece = k - 12;
    const int pieces = length < piece ? 1 : (length + piece - 1) / piece;
    // Keeps pieces * k, the output length, within an int.
    if (pieces > INT_MAX / k)
        return 5;
    CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx)
        return 5;
    if (EVP_PKEY_encrypt_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return 3;
    // From malloc, so the caller releases the result with free(), not cryptoFree().
    CMemory<unsigned char> buffer(static_cast<unsigned char*>(std::malloc(std::size_t(pieces) * k)));
    if (!buffer)
        return 5;
    for (int i = 0; i < pieces; ++i) {
        const int offset = i * piece;
        const int n = std::min(piece, length - offset);
        // Capacity on the way in and bytes written on the way out, hence set anew for each piece.
        std::size_t written = static_cast<std::size_t>(k);
        if (EVP_PKEY_encrypt(ctx.get(), buffer.get() + std::size_t(i) * k, &written, data + offset,
                             static_cast<std::size_t>(n))
                != 1
            || written != static_cast<std::size_t>(k))
            return 3;
    }
    *out = buffer.release();
    *outLength = pieces * k;
    return 0;
}

// Recovers data that was padded and transformed with the private key, using the public key.
// Returns 4 when a block is refused and 5 when a resource or the key size is missing.
int publicDecrypt(EVP_PKEY* key, const unsigned char* in, int length, unsigned char** out, int* outLength)
{
    const int k = EVP_PKEY_get_size(key);
    if (k <= 0)
        return 5;
    CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx)
        return 5;
    if (EVP_PKEY_verify_recover_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return 4;
    // Counts whole blocks: with k = 256, a length of 512 gives 2. A length below k still gives 1,
    // which then fails the inLength check in the loop with code 4.
    const int blocks = length > k ? length / k : 1;
    // The input length is enough room, since padding makes each recovered piece shorter than its
    // block. The result is released with cryptoFree().
    OpenSslMemory<unsigned char> buffer(static_cast<unsigned char*>(OPENSSL_malloc(std::size_t(length))));
    if (!buffer)
        return 5;
    std::unique_ptr<unsigned char[]> block(new unsigned char[std::size_t(k)]);
    int total = 0;
    for (int i = 0; i < blocks; ++i) {
        const int inLength = std::min(k, length - i * k);
        std::size_t n = static_cast<std::size_t>(k);
        // A block that recovers to zero bytes counts as a failure, so a success always yields
        // data.
        if (inLength != k
            || EVP_PKEY_verify_recover(ctx.get(), block.get(), &n, in + std::size_t(i) * k,
                                       static_cast<std::size_t>(inLength))
                   != 1
            || n == 0 || total + static_cast<int>(n) > length)
            return 4;
        std::memcpy(buffer.get() + total, block.get(), n);
        total += static_cast<int>(n);
    }
    *out = buffer.release();
    *outLength = total;
    return 0;
}

} // namespace

// ---- Base64 through the library's filter ----

bool base64EncodeBio(const void* data, std::size_t length, std::string& out, bool noNewlines)
{
    BioPtr b64Owner(BIO_new(BIO_f_base64()));
    BioPtr memOwner(BIO_new(BIO_s_mem()));
    if (!b64Owner || !memOwner) {
        out.clear();
        return true;
    }
    BIO* b64 = b64Owner.get();
    BIO* mem = memOwner.get();
    // The chain takes over both BIOs, as BIO_free_all frees everything linked. They are released
    // from their single owners here, or each would be freed twice. The raw pointers stay valid as
    // long as `chain` does.
    const BioPtr chain(BIO_push(b64Owner.release(), memOwner.release()));
    if (noNewlines)
        BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (length > 0) {
        // BIO_write takes an int, so long input goes in several writes. The filter carries
        // incomplete groups of three bytes over from one write to the next.
        const int n = static_cast<int>(std::min<std::size_t>(length, INT_MAX / 2));
        if (BIO_write(b64, p, n) != n)
            break;
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    (void)BIO_flush(b64);
    // Read after the flush, which emits the last group and its '=' padding.
    out = bioText(mem);
    return true;
}

bool base64EncodeBio(const std::string& in, std::string& out, bool noNewlines)
{
    return base64EncodeBio(in.data(), in.size(), out, noNewlines);
}

std::size_t base64DecodedLength(const char* text, std::size_t length)
{
    if (!text || length == 0)
        return 0;
    // Three bytes for each four characters, less one for each closing '='. "QUJDRA==" has 8
    // characters: 6 - 2 = 4 bytes. Line breaks are counted like other characters, so for text with
    // breaks the result is an upper estimate.
    std::size_t n = length / 4 * 3 + (length % 4) * 3 / 4;
    if (length >= 2 && text[length - 1] == '=' && text[length - 2] == '=')
        n = n >= 2 ? n - 2 : 0;
    else if (text[length - 1] == '=')
        n = n >= 1 ? n - 1 : 0;
    return n;
}

bool base64DecodeBio(const char* text, std::size_t length, std::string& out, bool noNewlines)
{
    // Cleared before the text is read, so `out` must not be the string that holds `text`.
    out.clear();
    if (!text || length == 0 || length > INT_MAX)
        return false;
    // The extra byte keeps the buffer from being empty when the estimate is 0.
    const std::size_t size = base64DecodedLength(text, length) + 1;
    BioPtr b64Owner(BIO_new(BIO_f_base64()));
    // This BIO reads the caller's text in place without copying it.
    BioPtr memOwner(BIO_new_mem_buf(text, static_cast<int>(length)));
    if (!b64Owner || !memOwner)
        return false;
    BIO* b64 = b64Owner.get();
    const BioPtr chain(BIO_push(b64Owner.release(), memOwner.release()));
    if (noNewlines)
        BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
    std::string buffer(size, '\0');
    std::size_t total = 0;
    while (total < size) {
        const int n = BIO_read(b64, buffer.data() + total, static_cast<int>(size - total));
        if (n <= 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    // Text that decodes to nothing is a failure, and `out` stays empty.
    if (total == 0)
        return false;
    buffer.resize(total);
    out = std::move(buffer);
    return true;
}

bool base64DecodeBio(const std::string& in, std::string& out, bool noNewlines)
{
    return base64DecodeBio(in.data(), in.size(), out, noNewlines);
}

// ---- Keys ----

int rsaGenerateKeyPair(char* publicText, std::size_t publicCapacity, char* privateText,
                       std::size_t privateCapacity, RsaKey** holder)
{
    // Stays empty when the caller supplies a key through `holder`; that key is then only written
    // out as text and remains the caller's.
    KeyPtr generated;
    EVP_PKEY* key = holder ? *holder : nullptr;
    if (!key) {
        generated.reset(rsaGenerateKey(2048));
        if (!generated)
            return 1;
        key = generated.get();
    }
    // The generated key goes to the caller whatever happens below.
    struct HandOut
    {
        KeyPtr& key;
        RsaKey** holder;
        // Runs on every return below, including code 2, so a caller whose buffers were too small
        // can call again with the same key. Being declared after `generated`, this object is
        // destroyed first, before that owner could free the key. Without a holder the key is
        // freed.
        ~HandOut()
        {
            if (holder && key)
                *holder = key.release();
        }
    } handOut{generated, holder};

    BioPtr priv(BIO_new(BIO_s_mem()));
    BioPtr pub(BIO_new(BIO_s_mem()));
    if (!priv || !pub
        || PEM_write_bio_PrivateKey_traditional(priv.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1
        || PEM_write_bio_PUBKEY(pub.get(), key) != 1)
        return 1;
    const std::string privText = bioText(priv.get());
    const std::string pubText = bioText(pub.get());
    // Both sizes are checked before either copy, so code 2 leaves both buffers untouched.
    if (!publicText || !privateText || publicCapacity < pubText.size() || privateCapacity < privText.size())
        return 2;
    // The terminating zero is added only if there is room: a text of 451 bytes fits a capacity of
    // 451 but gets no terminator.
    std::memcpy(publicText, pubText.data(), pubText.size());
    if (publicCapacity > pubText.size())
        publicText[pubText.size()] = '\0';
    std::memcpy(privateText, privText.data(), privText.size());
    if (privateCapacity > privText.size())
        privateText[privText.size()] = '\0';
    return 0;
}

RsaKey* rsaGenerateKey(int bits)
{
    CtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    // The public exponent is RSA_F4, 65537. The set1 call copies it, so this owner may free its
    // own.
    BnPtr exponent(BN_new());
    if (!ctx || !exponent || BN_set_word(exponent.get(), RSA_F4) != 1 || EVP_PKEY_keygen_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1
        || EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1)
        return nullptr;
    EVP_PKEY* generated = nullptr;
    const int result = EVP_PKEY_generate(ctx.get(), &generated);
    KeyPtr key(generated);
    return result == 1 ? key.release() : nullptr;
}

// Reads any key type OpenSSL knows; the RSA check is left to the callers. The caller owns the
// result, and null means failure.
RsaKey* readPemKey(const char* pem, std::size_t length, bool isPrivate)
{
    if (!pem || length == 0 || length > INT_MAX)
        return nullptr;
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || BIO_write(bio.get(), pem, static_cast<int>(length)) != static_cast<int>(length))
        return nullptr;
    EVP_PKEY* key = isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr)
                              : PEM_read_bio_PUBKEY(bio.get(), nullptr, noPassphrase, nullptr);
    // Drops the errors of a failed parse from the thread's queue, so they do not show up as the
    // cause of some later failure.
    ERR_clear_error();
    return key;
}

RsaKey* rsaReadPrivateKey(const char* pem, std::size_t length)
{
    KeyPtr key(readPemKey(pem, length, true));
    // A key of another type is freed by its owner on this return.
    if (key && !isRsa(key.get()))
        return nullptr;
    return key.release();
}

RsaKey* rsaReadPrivateKey(const std::string& pem)
{
    return rsaReadPrivateKey(pem.data(), pem.size());
}

int publicKeyHex(const RsaKey* key, std::string& n, std::string& e)
{
    if (!isRsa(key))
        return -1;
    bool found = false;
    std::string text = numberHex(key, OSSL_PKEY_PARAM_RSA_N, &found);
    if (!found)
        return -1;
    // Written before e is read, so `n` may have changed even when the result is -1.
    n = text;
    text = numberHex(key, OSSL_PKEY_PARAM_RSA_E, &found);
    if (!found)
        return -1;
    e = text;
    return 0;
}

// Reads up to eight hex fields in the order of kNumberNames. The list is cut up in place, so it
// must be writable. Each field needs its closing ';': "N;E;" gives a public key, while "N;E"
// leaves e unread and returns -1.
int rsaKeyFromHexList(char* list, RsaKey** holder)
{
    if (!list || !holder)
        return -1;
    BnPtr numbers[8];
    char* p = list;
    for (int i = 0; i < 8; ++i) {
        char* end = std::strchr(p, ';');
        if (!end)
            break;
        *end = '\0';
        numbers[i] = hexNumber(p);
        p = end + 1;
    }
    const BIGNUM* raw[8];
    for (int i = 0; i < 8; ++i)
        raw[i] = numbers[i].get();
    KeyPtr key = keyFromNumbers(raw);
    if (!key)
        return -1;
    // The old key is freed only once the new one exists, so a failure leaves the holder as it was.
    // The holder must therefore contain null or a live key.
    EVP_PKEY_free(*holder);
    *holder = key.release();
    return 0;
}

// The counterpart of rsaKeyFromHexList, with a ';' after every field. It stops at the first number
// the key lacks, so a public key gives just n and e. The result is released with cryptoFree().
char* rsaKeyToHexList(const RsaKey* key)
{
    if (!isRsa(key))
        return nullptr;
    std::string text;
    for (const char* name : kNumberNames) {
        bool found = false;
        const std::string hex = numberHex(key, name, &found);
        if (!found)
            break;
        text += hex;
        text += ';';
    }
    if (text.empty())
        return nullptr;
    char* out = static_cast<char*>(OPENSSL_malloc(text.size() + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, text.c_str(), text.size() + 1);
    // The joined text can hold the private numbers, so it is overwritten before its memory goes
    // back.
    OPENSSL_cleanse(text.data(), text.size());
    return out;
}

void rsaFreeKey(RsaKey** holder)
{
    if (holder && *holder) {
        // Nulling the holder afterwards makes a second call do nothing.
        EVP_PKEY_free(*holder);
        *holder = nullptr;
    }
}

// For memory from OPENSSL_malloc: hex lists and the raw results of the decrypt functions. Raw
// encrypt results go to free() instead.
void cryptoFree(void* buffer)
{
    OPENSSL_free(buffer);
}

std::string cryptoErrorText(unsigned long code)
{
    char buffer[512];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

// ---- Public-key operations ----

namespace {

// The public numbers of a PEM key as the hex routines take them; false for a bad key.
bool pemPublicHex(const char* pem, int pemLength, std::string& n, std::string& e)
{
    // A negative length would turn into a huge std::size_t in the cast below.
    if (pemLength < 0)
        return false;
    KeyPtr key(readPemKey(pem, static_cast<std::size_t>(pemLength), false));
    return key && publicKeyHex(key.get(), n, e) == 0;
}

} // namespace

int rsaPublicEncryptHex(const unsigned char* data, int length, unsigned char** out, int* outLength,
                        const char* nHex, const char* eHex)
{
    if (!data || length <= 0 || !out || !outLength || !nHex || !eHex)
        return 8;
    KeyPtr key;
    // `out` and `outLength` are still untouched if this fails. Code 8 above stands for bad
    // arguments, so callers can tell it from the key codes 1, 2 and 5.
    const int code = keyFromHex(nHex, eHex, key);
    if (code != 0)
        return code;
    return publicEncrypt(key.get(), data, length, out, outLength);
}

int rsaPublicEncryptPem(const unsigned char* data, int length, unsigned char** out, int* outLength,
                        const char* pem, int pemLength)
{
    std::string n;
    std::string e;
    // The key is read before the data arguments are looked at, so a bad PEM text gives -1 even
    // when those are bad as well.
    if (!pemPublicHex(pem, pemLength, n, e))
        return -1;
    return rsaPublicEncryptHex(data, length, out, outLength, n.c_str(), e.c_str());
}

bool rsaPublicEncryptPem(const char* pem, int pemLength, const unsigned char* data, int dataLength,
                         std::string& out)
{
    unsigned char* result = nullptr;
    int resultLength = 0;
    const int code = rsaPublicEncryptPem(data, dataLength, &result, &resultLength, pem, pemLength);
    // Matches the malloc in publicEncrypt; a null result is fine here.
    const CMemory<unsigned char> owned(result);
    if (code != 0 || !result)
        return false;
    out.assign(reinterpret_cast<const char*>(result), static_cast<std::size_t>(resultLength));
    return true;
}

bool rsaPublicEncryptPem(const std::string& pem, const std::string& data, std::string& out)
{
    // The lengths travel on as int. Empty data passes this check but is refused further down, so
    // it returns false.
    if (pem.size() > INT_MAX || data.size() > INT_MAX)
        return false;
    return rsaPublicEncryptPem(pem.data(), static_cast<int>(pem.size()),
                               reinterpret_cast<const unsigned char*>(data.data()),
                               static_cast<int>(data.size()), out);
}

int rsaPublicDecryptHex(const unsigned char* in, int length, unsigned char** out, int* outLength,
                        const char* nHex, const char* eHex)
{
    if (!in || length <= 0 || !out || !outLength || !nHex || !eHex)
        return 8;
    KeyPtr key;
    // Same key codes as for encryption; publicDecrypt adds 4 for a block that does not recover.
    const int code = keyFromHex(nHex, eHex, key);
    if (code != 0)
        return code;
    return publicDecrypt(key.get(), in, length, out, outLength);
}

int rsaPublicDecryptPem(const unsigned char* in, int length, unsigned char** out, int* outLength,
                        const char* pem, int pemLength)
{
    std::string n;
    std::string e;
    if (!pemPublicHex(pem, pemLength, n, e))
        return -1;
    return rsaPublicDecryptHex(in, length, out, outLength, n.c_str(), e.c_str());
}

// ---- Private-key operations ----

int rsaPrivateDecrypt(unsigned char** out, int* outLength, const unsigned char* in, int length, RsaKey* key)
{
    // 127 marks arguments or a key that cannot be used at all, as opposed to a decryption that
    // failed.
    if (!in || !key || length < 8 || !out || !outLength)
        return 127;
    const int k = EVP_PKEY_get_size(key);
    if (k <= 0)
        return 127;
    const int blocks = length > k ? length / k : 1;
    // The failure code depends on the block count: with k = 256, 256 bytes that fail give 166, and
    // 512 bytes that fail give -1.
    const int failure = blocks == 1 ? 166 : -1;
    CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return failure;
    explicitRejection(ctx.get());
    // Wiped over its full length on any early return, since it may already hold the plaintext of
    // earlier blocks.
    ClearedOpenSslMemory buffer(static_cast<unsigned char*>(OPENSSL_malloc(std::size_t(length))),
                                std::size_t(length));
    if (!buffer.get())
        return failure;
    std::unique_ptr<unsigned char[]> block(new unsigned char[std::size_t(k)]);
    int total = 0;
    for (int i = 0; i < blocks; ++i) {
        const int inLength = std::min(k, length - i * k);
        std::size_t n = static_cast<std::size_t>(k);
        if (inLength != k
            || EVP_PKEY_decrypt(ctx.get(), block.get(), &n, in + std::size_t(i) * k,
                                static_cast<std::size_t>(inLength))
                   != 1
            || n == 0 || total + static_cast<int>(n) > length) {
            // The block may still hold plaintext from the previous round, and delete[] does not
            // wipe.
            OPENSSL_cleanse(block.get(), std::size_t(k));
            ERR_clear_error();
            return failure;
        }
        std::memcpy(buffer.get() + total, block.get(), n);
        total += static_cast<int>(n);
    }
    // After this the plaintext is only in `buffer`, whose release below makes wiping and freeing
    // the caller's job.
    OPENSSL_cleanse(block.get(), std::size_t(k));
    *out = buffer.release();
    *outLength = total;
    return 0;
}

bool rsaPrivateDecrypt(RsaKey* key, const unsigned char* in, int length, std::string& out)
{
    unsigned char* result = nullptr;
    int resultLength = 0;
    if (rsaPrivateDecrypt(&result, &resultLength, in, length, key) != 0 || !result)
        return false;
    // Wipes the raw plaintext once it is copied; the copy in `out` is the caller's to look after.
    const ClearedOpenSslMemory owned(result, static_cast<std::size_t>(resultLength));
    out.assign(reinterpret_cast<const char*>(result), static_cast<std::size_t>(resultLength));
    return true;
}

bool rsaPrivateDecrypt(RsaKey* key, const std::string& in, std::string& out)
{
    if (in.size() > INT_MAX)
        return false;
    return rsaPrivateDecrypt(key, reinterpret_cast<const unsigned char*>(in.data()),
                             static_cast<int>(in.size()), out);
}

bool rsaPrivateDecryptPem(const std::string& pem, const std::string& in, std::string& out)
{
    // The key lives only for this call. A text that is no RSA private key gives false before
    // anything is decrypted.
    KeyPtr key(rsaReadPrivateKey(pem));
    return key && rsaPrivateDecrypt(key.get(), in, out);
}

bool rsaPrivateDecryptPem(const char* pem, int pemLength, const unsigned char* in, int length,
                          std::string& out)
{
    // Checked before the cast, which would make a negative length huge.
    if (!pem || pemLength <= 0)
        return false;
    KeyPtr key(rsaReadPrivateKey(pem, static_cast<std::size_t>(pemLength)));
    return key && rsaPrivateDecrypt(key.get(), in, length, out);
}

} // namespace zyn
