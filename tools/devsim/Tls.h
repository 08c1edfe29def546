#pragma once

#include <openssl/ssl.h>

#include <string>

namespace devsim {

// A TLS server context with a self-signed certificate made now (EC P-256, one year). The
// certificate's PEM text goes to `certPem`. Null on failure.
SSL_CTX* makeServerContext(std::string* certPem);

} // namespace devsim
