#pragma once

// Client of a recorder's web interface (devices of type "Zyn_NVR"): its own XML envelopes, a
// login handshake that gives a session cookie and a per-session token, and the network settings.
//
// Envelopes. A request is the XML declaration and CR LF, then "request" with the attributes
// version "1.0", systemType "MARLO-6000" and clientType "WEB" (in that order), holding "token"
// first (empty before login) and then the request's content. A reply is "response" holding
// "status" ("success", in any letter case, is success) and optionally "content".
//
// Login. reqLogin gives sessionId, token, nonce and softwareVersion; the session id, with every
// "{" and "}" removed, becomes the cookie "sessionId=<id>" that the one HTTP client of this
// object sends with every later request; doLogin sends the user name and the login digest
// (loginDigest). A reqLogin reply without a token ends the login before doLogin is sent. A
// missing session id is not refused here: doLogin goes out and the recorder decides.
//
// Results. post: the HTTP status, -1 when no answer arrived. request and the operations built on
// it: 0 only for HTTP 200 with a success status, 1 otherwise (no answer, another status, a reply
// that is not XML or is larger than CMarkupSTL::kMaxDocSize, no "response", no or another
// status). logout: 0 also when not logged in, and then nothing is sent.
//
// Time-out: the member starts at -1; while it is 0 or less every post is bounded at
// kDefaultPostTimeoutMs (the bound the network batch gives an HTTP device), so a recorder that
// never answers (one that applied a new address before its editNetCfg reply) ends as a failure.
// The HTTP credentials are set on every request too, for a recorder that challenges.
//
// Log: each post writes one record ("post succeed, ..." at info level, "post failed %d, ..." as a
// warning) with the request body and the reply, each masked (zyn::maskSecrets: the token,
// sessionId and password elements, CDATA included) and then cut to kLoggedTextLength bytes. The
// Cookie header is never logged.
//
// Threading: an object serves one thread at a time and holds no lock.

#include "platform/CMarkupSTL.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zyn {

class HttpClient;

class NVRAPIClient final
{
public:
    // Adds the request's content; the document is positioned inside "request", after "token".
    using ContentBuilder = std::function<void(CMarkupSTL&)>;
    // Reads a reply's content; the document is positioned inside "content".
    using ContentHandler = std::function<void(CMarkupSTL&)>;

    static constexpr const char* kSystemType = "MARLO-6000";
    static constexpr const char* kClientType = "WEB";
    // From this softwareVersion on (text comparison) the login digest is the SHA-512 form.
    static constexpr const char* kSha512LoginVersion = "1.4.5";
    static constexpr int kDefaultPostTimeoutMs = 20000;
    static constexpr size_t kLoggedTextLength = 500;

    NVRAPIClient(const std::string& mac, const std::string& ip, uint16_t port);
    ~NVRAPIClient();
    NVRAPIClient(const NVRAPIClient&) = delete;
    NVRAPIClient& operator=(const NVRAPIClient&) = delete;

    NVRAPIClient& setUser(const std::string& user);
    NVRAPIClient& setPassword(const std::string& password);
    // The time-out member: -1 (0 or less means the kDefaultPostTimeoutMs bound).
    int timeout() const { return m_timeout; }

    bool loggedIn() const { return m_loggedIn; }
    const std::string& sessionId() const { return m_sessionId; }
    const std::string& nonce() const { return m_nonce; }
    const std::string& softwareVersion() const { return m_softwareVersion; }

    // The request envelope with the current token and the builder's content.
    CMarkupSTL buildRequest(const ContentBuilder& builder) const;
    // True when response/status is "success" (any case); the handler runs on response/content
    // whatever the status. False without "response".
    static bool parseResponse(CMarkupSTL& reply, const ContentHandler& handler);

    // POST of the body to the API path; `reply` receives the answer's body.
    int post(const std::string& api, const std::string& body, std::string& reply);
    // post, then the reply loaded into `reply` when the status is 200; 0 or 1 (see above).
    int request(const std::string& api, const std::string& body, CMarkupSTL& reply);

    int login();
    int logout();
    // "queryNetCfg" with an envelope without content, or (withAuth) with the condition and the
    // user name and login digest of the last login.
    int queryNetCfg(CMarkupSTL& reply);
    int queryNetCfg(CMarkupSTL& reply, bool withAuth);
    // "editNetCfg" with the document's text as body.
    int editNetCfg(const CMarkupSTL& requestDoc, CMarkupSTL& reply);

    // H = upper-case MD5 of the password. Below kSha512LoginVersion (byte-wise text comparison,
    // so "1.10.0" is below): upper-case SHA-1 of H + nonce; otherwise lower-case SHA-512 of
    // H + "#" + nonce.
    static std::string loginDigest(const std::string& password, const std::string& nonce,
                                   const std::string& softwareVersion);

private:
    std::string digest() const;

    std::string m_mac;
    std::string m_ip;
    uint16_t m_port;
    std::string m_user;
    std::string m_password;
    int m_timeout = -1;
    std::shared_ptr<HttpClient> m_http;
    bool m_loggedIn = false;
    std::string m_sessionId;
    std::string m_token;
    std::string m_nonce;
    std::string m_softwareVersion;
};

} // namespace zyn
