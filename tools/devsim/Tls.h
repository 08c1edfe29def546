#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace devsim {

struct SslCtxFree
{
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree
{
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

// A TLS server context with a self-signed certificate made now (EC P-256, one year). The
// certificate's PEM text goes to `certPem`. Null on failure.
SslCtxPtr makeServerContext(std::string* certPem);

// A server-side TLS object over the connected socket `fd` (which stays the caller's). Its writes
// go out with send(MSG_NOSIGNAL), so a peer that hung up gives an error, never SIGPIPE. Null on
// failure.
SslPtr makeServerConnection(SSL_CTX* ctx, int fd);

} // namespace devsim
