// devsim's HTTP request parser and its Authorization handling on untrusted bytes: a complete
// request is taken off the front exactly, and no header opens a device whose password it does not
// know.
#include "devsim/Http.h"
#include "platform/TextCore.h"

#include <openssl/rand.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const std::string& secretPassword()
{
    static const std::string password = [] {
        unsigned char raw[16];
        RAND_bytes(raw, sizeof raw);
        return zyn::platform::hexEncode(raw, sizeof raw);
    }();
    return password;
}

void checkRequest(const std::string& bytes)
{
    std::string buffer = bytes;
    devsim::HttpRequest req;
    const devsim::ParseResult r = devsim::parseRequest(buffer, req);
    if (r != devsim::ParseResult::Complete) {
        if (buffer != bytes)
            std::abort(); // nothing is taken from an incomplete or bad request
        return;
    }
    const size_t taken = bytes.size() - buffer.size();
    if (bytes.compare(taken, std::string::npos, buffer) != 0)
        std::abort();
    if (req.method.empty() || req.target.empty() || req.target[0] != '/'
        || req.version.rfind("HTTP/1.", 0) != 0)
        std::abort();
    if (req.body.size() > taken || bytes.compare(taken - req.body.size(), req.body.size(), req.body) != 0)
        std::abort();
    if (req.target.compare(1, req.path.size(), req.path) != 0)
        std::abort();
    // The request is answered against a password the input cannot know.
    static const devsim::Authenticator auth;
    if (auth.check(req, "admin", secretPassword(), false) || auth.check(req, "admin", secretPassword(), true))
        std::abort();
    std::string plain;
    if (auth.checkBasicDigestOnly(req, "admin", devsim::md5HexUpper(secretPassword()), &plain))
        std::abort();
}

void checkAuthParams(const std::string& text)
{
    for (const auto& [name, value] : devsim::parseAuthParams(text)) {
        for (char c : name)
            if (std::isupper(static_cast<unsigned char>(c)))
                std::abort();
        if (name.size() > text.size() || value.size() > text.size())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    checkRequest(bytes);
    checkAuthParams(bytes);
    // The same text as the value of an Authorization header of a well-formed request.
    std::string line = bytes;
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    checkRequest("GET /GetDeviceInfo HTTP/1.1\r\nAuthorization: " + line + "\r\n\r\n");
    return 0;
}
