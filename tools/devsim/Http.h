#pragma once

#include <string>
#include <utility>
#include <vector>

namespace devsim {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string target; // as sent, query included
    std::string path;   // target without the query and the leading '/'
    std::string version;
    HeaderList headers;
    std::string body;

    // First header of that name (case-insensitive), or "".
    std::string header(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/xml; charset=UTF-8";
    std::string body;
    HeaderList headers;
};

enum class ParseResult { Incomplete, Complete, Bad };

// Takes one request off the front of `buffer` when it is complete (Content-Length bodies only).
ParseResult parseRequest(std::string& buffer, HttpRequest& out);

// The whole response text.
std::string serializeResponse(const HttpResponse& response, bool keepAlive);

// HTTP authentication: Digest (MD5, qop auth) and Basic.
class Authenticator {
public:
    Authenticator(); // makes a fresh secret for the nonces
    static constexpr const char* kRealm = "Zyn Device";

    // True when the request carries valid credentials for (user, password). An empty password
    // never matches.
    bool check(const HttpRequest& request, const std::string& user, const std::string& password,
               bool basicOnly) const;
    // WWW-Authenticate headers for a 401 answer.
    HeaderList challenge(bool basicOnly) const;

private:
    std::string makeNonce() const;
    bool nonceValid(const std::string& nonce) const;
    std::string m_secret;
};

std::string md5Hex(const std::string& text);
std::string sha256Hex(const std::string& text);
std::string base64Decode(const std::string& text);
bool constantTimeEquals(const std::string& a, const std::string& b);

} // namespace devsim
