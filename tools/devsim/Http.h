#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace devsim {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest
{
    std::string method;
    std::string target; // as sent, query included
    std::string path; // target without the query and the leading '/'
    std::string version;
    HeaderList headers;
    std::string body;

    // First header of that name (case-insensitive), or "".
    std::string header(const std::string& name) const;
};

struct HttpResponse
{
    int status = 200;
    std::string contentType = "application/xml; charset=UTF-8";
    std::string body;
    HeaderList headers;
};

// One part of a multipart/form-data body.
struct FormPart
{
    std::string name;
    std::string fileName;
    std::string contentType;
    std::string content;
};

// Splits a multipart/form-data body by the boundary of its Content-Type header; false when the
// header names no boundary or the body is not well formed.
bool parseMultipart(const std::string& contentType, const std::string& body, std::vector<FormPart>* parts);

enum class ParseResult { Incomplete, Complete, Bad };

// Takes one request off the front of `buffer` when it is complete (Content-Length bodies only).
ParseResult parseRequest(std::string& buffer, HttpRequest& out);

// The whole response text.
std::string serializeResponse(const HttpResponse& response, bool keepAlive);

// HTTP authentication: Digest (MD5, qop auth) and Basic.
class Authenticator
{
public:
    Authenticator(); // makes a fresh secret for the nonces
    static constexpr const char* kRealm = "Zyn Device";

    // True when the request carries valid credentials for (user, password). An empty password
    // never matches.
    bool check(const HttpRequest& request, const std::string& user, const std::string& password,
               bool basicOnly) const;
    // True when the request carries Basic credentials of `user` whose password has the upper-case
    // MD5 `passwordMd5` (a device that knows only the digest of its password); `plain` then gets
    // that password.
    bool checkBasicDigestOnly(const HttpRequest& request, const std::string& user,
                              const std::string& passwordMd5, std::string* plain) const;
    // WWW-Authenticate headers for a 401 answer.
    HeaderList challenge(bool basicOnly) const;
    // The same for a refused `request`: the Digest challenge is marked stale="true" when the
    // request's Digest answer was right but its nonce (one of ours) had expired.
    HeaderList challenge(bool basicOnly, const HttpRequest& request, const std::string& user,
                         const std::string& password) const;
    // Seconds a nonce stays good (600 unless set).
    void setNonceLifetime(int seconds) { m_nonceLifetimeSeconds = seconds; }

private:
    std::string makeNonce() const;
    bool nonceGenuine(const std::string& nonce) const;
    bool nonceValid(const std::string& nonce) const;
    // The Digest answer of the request is right for (user, password), whatever its nonce's age.
    bool digestAnswerRight(const HttpRequest& request, const std::string& user,
                           const std::string& password) const;
    std::string m_secret;
    long long m_nonceLifetimeSeconds = 600;
};

std::string md5Hex(const std::string& text);
std::string sha256Hex(const std::string& text);
std::string md5HexUpper(const std::string& text);
std::string base64Decode(const std::string& text);
// Strict form: false for text outside the standard alphabet or with a bad length ("" is valid).
bool base64DecodeStrict(const std::string& text, std::string* out);
std::string base64Encode(const std::string& bytes);
// AES-128-ECB of the client's password fields: the key text right-filled with '0' (or cut) to 16
// characters, zero-filled blocks, lower-case hex. False for a hex text that is not lower-case
// hex of whole blocks; the trailing zero fill is dropped from the result.
bool aesDecryptHex(const std::string& keyText, const std::string& hex, std::string* plain);
std::string aesEncryptHex(const std::string& keyText, const std::string& plain);
bool constantTimeEquals(const std::string& a, const std::string& b);

// Parameters of an Authorization (Digest) header value after the scheme: name=value or
// name="value" (backslash escapes a character inside quotes), separated by commas. Names are
// lower-cased; a later duplicate replaces an earlier one.
std::map<std::string, std::string> parseAuthParams(const std::string& text);

} // namespace devsim
