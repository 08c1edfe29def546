/*
 * Answers the web-interface requests of a simulated recorder, from login to reading and changing
 * its network settings. handleRecorderHttp takes a POST through route lookup, XML parsing, the
 * envelope check and the session check before a handler runs; finish then applies the configured
 * fault and serialises the reply. Handlers get a Call, through which they change the device and
 * fill one Reply. The login lives in the device's recorder session, so requests build on each
 * other: reqLogin sets id, token and nonce, doLogin proves the password against that nonce, and
 * the remaining requests need the login accepted.
 */
#include "devsim/Recorder.h"

#include "platform/TextCore.h"

#include <arpa/inet.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace devsim {

namespace {

constexpr const char* kRecorderType = "Zyn_NVR";
// Written in front of the body by finish, which tells pugixml to leave out its own declaration.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
constexpr const char* kDefaultNicName = "eth0";

// A steady clock keeps a login's age unaffected by changes to the wall clock.
int64_t steadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The digest of `text` as hex in the chosen letter case, or "" when OpenSSL reports a failure.
std::string digestHex(const EVP_MD* md, const std::string& text, zyn::platform::HexCase letters)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), out, &length, md, nullptr) != 1)
        return "";
    return zyn::platform::hexEncode(out, length, letters);
}

std::string randomHex(size_t bytes)
{
    std::string raw(bytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
    return zyn::platform::hexEncode(raw, zyn::platform::HexCase::Upper);
}

// A session id in the form 8-4-4-4-12 of upper-case hex digits.
std::string newSessionId()
{
    const std::string hex = randomHex(16);
    // 16 random bytes give 32 digits, cut at offsets 8, 12, 16 and 20; the last piece takes the
    // remaining 12.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-"
           + hex.substr(20);
}

// A token of kRecorderHugeTokenBytes that needs escaping wherever it is written.
std::string hugeToken()
{
    std::string token;
    token.reserve(kRecorderHugeTokenBytes);
    while (token.size() < kRecorderHugeTokenBytes)
        token += "a<&>\"'z";
    // The 7-character pattern overshoots: 149797 repeats make 1048579 characters, so 3 are cut to
    // reach 1048576.
    token.resize(kRecorderHugeTokenBytes);
    return token;
}

// The value of the cookie `name` in a Cookie header ("a=b; sessionId=X"), or "".
std::string cookieValue(const std::string& header, std::string_view name)
{
    size_t pos = 0;
    // The last pair sets `pos` to size + 1, which ends the loop; an empty header gets one pass
    // over an empty pair.
    while (pos <= header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos)
            end = header.size();
        const std::string_view pair =
            zyn::platform::trimSpaces(std::string_view(header).substr(pos, end - pos));
        // The length test comes first so that pair[name.size()] exists, and the '=' test keeps
        // "sessionIdX=1" from matching "sessionId". The first match wins.
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
        pos = end + 1;
    }
    return "";
}

// Accepts exactly "true" or "false". A missing element reads as "" and so fails, leaving `*out` as
// it was.
bool parseSwitch(const pugi::xml_node n, bool* out)
{
    const std::string v = n.text().get();
    if (v != "true" && v != "false")
        return false;
    *out = v == "true";
    return true;
}

