/*
 * Sets up server-side TLS for connected sockets with OpenSSL, under a certificate made in memory.
 * A context comes first: it gets a new P-256 key and a certificate signed by that key, whose PEM
 * text the caller can ask for. Each connection is then made from that context and a socket
 * descriptor, and its traffic runs through a custom BIO that calls send and recv without blocking.
 * The handshake itself is left to the caller.
 */
#include "devsim/Tls.h"

#include <sys/socket.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdint>

namespace devsim {

namespace {

// Carries the free function in its type, so the deleter holds no state; unique_ptr skips it for a
// null pointer.
template <class T, void (*Free)(T*)>
struct Freer
{
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

// A self-signed certificate of `key`, valid from an hour ago for a year; null on failure.
CertPtr selfSigned(EVP_PKEY* key)
{
    CertPtr cert(X509_new());
    unsigned char serial[16];
    if (!cert || RAND_bytes(serial, sizeof serial) != 1)
        return nullptr;
    // Keeps the serial below 2^127, so its DER form needs no leading zero byte: a first byte of FF
    // becomes 7F and the number stays at 16 bytes.
    serial[0] &= 0x7F;
    BnPtr bn(BN_bin2bn(serial, sizeof serial, nullptr));
    if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())))
        return nullptr;
    // X.509 versions count from zero, so 2 means v3.
    X509_set_version(cert.get(), 2);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("devsim"), -1,
                               -1, 0);
    // Issuer equals subject, as self-signing requires. The signature covers all these fields, so
    // they must be set before X509_sign.
    X509_set_issuer_name(cert.get(), name);
    if (X509_sign(cert.get(), key, EVP_sha256()) == 0)
        return nullptr;
    return cert;
}

std::string pemText(X509* cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        return "";
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    // The BIO owns the buffer and it has no terminator, so the text is copied by length before the
    // BIO is freed.
    return std::string(data, static_cast<size_t>(n));
}

} // namespace

// Returns null on failure, leaving `certPem` untouched. The context takes its own references to
// certificate and key, so the local owners may release theirs on return.
SslCtxPtr makeServerContext(std::string* certPem)
{
    KeyPtr key(EVP_EC_gen("P-256"));
    CertPtr cert = key ? selfSigned(key.get()) : nullptr;
    if (!cert)
        return nullptr;
    SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
    if (!ctx)
        return nullptr;
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    // A write may finish after only part of the data, and a retry may pass the same bytes from a
    // different address.
    SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate(ctx.get(), cert.get()) != 1
        || SSL_CTX_use_PrivateKey(ctx.get(), key.get()) != 1)
        return nullptr;
    if (certPem)
        *certPem = pemText(cert.get());
    return ctx;
}

namespace {

// A socket BIO of our own: OpenSSL's writes with write(2), which raises SIGPIPE on a socket
// whose peer is gone.
int bioWrite(BIO* bio, const char* data, int length)
{
    BIO_clear_retry_flags(bio);
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    const ssize_t n = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    // The retry flag makes OpenSSL report "want write" rather than a fatal error.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

// A result of 0 means the peer closed its side; no retry flag is set then.
int bioRead(BIO* bio, char* data, int length)
{
    BIO_clear_retry_flags(bio);
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    const ssize_t n = ::recv(fd, data, static_cast<size_t>(length), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

// OpenSSL flushes the BIO during the handshake and needs success; nothing is buffered here, so
// there is nothing to do.
long bioCtrl(BIO*, int command, long, void*)
{
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* bio)
{
    // BIO_read and BIO_write refuse a BIO not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

// Built once, on first use, and shared by all connections.
BIO_METHOD* noSignalMethod()
{
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "devsim socket");
        if (m) {
            BIO_meth_set_write(m, bioWrite);
            BIO_meth_set_read(m, bioRead);
            BIO_meth_set_ctrl(m, bioCtrl);
            BIO_meth_set_create(m, bioCreate);
        }
        return m;
    }();
    return method;
}

} // namespace

// The descriptor stays the caller's: the BIO has no destroy callback, so freeing the connection
// does not close it.
SslPtr makeServerConnection(SSL_CTX* ctx, int fd)
{
    BIO_METHOD* method = noSignalMethod();
    if (!ctx || !method)
        return nullptr;
    SslPtr ssl(SSL_new(ctx));
    BIO* bio = BIO_new(method);
    if (!ssl || !bio) {
        BIO_free(bio);
        return nullptr;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    SSL_set_bio(ssl.get(), bio, bio); // the TLS object owns the one BIO
    SSL_set_accept_state(ssl.get());
    return ssl;
}

} // namespace devsim
