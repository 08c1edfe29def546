#pragma once

// Owners of OpenSSL objects and of memory from malloc/OPENSSL_malloc: each pointer type frees
// with the library's own function when it leaves scope, so no early return can leak one. Memory
// handed to a caller leaves its owner with release() at the moment it is handed over.
//
// The "Clear" owners wipe before freeing: use them for key material, plaintext of secrets and
// decrypted blocks (the byte count must be given, since the library cannot know it).

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstdlib>
#include <memory>

namespace zyn {

namespace openssl_detail {

template <class T, void (*Free)(T*)>
struct Deleter
{
    void operator()(T* p) const { Free(p); }
};

inline void freeOpenSslMemory(void* p)
{
    OPENSSL_free(p);
}

inline void freeCMemory(void* p)
{
    std::free(p);
}

} // namespace openssl_detail

using BioPtr = std::unique_ptr<BIO, openssl_detail::Deleter<BIO, BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, openssl_detail::Deleter<BIGNUM, BN_clear_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, openssl_detail::Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, openssl_detail::Deleter<EVP_PKEY, EVP_PKEY_free>>;
using ParamBldPtr =
    std::unique_ptr<OSSL_PARAM_BLD, openssl_detail::Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, openssl_detail::Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, openssl_detail::Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using CipherCtxPtr =
    std::unique_ptr<EVP_CIPHER_CTX, openssl_detail::Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;

// Memory from OPENSSL_malloc (or returned by the library to be freed with OPENSSL_free).
template <class T>
using OpenSslMemory = std::unique_ptr<T, openssl_detail::Deleter<void, openssl_detail::freeOpenSslMemory>>;
// Memory from std::malloc, for results whose callers release them with free().
template <class T>
using CMemory = std::unique_ptr<T, openssl_detail::Deleter<void, openssl_detail::freeCMemory>>;

// OPENSSL_malloc memory that is wiped (OPENSSL_clear_free) when the owner lets it go.
class ClearedOpenSslMemory final
{
public:
    ClearedOpenSslMemory(unsigned char* p, std::size_t size) : m_p(p), m_size(size) {}
    ClearedOpenSslMemory(const ClearedOpenSslMemory&) = delete;
    ClearedOpenSslMemory& operator=(const ClearedOpenSslMemory&) = delete;
    ~ClearedOpenSslMemory()
    {
        if (m_p)
            OPENSSL_clear_free(m_p, m_size);
    }
    unsigned char* get() const { return m_p; }
    unsigned char* release()
    {
        unsigned char* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    unsigned char* m_p;
    std::size_t m_size;
};

} // namespace zyn