bool isIpv6(const std::string& text)
{
    in6_addr a{};
    return inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

// The interface id used by both the query and the edit. With an empty knob the query omits
// defaultNic, yet the item is still called "eth0".
std::string nicName(const Knobs& k)
{
    return k.recorder.defaultNic.empty() ? kDefaultNicName : k.recorder.defaultNic;
}

// Faults are keyed by the same text as the request path, such as "reqLogin"; an API without an
// entry behaves normally.
RecorderFault faultOf(const Knobs& k, const std::string& api)
{
    const auto it = k.recorder.faults.find(api);
    return it == k.recorder.faults.end() ? RecorderFault::None : it->second;
}

// One reply being made: the HTTP status and a "response" document whose content the handler fills.
struct Reply
{
    // Starts out as a success with empty content, so a handler only has to add content or call
    // fail.
    Reply()
    {
        response = doc.append_child("response");
        status = response.append_child("status");
        status.text().set("success");
        content = response.append_child("content");
    }

    void fail(const char* errorCode)
    {
        status.text().set("fail");
        // Goes between status and content; whatever the content already holds stays in the reply.
        response.insert_child_after("errorCode", status).text().set(errorCode);
    }

    // Stays 200 for refused logins and bad fields; a bad envelope makes it 400.
    int http = 200;
    bool noReply = false;
    bool networkChanged = false;
    pugi::xml_document doc;
    pugi::xml_node response;
    pugi::xml_node status;
    pugi::xml_node content;
};

// What a handler is given.
struct Call
{
    // A reference to the live device: handlers take a const Call, yet what they write here
    // persists after the request.
    DeviceState& d;
    const Knobs& k;
    pugi::xml_node request; // the "request" element
    Reply& reply;
};

void put(pugi::xml_node parent, const char* name, const std::string& value)
{
    parent.append_child(name).text().set(value.c_str());
}

void reqLogin(const Call& c)
{
    RecorderSession& s = c.d.recorder;
    // Clearing the whole session first also drops `loggedIn`, so the new id and token cannot
    // inherit an earlier login.
    s = RecorderSession{};
    s.sessionId = newSessionId();
    s.token = faultOf(c.k, "reqLogin") == RecorderFault::HugeToken ? hugeToken() : randomHex(16);
    s.nonce = randomHex(16);
    // Braces appear in the reply only. The session keeps the bare id, and the cookie is compared
    // with that.
    put(c.reply.content, "sessionId", c.k.recorder.sessionIdBraces ? "{" + s.sessionId + "}" : s.sessionId);
    put(c.reply.content, "token", s.token);
    put(c.reply.content, "nonce", s.nonce);
    // The same version selects the digest in credentialsMatch, so what the client is told and what
    // is checked agree.
    put(c.reply.content, "softwareVersion", c.k.recorder.version);
}

// The user name and digest of an element holding "userName" and "password" checked against the
// device's user and password and the login's nonce.
bool credentialsMatch(const Call& c, pugi::xml_node holder)
{
    const DeviceState& d = c.d;
    // An empty nonce means no login was started; the wrongPassword knob refuses even a correct
    // digest.
    if (c.k.wrongPassword || d.password.empty() || d.recorder.nonce.empty())
        return false;
    const std::string expected = recorderLoginDigest(d.password, d.recorder.nonce, c.k.recorder.version);
    return holder.child("userName").text().get() == d.user
           && constantTimeEquals(holder.child("password").text().get(), expected);
}

void doLogin(const Call& c)
{
    RecorderSession& s = c.d.recorder;
    if (!credentialsMatch(c, c.request.child("content"))) {
        s = RecorderSession{}; // a refused login starts over with reqLogin
        c.reply.fail("passwordError");
        return;
    }
    // Id, token and nonce stay as reqLogin set them: later requests present the same token, and
    // queryNetCfg may check a digest over the same nonce.
    s.loggedIn = true;
    s.loginAtMs = steadyNowMs();
}

void doLogout(const Call& c)
{
    // The blank session id makes sessionRefusal turn down everything but a new reqLogin.
    c.d.recorder = RecorderSession{};
}

void nicConfig(const DeviceState& d, pugi::xml_node item)
{
    put(item, "dhcpSwitch", d.dhcp ? "true" : "false");
    put(item, "ip", reportedAddress(d));
    put(item, "gateway", d.gateway);
    put(item, "mask", d.mask);
    // Fixed, in line with readIpv6, which refuses an edit that switches IPv6 off.
    put(item, "ipV6Switch", "true");
    put(item, "ipV6", d.ipv6Address);
    put(item, "gatewayV6", d.ipv6Gateway);
    put(item, "subLengthV6", std::to_string(d.ipv6Prefix));
}

void queryNetCfg(const Call& c)
{
    // The auth element is optional. When present its digest must match, but a mismatch leaves the
    // login in place, unlike in doLogin.
    if (pugi::xml_node auth = c.request.child("auth"); auth && !credentialsMatch(c, auth)) {
        c.reply.fail("passwordError");
        return;
    }
    if (!c.k.recorder.defaultNic.empty())
        put(c.reply.content, "defaultNic", c.k.recorder.defaultNic);
    pugi::xml_node list = c.reply.content.append_child("nicConfigs");
    list.append_attribute("type") = "list";
    pugi::xml_node item = list.append_child("item");
    item.append_attribute("id") = nicName(c.k).c_str();
    nicConfig(c.d, item);
}

// The IPv4 fields of `item` into `next`; the name of the first bad field, or "".
const char* readIpv4(pugi::xml_node item, DeviceState& next)
{
    if (!parseSwitch(item.child("dhcpSwitch"), &next.dhcp))
        return "dhcpSwitch";
    // With DHCP on, the address fields are not read and the stored static values stay.
    if (next.dhcp)
        return "";
    const std::string ip = item.child("ip").text().get();
    const std::string gateway = item.child("gateway").text().get();
    const std::string mask = item.child("mask").text().get();
    if (!isIpv4(ip))
        return "ip";
    if (!isIpv4(gateway))
        return "gateway";
    if (!isIpv4(mask))
        return "mask";
    next.ip = ip;
    next.gateway = gateway;
    next.mask = mask;
    return "";
}

// The IPv6 fields of `item` into `next`; the name of the first bad field, or "".
const char* readIpv6(pugi::xml_node item, DeviceState& next)
{
    bool on = false;
    // The same element name as in the IPv4 form, but here it sets the separate IPv6 DHCP flag.
    if (!parseSwitch(item.child("dhcpSwitch"), &next.ipv6Dhcp))
        return "dhcpSwitch";
    if (!parseSwitch(item.child("ipV6Switch"), &on) || !on)
        return "ipV6Switch";
    if (next.ipv6Dhcp)
        return "";
    const std::string address = item.child("ipV6").text().get();
    const std::string gateway = item.child("gatewayV6").text().get();
    const std::string prefix = item.child("subLengthV6").text().get();
    char* end = nullptr;
    const long length = std::strtol(prefix.c_str(), &end, 10);
    if (!isIpv6(address))
        return "ipV6";
    // An empty gateway is accepted and clears the stored one.
    if (!gateway.empty() && !isIpv6(gateway))
        return "gatewayV6";
    // "64" passes; "64x" leaves `end` on the 'x', and "" would parse as 0 without a leftover,
    // hence its own test.
    if (prefix.empty() || *end || length < 1 || length > 128)
        return "subLengthV6";
    next.ipv6Address = address;
    next.ipv6Gateway = gateway;
    next.ipv6Prefix = static_cast<int>(length);
    return "";
}

void editNetCfg(const Call& c)
{
    pugi::xml_node list = c.request.child("content").child("nicConfigs");
    pugi::xml_node item = list.child("item");
    // The item must carry the id that queryNetCfg reports, inside a nicConfigs element marked as a
    // list.
    if (std::string_view(list.attribute("type").value()) != "list" || !item
        || nicName(c.k) != item.attribute("id").value()) {
        c.reply.fail("badRequest");
        return;
    }
    // Edits go to a copy, so a bad field leaves the device untouched. The mere presence of
    // ipV6Switch selects the IPv6 form: with the value "false" the edit fails with errorCode
    // "ipV6Switch".
    DeviceState next = c.d;
    const char* bad = item.child("ipV6Switch") ? readIpv6(item, next) : readIpv4(item, next);
    if (*bad) {
        c.reply.fail(bad);
        return;
    }
    // Has to be compared before the copy replaces the device. Only a different IPv4 address
    // counts, not a new mask, gateway or IPv6 setting.
    c.reply.networkChanged = next.ip != c.d.ip;
    c.d = next;
    // The change is already in force here; only the answer is withheld.
    c.reply.noReply = c.k.recorder.editUnanswered;
}

// The requests: name, whether a login must be in place (doLogin needs a started one), handler.
enum class Needs { Nothing, StartedLogin, Login };
struct Route
{
    const char* name;
    Needs needs;
    void (*handler)(const Call&);
};

// An entry here is enough for isRecorderRequest to claim the path and for handleRecorderHttp to
// dispatch it.
const Route kRoutes[] = {
    {"reqLogin", Needs::Nothing, &reqLogin},     {"doLogin", Needs::StartedLogin, &doLogin},
    {"queryNetCfg", Needs::Login, &queryNetCfg}, {"editNetCfg", Needs::Login, &editNetCfg},
    {"doLogout", Needs::Login, &doLogout},
};

const Route* findRoute(const std::string& path)
{
    for (const Route& r : kRoutes)
        if (path == r.name)
            return &r;
    return nullptr;
}

// Why the request may not go on ("" when it may): the cookie and the envelope's token must be
// those of the login, which must be started (doLogin) or accepted and not expired (the rest).
const char* sessionRefusal(const Call& c, const HttpRequest& req, Needs needs)
{
    RecorderSession& s = c.d.recorder;
    if (needs == Needs::Nothing)
        return "";
    // The empty-id test matters because a missing cookie also reads as "", which would otherwise
    // equal the id of a blank session.
    if (s.sessionId.empty() || cookieValue(req.header("Cookie"), "sessionId") != s.sessionId
        || !constantTimeEquals(c.request.child("token").text().get(), s.token))
        return "unauthorized";
    if (needs == Needs::StartedLogin)
        return s.loggedIn ? "unauthorized" : "";
    if (!s.loggedIn)
        return "unauthorized";
    const int64_t lifetime = c.k.recorder.loginLifetimeMs;
    // With a lifetime of 60000 and a login at 5000, requests are refused from 65000 on. The first
    // gets "sessionExpired"; the session is then blank, so the next gets "unauthorized".
    if (lifetime > 0 && steadyNowMs() - s.loginAtMs >= lifetime) {
        s = RecorderSession{};
        return "sessionExpired";
    }
    return "";
}

// Why the envelope is refused ("" when it is good).
const char* envelopeRefusal(pugi::xml_node request)
{
    if (std::string_view(request.name()) != "request")
        return "no request";
    if (std::string_view(request.attribute("version").value()) != "1.0"
        || std::string_view(request.attribute("systemType").value()) != "MARLO-6000"
        || std::string_view(request.attribute("clientType").value()) != "WEB")
        return "request attributes";
    // pugixml's default parsing drops comments and whitespace-only text, so neither counts as the
    // first child.
    if (std::string_view(request.first_child().name()) != "token")
        return "token first";
    return "";
}

// Collects the output of pugixml, which may hand over a document in several pieces.
struct Writer : pugi::xml_writer
{
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// The reply as the knobs shape it.
HttpResponse finish(Reply& reply, RecorderFault fault)
{
    HttpResponse out;
    out.status = fault == RecorderFault::ServerError ? 500 : reply.http;
    // Runs after the handler or the refusal, so a fault shapes failed replies as well as
    // successful ones. HugeToken is absent because reqLogin has already applied it.
    switch (fault) {
    case RecorderFault::NoResponse: reply.response.set_name("answer"); break;
    case RecorderFault::NoStatus: reply.response.remove_child(reply.status); break;
    case RecorderFault::NoContent: reply.response.remove_child(reply.content); break;
    case RecorderFault::UpperSuccess: reply.status.text().set("SUCCESS"); break;
    case RecorderFault::StatusOk: reply.status.text().set("ok"); break;
    // The session still holds the token, so later requests are checked against a value the client
    // was not given.
    case RecorderFault::NoToken: reply.content.remove_child("token"); break;
    case RecorderFault::HugeReply:
        reply.response.append_child("padding").text().set(std::string(kRecorderHugeReplyBytes, 'p').c_str());
        break;
    default: break;
    }
    Writer w;
    reply.doc.save(w, "", pugi::format_raw | pugi::format_no_declaration);
    out.body = fault == RecorderFault::NotXml ? "this is not XML <response>" : kDeclaration + w.text;
    return out;
}

} // namespace

bool isRecorderRequest(const DeviceState& d, const std::string& path)
{
    return d.type == kRecorderType && findRoute(path) != nullptr;
}

std::string recorderLoginDigest(const std::string& password, const std::string& nonce,
                                const std::string& version)
{
    // The second digest runs over the hex text of this one, not its raw bytes, so its letter case
    // affects the result.
    const std::string h = md5HexUpper(password);
    if (version.compare("1.4.5") < 0)
        return digestHex(EVP_sha1(), h + nonce, zyn::platform::HexCase::Upper);
    return digestHex(EVP_sha512(), h + "#" + nonce, zyn::platform::HexCase::Lower);
}

HttpOutcome handleRecorderHttp(DeviceState& d, const Knobs& k, const HttpRequest& req)
{
    HttpOutcome out;
    // Null for an unknown path and dereferenced below, so the path must be one that
    // isRecorderRequest accepts.
    const Route* route = findRoute(req.path);
    if (k.notFound.count(req.path) || req.method != "POST") {
        // A wrong method takes precedence over a path listed in notFound; both return before the
        // session is looked at.
        out.response.status = req.method != "POST" ? 405 : 404;
        return out;
    }
    Reply reply;
    pugi::xml_document body;
    const bool parsed = static_cast<bool>(body.load_string(req.body.c_str()));
    // A handle into `body`, which therefore has to live until the handler has returned.
    const pugi::xml_node request = body.document_element();
    const Call call{d, k, request, reply};
    // An empty reason means go on. Envelope faults are settled before the session, so a malformed
    // request gets 400 and cannot expire a login.
    if (const char* why = parsed ? envelopeRefusal(request) : "not XML"; *why) {
        reply.http = 400;
        reply.fail(why);
    } else if (const char* refusal = sessionRefusal(call, req, route->needs); *refusal) {
        reply.fail(refusal);
    } else {
        route->handler(call);
    }
    out.response = finish(reply, faultOf(k, req.path));
    out.networkChanged = reply.networkChanged;
    out.noReply = reply.noReply;
    return out;
}

} // namespace devsim
