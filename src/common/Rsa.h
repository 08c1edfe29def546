#pragma once

// RSA (PKCS#1 v1.5 padding) and Base64 through OpenSSL, over PEM texts, hex numbers and bytes.
//
// Keys are OpenSSL key objects (EVP_PKEY); a key holder is a pointer to a key that rsaFreeKey
// sets back to null. Private keys are written in the PKCS#1 PEM form ("RSA PRIVATE KEY"),
// public keys in the SubjectPublicKeyInfo form ("PUBLIC KEY"). Hex numbers are upper case
// without a prefix. Result buffers belong to the caller: encryption results are released with
// free(), decryption results and hex lists with cryptoFree().

#include <openssl/types.h>

#include <cstddef>
#include <string>

namespace zyn {

using RsaKey = EVP_PKEY;

// ---- Base64 through the library's filter ----

// The whole encoding of the data; with noNewlines one unbroken line, otherwise the library's
// 64-character lines. Always true.
bool base64EncodeBio(const void* data, std::size_t length, std::string& out, bool noNewlines);
bool base64EncodeBio(const std::string& in, std::string& out, bool noNewlines);
// floor(length * 3 / 4), less 2 for a text ending in "==", less 1 for one ending in "=".
std::size_t base64DecodedLength(const char* text, std::size_t length);
// True when at least one byte was decoded; otherwise `out` is emptied and the result is false.
bool base64DecodeBio(const char* text, std::size_t length, std::string& out, bool noNewlines);
bool base64DecodeBio(const std::string& in, std::string& out, bool noNewlines);

// ---- Keys ----

// Writes the PEM texts of a key pair, without terminating zero (callers pass zeroed buffers; a
// zero is added when there is room). Uses the key in `*holder` when there is one, else generates
// a 2048-bit key (exponent 65537), handed out through the holder when one is given and freed
// otherwise. 0 success, 1 generation failed, 2 a buffer is too small (nothing copied).
int rsaGenerateKeyPair(char* publicText, std::size_t publicCapacity, char* privateText,
                       std::size_t privateCapacity, RsaKey** holder);
// A new key of `bits` bits with exponent 65537, or null.
RsaKey* rsaGenerateKey(int bits);
// A new RSA private key from PEM text, or null. Encrypted PEM texts are refused (no prompt).
RsaKey* rsaReadPrivateKey(const char* pem, std::size_t length);
RsaKey* rsaReadPrivateKey(const std::string& pem);
// A new key from a private or public (SubjectPublicKeyInfo) PEM text, or null.
RsaKey* readPemKey(const char* pem, std::size_t length, bool isPrivate);
// n and e of the key in hex: 0, or -1 when the key has no RSA numbers.
int publicKeyHex(const RsaKey* key, std::string& n, std::string& e);
// Reads up to eight ";"-terminated hex fields (n, e, d, p, q, dmp1, dmq1, iqmp), replacing each
// ";" of the text by a zero byte, and puts a new key built from them into the holder (freeing the
// key it held). Missing trailing fields stay unset (n and e alone give a public key; the CRT
// numbers are used only when all five are there). 0, or -1 when no key can be built (the holder
// is then unchanged).
int rsaKeyFromHexList(char* list, RsaKey** holder);
// "n;e;d;p;q;dmp1;dmq1;iqmp;" of the key, stopping before the first number the key lacks (a
// public key gives "n;e;"); allocated with the library's allocator; null on failure.
char* rsaKeyToHexList(const RsaKey* key);
void rsaFreeKey(RsaKey** holder);
void cryptoFree(void* buffer);
// The library's text for an error code.
std::string cryptoErrorText(unsigned long code);

// ---- Public-key operations ----

// Encrypts the data in pieces of k - 12 bytes (k = key size in bytes), each into one k-byte
// block; `*out` (free()) receives k x pieces bytes. Codes: 0 success, 1 n is not hex, 2 e is not
// hex, 3 the library refused a block, 5 no key or no memory, 8 a null argument or a length of 0.
int rsaPublicEncryptHex(const unsigned char* data, int length, unsigned char** out, int* outLength,
                        const char* nHex, const char* eHex);
// The same with the key of a public PEM text; -1 when the text gives no RSA key.
int rsaPublicEncryptPem(const unsigned char* data, int length, unsigned char** out, int* outLength,
                        const char* pem, int pemLength);
// String forms: true with every result byte in `out`; false with `out` untouched.
bool rsaPublicEncryptPem(const char* pem, int pemLength, const unsigned char* data, int dataLength,
                         std::string& out);
bool rsaPublicEncryptPem(const std::string& pem, const std::string& data, std::string& out);

// Recovers the data of each whole k-byte block signed with the private key (a trailing partial
// block is ignored; input of at most k bytes is one block). `*out` (cryptoFree()) has the
// input's length. Codes: 0, 1 bad n, 2 bad e, 4 a block failed or gave no bytes, 5 no key,
// 8 a null argument or a length of 0.
int rsaPublicDecryptHex(const unsigned char* in, int length, unsigned char** out, int* outLength,
                        const char* nHex, const char* eHex);
int rsaPublicDecryptPem(const unsigned char* in, int length, unsigned char** out, int* outLength,
                        const char* pem, int pemLength);

// ---- Private-key operations ----

// Decrypts each whole k-byte block (a trailing partial block is ignored; input of at most k bytes
// is one block, and a block shorter than k fails) and joins the results into `*out`
// (cryptoFree()). 0 success; 127 no input, no key or a length below 8; 166 the single block
// failed; -1 a block of several failed. A bad block is an error, never random bytes.
int rsaPrivateDecrypt(unsigned char** out, int* outLength, const unsigned char* in, int length, RsaKey* key);
bool rsaPrivateDecrypt(RsaKey* key, const unsigned char* in, int length, std::string& out);
bool rsaPrivateDecrypt(RsaKey* key, const std::string& in, std::string& out);
// Reads the private key, decrypts, frees the key; false when any step fails.
bool rsaPrivateDecryptPem(const std::string& pem, const std::string& in, std::string& out);
bool rsaPrivateDecryptPem(const char* pem, int pemLength, const unsigned char* in, int length,
                          std::string& out);

} // namespace zyn
