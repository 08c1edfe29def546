/*
 * Talks to a device through XML documents posted over HTTP and keeps the login state between
 * calls. The calls share one path: a request document goes through request() to post(), and
 * parseResponse() judges the reply by its status element. login() must come first where a session
 * is needed, since it fetches the token that buildRequest() puts into later documents, and the
 * nonce and software version that digest() works from. Results are 0 for success and nonzero for
 * failure, except that post() returns the HTTP status.
 */
#include "registry/NVRAPIClient.h"

#include "common/Digest.h"
#include "common/Log.h"
#include "common/LogMask.h"
#include "platform/TextCore.h"
#include "registry/DeviceApi.h"
#include "registry/HttpClient.h"
#include "registry/RequestDocument.h"

#include <algorithm>
#include <chrono>

namespace zyn {

namespace {

// A body or reply as it goes into the log: masked whole first (so what follows a long secret
// still shows), then cut to its first kLoggedTextLength bytes at a character boundary by the
// prefix form, which masks again what the cut may have left open.
std::string loggedText(const std::string& text)
{
    return maskSecretsPrefix(maskSecrets(text), NVRAPIClient::kLoggedTextLength);
}

// The text of the named element at the current level, when there is one.
void readElement(CMarkupSTL& xml, const char* name, std::string& out)
{
    // An absent element leaves `out` as it was, so login() clears its fields before reading them.
    if (findAmongAll(xml, name))
        out = xml.GetData();
}

} // namespace

NVRAPIClient::NVRAPIClient(const std::string& mac, const std::string& ip, uint16_t port)
    : m_mac(mac)
    , m_ip(ip)
    , m_port(port)
    , m_http(std::make_shared<HttpClient>())
{}

NVRAPIClient::~NVRAPIClient() = default;

NVRAPIClient& NVRAPIClient::setUser(const std::string& user)
{
    m_user = user;
    return *this;
}

NVRAPIClient& NVRAPIClient::setPassword(const std::string& password)
{
    m_password = password;
    return *this;
}

// The builder runs while the position is inside the request element, so what it adds becomes a
// sibling of the token. It must leave each element it enters, or the closing OutOfElem() here
// steps out of the wrong one. Without a builder the document holds the token alone.
CMarkupSTL NVRAPIClient::buildRequest(const ContentBuilder& builder) const
{
    CMarkupSTL xml;
    xml.SetDoc(DeviceApi::kXmlDeclaration);
    xml.AddElem("request");
    xml.SetAttrib("version", "1.0");
    xml.SetAttrib("systemType", kSystemType);
    xml.SetAttrib("clientType", kClientType);
    xml.IntoElem();
    xml.AddElem("token", m_token);
    if (builder)
        builder(xml);
    xml.OutOfElem();
    return xml;
}

// Rewinds first, so a reply that request() has already checked can be parsed again with a handler,
// as login() does. The handler sees the content even when the status is not success; only the
// return value tells the two apart. Without a response element it is never called.
bool NVRAPIClient::parseResponse(CMarkupSTL& reply, const ContentHandler& handler)
{
    reply.ResetPos();
    if (!reply.FindElem("response"))
        return false;
    reply.IntoElem();
    const bool success = reply.FindElem("status") && platform::equalsIgnoreCase(reply.GetData(), "success");
    if (findAmongAll(reply, "content")) {
        reply.IntoElem();
        if (handler)
            handler(reply);
        reply.OutOfElem();
    }
    reply.OutOfElem();
    return success;
}

int NVRAPIClient::post(const std::string& api, const std::string& body, std::string& reply)
{
    m_http->setHost(m_ip);
    m_http->setPort(m_port);
    m_http->setUserPassword(m_user, m_password);
    m_http->setTimeout(m_timeout > 0 ? m_timeout : kDefaultPostTimeoutMs);
    reply.clear();
    // Stays -1 unless the HTTP client writes a status, so a request that got no answer cannot pass
    // for a 200.
    int status = -1;
    const auto start = std::chrono::steady_clock::now();
    const int result = m_http->post(api, body, &reply, &status);
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    if (result == 0)
        ZYN_LOG_AS(LogInfo, "NVRAPIClient::post",
                   "post succeed, api: %s, httpStatus: %d, ip: %s:%d, mac: %s, time: %lld, data:\n%s\n"
                   "responseData:\n%s",
                   api.c_str(), status, m_ip.c_str(), m_port, m_mac.c_str(), ms, loggedText(body).c_str(),
                   loggedText(reply).c_str());
    else
        ZYN_LOG_AS(LogWarning, "NVRAPIClient::post",
                   "post failed %d, api: %s, httpStatus: %d, ip: %s:%d, mac: %s, time: %lld, data:\n%s",
                   result, api.c_str(), status, m_ip.c_str(), m_port, m_mac.c_str(), ms,
                   loggedText(body).c_str());
    return status;
}

// Gives 0 only for HTTP 200 with a success status inside: a 401, or a 200 whose status reads
// "fail", both give 1. In the second case `reply` still holds the document.
int NVRAPIClient::request(const std::string& api, const std::string& body, CMarkupSTL& reply)
{
    std::string text;
    if (post(api, body, text) != 200)
        return 1;
    reply.SetDoc(text); // a text that is not XML, or too large, leaves an empty document
    return parseResponse(reply, {}) ? 0 : 1;
}

// Hashes the password with MD5 first, then joins the hex text with the nonce. For hex "ab" and
// nonce "12", a version that sorts before kSha512LoginVersion takes SHA-1 over "ab12"; that
// version itself and those after it take SHA-512 over "ab#12".
std::string NVRAPIClient::loginDigest(const std::string& password, const std::string& nonce,
                                      const std::string& softwareVersion)
{
    const std::string h = md5HexOfString(password, false);
    if (softwareVersion.compare(kSha512LoginVersion) < 0)
        return sha1Hex(h + nonce, false);
    return sha512Hex(h + "#" + nonce, true);
}

std::string NVRAPIClient::digest() const
{
    return loginDigest(m_password, m_nonce, m_softwareVersion);
}

int NVRAPIClient::login()
{
    // Values of an earlier session go first: the reqLogin document then carries an empty token,
    // and a token missing from the challenge is noticed below.
    m_sessionId.clear();
    m_token.clear();
    m_nonce.clear();
    m_softwareVersion.clear();
    CMarkupSTL challenge;
    if (const int result = request("reqLogin", buildRequest({}).GetDoc(), challenge); result != 0)
        return result;
    parseResponse(challenge, [this](CMarkupSTL& content) {
        readElement(content, "sessionId", m_sessionId);
        readElement(content, "token", m_token);
        readElement(content, "nonce", m_nonce);
        readElement(content, "softwareVersion", m_softwareVersion);
    });
    if (m_token.empty())
        return 1;
    // An id such as "{A1-B2}" goes into the cookie as "A1-B2".
    std::erase_if(m_sessionId, [](char c) { return c == '{' || c == '}'; });
    m_http->setHeader("Cookie", "sessionId=" + m_sessionId);
    // Built only after the challenge is read, because it needs the new token, nonce and version.
    const CMarkupSTL body = buildRequest([this](CMarkupSTL& xml) {
        xml.AddElem("content");
        xml.IntoElem();
        addCdata(xml, "userName", m_user);
        addCdata(xml, "password", digest());
        xml.OutOfElem();
    });
    CMarkupSTL answer;
    if (const int result = request("doLogin", body.GetDoc(), answer); result != 0)
        return result;
    m_loggedIn = parseResponse(answer, {});
    return m_loggedIn ? 0 : 1;
}

// Without a login there is nothing to send and the result is 0. A failed request keeps m_loggedIn
// set, so a later call tries again.
int NVRAPIClient::logout()
{
    if (!m_loggedIn)
        return 0;
    CMarkupSTL answer;
    if (const int result = request("doLogout", buildRequest({}).GetDoc(), answer); result != 0)
        return result;
    m_loggedIn = false;
    return 0;
}

int NVRAPIClient::queryNetCfg(CMarkupSTL& reply)
{
    return queryNetCfg(reply, false);
}

int NVRAPIClient::queryNetCfg(CMarkupSTL& reply, bool withAuth)
{
    if (!withAuth)
        return request("queryNetCfg", buildRequest({}).GetDoc(), reply);
    // The digest uses the nonce and version of the last login(), so that must have run before.
    const CMarkupSTL body = buildRequest([this](CMarkupSTL& xml) {
        xml.AddElem("condition");
        xml.IntoElem();
        xml.AddElem("exceptNetworkConfigSwitch", "0");
        xml.AddElem("exceptEncryptionConfigSwitch", "0");
        xml.OutOfElem();
        xml.AddElem("auth");
        xml.IntoElem();
        xml.AddElem("userName", m_user);
        addCdata(xml, "password", digest());
        xml.OutOfElem();
    });
    return request("queryNetCfg", body.GetDoc(), reply);
}

// Sends the caller's document as it stands: the request element and token must already be in it.
int NVRAPIClient::editNetCfg(const CMarkupSTL& requestDoc, CMarkupSTL& reply)
{
    return request("editNetCfg", requestDoc.GetDoc(), reply);
}

} // namespace zyn
