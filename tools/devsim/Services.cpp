/*
 * Answers the HTTP interface of a simulated device and applies the set commands that arrive with
 * its search protocol. handleHttp passes a request through the recorder check, the scripted
 * overrides, the web page, the route table and the credential check, then calls one handler that
 * reads or changes the DeviceState. Handlers that check several values work on a copy of that
 * state and store it only once everything has passed, so a refused body leaves the device as it
 * was. Search commands take another path: issueChallenge puts a challenge in the state,
 * searchResultXml announces it, and commandRefusal uses it up when applySetConfig or
 * applySetTelnet receives an authentic command. The password is held either as plain text or as
 * its MD5 digest, and the helpers that set one clear the other.
 */
#include "devsim/Services.h"

#include "devsim/Recorder.h"
#include "devsim/Sections.h"
#include "platform/PindleSearch.h"
#include "platform/TextCore.h"

#include <arpa/inet.h>
#include <strings.h>

#include <openssl/rand.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

namespace devsim {

namespace {

// Collects pugixml's output in a string. The library may hand over a document in several pieces,
// so write must append and never replace.
struct Writer : pugi::xml_writer
{
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// Leaves out pugixml's own declaration and puts a fixed one with the encoding and a CR LF in
// front. Without the no-declaration flag the reply could carry two declarations, which is not
// well-formed XML.
std::string save(const pugi::xml_document& doc)
{
    Writer w;
    doc.save(w, "", pugi::format_raw | pugi::format_no_declaration);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + w.text;
}

// Adds a child element holding plain text. pugixml escapes special characters when the document is
// saved, so callers pass raw values.
void text(pugi::xml_node parent, const char* name, const std::string& value)
{
    parent.append_child(name).text().set(value.c_str());
}

// Adds a child whose value sits in a CDATA section and whose type attribute names the value's
// type, "string" unless the caller says otherwise.
void cdata(pugi::xml_node parent, const char* name, const std::string& value, const char* type = "string")
{
    pugi::xml_node n = parent.append_child(name);
    n.append_attribute("type") = type;
    n.append_child(pugi::node_cdata).set_value(value.c_str());
}

// Creates the config root that the replies share. The returned node is only a handle into `doc`,
// so the document must outlive it.
pugi::xml_node envelope(pugi::xml_document& doc)
{
    pugi::xml_node config = doc.append_child("config");
    config.append_attribute("version") = "1.0";
    config.append_attribute("xmlns") = kConfigNamespace;
    return config;
}

HttpResponse xmlResponse(int status, const pugi::xml_document& doc)
{
    HttpResponse r;
    r.status = status;
    r.body = save(doc);
    return r;
}

// Uses one number twice: as the HTTP status and as the errorCode in the body. Only 200 reads
// "success"; a 400 or 401 gives "failed" with the description as the reason.
HttpResponse statusResponse(int status, const char* description)
{
    pugi::xml_document doc;
    pugi::xml_node config = envelope(doc);
    config.append_attribute("status") = status == 200 ? "success" : "failed";
    config.append_attribute("errorCode") = status;
    config.append_attribute("errorDescription") = description;
    return xmlResponse(status, doc);
}

// Formats a time in the process's local time zone, which is also the zone setSection assumes when
// it reads a posted time back.
std::string localTimeText(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    // Large enough for any field values: six ints of at most 11 characters, five separators and
    // the terminator make 72.
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Drops the dashes and keeps everything else, so "2023-05-17" becomes "20230517". The search reply
// uses this form, while deviceInfo sends the date as stored.
std::string buildDateDigits(const std::string& date)
{
    std::string out;
    for (char c : date)
        if (c != '-')
            out += c;
    return out;
}

// Why a signed set command is refused ("" when it is authentic): its challenge must be the
// device's current one, within its lifetime, and its signature must match the command as it
// arrived, keyed by the device's password. An authentic command takes the challenge.
std::string commandRefusal(DeviceState& d, const Knobs& k, const std::string& command, pugi::xml_node element,
                           int64_t nowMs)
{
    // The attributes are collected in document order under their names, because the digest below
    // is computed over this list together with the command, the MAC and the element name.
    zyn::platform::SearchAttributes attributes;
    for (pugi::xml_attribute a : element.attributes()) {
        for (const auto& seen : attributes)
            if (seen.first == a.name())
                return "badRequest"; // a name given twice could be read two ways
        attributes.emplace_back(a.name(), a.value());
    }
    const std::string challenge = element.attribute("challenge").value();
    // An empty challenge is refused before the comparison. Otherwise, after a challenge has been
    // used and cleared, a command without the attribute would compare equal to the empty stored
    // value.
    if (challenge.empty() || !constantTimeEquals(challenge, d.searchChallenge)
        || nowMs - d.challengeIssuedMs > kChallengeLifetimeMs)
        return "challengeError";
    const std::string digest = element.attribute("passwordDigest").value();
    // The signature is keyed by the plain password, so a device that holds only the digest cannot
    // check one and refuses. The nonce must have at least 16 characters.
    if (k.wrongPassword || d.password.empty() || std::strlen(element.attribute("nonce").value()) < 16)
        return "passwordError";
    const std::string expected =
        zyn::platform::searchCommandDigest(d.password, command, d.mac, element.name(), attributes);
    // An empty expected digest means none could be made. It is refused explicitly, since a command
    // with no passwordDigest would otherwise match it.
    if (expected.empty() || !constantTimeEquals(digest, expected))
        return "passwordError";
    d.searchChallenge.clear(); // used once: the reply carries a new one
    return "";
}

// This route needs no credentials, so a client can learn the data port and whether activation is
// still due before it has a password. deviceActivated is written the natural way round here,
// unlike in the search reply.
HttpResponse loadInfo(const DeviceState& d)
{
    pugi::xml_document doc;
    pugi::xml_node info = envelope(doc).append_child("loadInfo");
    text(info, "netPort", std::to_string(d.dataPort));
    text(info, "deviceActivated", d.activated ? "true" : "false");
    text(info, "supportSecurityQuestion", d.supportSecurityQuestion ? "true" : "false");
    return xmlResponse(200, doc);
}

HttpResponse deviceInfo(const DeviceState& d)
{
    pugi::xml_document doc;
    pugi::xml_node info = envelope(doc).append_child("deviceInfo");
    cdata(info, "deviceName", d.devName);
    cdata(info, "model", d.model);
    cdata(info, "softwareVersion", d.softwareVer);
    cdata(info, "softwareBuildDate", d.softBuildDate);
    cdata(info, "hardwareVersion", d.hardwareVer);
    cdata(info, "mac", d.mac);
    cdata(info, "kernelVersion", d.kernelVer);
    text(info, "passwordLevel", std::to_string(d.passwordLevel));
    text(info, "updateType", std::to_string(d.updateType));
    // The same versionFlag range that newProtocol tests: 1 to 254 adds the UIStyle element, while
    // 0 and 255 leave it out entirely.
    if (d.versionFlag >= 1 && d.versionFlag <= 254)
        text(info, "UIStyle", "1");
    return xmlResponse(200, doc);
}

// Reports the address settings as stored in d.ip, whereas the search reply goes through
// reportedAddress and may give another address. The types block declares the two values that
// ipSettingMode can take, and setNetBasicConfig accepts exactly those.
HttpResponse netBasicConfig(const DeviceState& d)
{
    pugi::xml_document doc;
    pugi::xml_node config = envelope(doc);
    pugi::xml_node modes = config.append_child("types").append_child("ipSettingMode");
    text(modes, "enum", "dhcp");
    text(modes, "enum", "staticIp");
    pugi::xml_node tcp = config.append_child("tcpIp");
    pugi::xml_node mode = tcp.append_child("ipSettingMode");
    mode.append_attribute("type") = "ipSettingMode";
    mode.text().set(d.dhcp ? "dhcp" : "staticIp");
    pugi::xml_node dnsSwitch = tcp.append_child("dnsFromDhcpSwitch");
    dnsSwitch.append_attribute("type") = "boolean";
    dnsSwitch.text().set(d.dnsFromDhcp ? "true" : "false");
    cdata(tcp, "staticIp", d.ip);
    cdata(tcp, "staticIpMask", d.mask);
    cdata(tcp, "staticIpRoute", d.gateway);
    cdata(tcp, "dnsServer1", d.dns1);
    cdata(tcp, "dnsServer2", d.dns2);
    return xmlResponse(200, doc);
}

// Accepts only the exact lower-case words. On anything else, the empty text of a missing element
// included, it returns false and leaves `out` untouched.
bool parseBool(const std::string& s, bool* out)
{
    if (s == "true") {
        *out = true;
        return true;
    }
    if (s == "false") {
        *out = false;
        return true;
    }
    return false;
}

// Applies a partial update: an element that is absent keeps its current value. `changed` is set
// only when the body is accepted, and tells whether the device's address differs from before; a
// new mask, gateway or DNS server alone does not count.
HttpResponse setNetBasicConfig(DeviceState& d, const std::string& body, bool* changed)
{
    pugi::xml_document doc;
    if (!doc.load_string(body.c_str()))
        return statusResponse(400, "not XML");
    if (const std::string why = checkEnvelope(doc.document_element()); !why.empty())
        return statusResponse(400, why.c_str());
    pugi::xml_node tcp = doc.child("config").child("tcpIp");
    if (!tcp)
        return statusResponse(400, "no tcpIp");
    // All edits go to this copy. If dnsServer2 turns out malformed after staticIp has been taken,
    // returning early discards both.
    DeviceState next = d;
    if (pugi::xml_node n = tcp.child("ipSettingMode")) {
        const std::string v = n.text().get();
        if (v != "dhcp" && v != "staticIp")
            return statusResponse(400, "ipSettingMode");
        next.dhcp = v == "dhcp";
    }
    if (pugi::xml_node n = tcp.child("dnsFromDhcpSwitch"))
        if (!parseBool(n.text().get(), &next.dnsFromDhcp))
            return statusResponse(400, "dnsFromDhcpSwitch");
    // Ties each element to the field it fills in the copy. An optional one may be sent empty to
    // clear the stored value; an empty staticIp or staticIpMask falls through to the address check
    // and is refused.
    struct Field
    {
        const char* name;
        std::string* target;
        bool optional;
    } fields[] = {{"staticIp", &next.ip, false},
                  {"staticIpMask", &next.mask, false},
                  {"staticIpRoute", &next.gateway, true},
                  {"dnsServer1", &next.dns1, true},
                  {"dnsServer2", &next.dns2, true}};
    for (const Field& f : fields) {
        pugi::xml_node n = tcp.child(f.name);
        if (!n)
            continue;
        const std::string v = n.text().get();
        if (v.empty() && f.optional) {
            *f.target = "";
            continue;
        }
        if (!isIpv4(v))
            return statusResponse(400, f.name);
        *f.target = v;
    }
    *changed = next.ip != d.ip;
    d = next;
    return statusResponse(200, "ok");
}

} // namespace

// inet_pton accepts just the four-part dotted decimal form, so "10.1" or a host name is refused,
// as is empty text.
bool isIpv4(const std::string& text)
{
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool isLoopbackAddress(const std::string& text)
{
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

std::string reportedAddress(const DeviceState& d)
{
    return isLoopbackAddress(d.ip) ? d.ip : d.loopback;
}

// Makes a challenge when there is none or the current one has reached kChallengeRenewMs, and
// otherwise keeps it so that a command already being prepared against it stays valid.
// commandRefusal clears a used challenge, which makes the next call here create a fresh one
// regardless of age.
void issueChallenge(DeviceState& d, int64_t nowMs)
{
    if (!d.searchChallenge.empty() && nowMs - d.challengeIssuedMs < kChallengeRenewMs)
        return;
    unsigned char raw[16];
    // The challenge must be unpredictable, hence the cryptographic generator. On failure the state
    // is left alone rather than filled with weak or uninitialised bytes.
    if (RAND_bytes(raw, sizeof raw) != 1)
        return; // no challenge: set commands are refused until one can be made
    d.searchChallenge = zyn::platform::hexEncode(raw, sizeof raw);
    d.challengeIssuedMs = nowMs;
}

// Builds the reply to a search or to a set command. With an empty `command` it is a plain
// announcement; otherwise the command's name and result are added. The challenge is included only
// when one exists, so issueChallenge has to run first if the client is to send a signed command
// afterwards.
std::string searchResultXml(const DeviceState& d, const std::string& command, const std::string& result)
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("multicastSearchResult");
    root.append_attribute("mac") = d.mac.c_str();
    if (!d.searchChallenge.empty())
        root.append_attribute("challenge") = d.searchChallenge.c_str();
    if (!command.empty()) {
        root.append_attribute("command") = command.c_str();
        root.append_attribute("result") = result.c_str();
    }
    pugi::xml_node tcp = root.append_child("tcpIp");
    pugi::xml_node addrs = tcp.append_child("ipAddr");
    pugi::xml_node first = addrs.append_child("item");
    text(first, "ip", reportedAddress(d));
    text(first, "mask", d.mask);
    text(first, "route", d.gateway);
    text(first, "dhcpSwitch", d.dhcp ? "true" : "false");
    pugi::xml_node second = addrs.append_child("item");
    text(second, "ip", d.ip2);
    text(second, "mask", d.mask2);
    text(tcp, "dns1", d.dns1);
    text(tcp, "dns2", d.dns2);
    text(tcp, "encryptType", d.encryptType);
    pugi::xml_node port = root.append_child("port");
    text(port, "dataPort", std::to_string(d.dataPort));
    text(port, "httpPort", std::to_string(d.httpPort));
    pugi::xml_node p = root.append_child("productInfo");
    text(p, "productSeries", d.type);
    text(p, "softwareVer", d.softwareVer);
    text(p, "devName", d.devName);
    text(p, "softBuildDate", buildDateDigits(d.softBuildDate));
    text(p, "kernelVer", d.kernelVer);
    text(p, "hardwareVer", d.hardwareVer);
    text(p, "deviceActivated", d.activated ? "0" : "1"); // inverted: 1 means not activated
    text(p, "passwordLevel", std::to_string(d.passwordLevel));
    text(p, "productModel", d.model);
    text(p, "Manufacturery", d.manufacturer);
    text(p, "build", std::to_string(d.build));
    text(p, "versionFlag", std::to_string(d.versionFlag));
    text(p, "bootTime", localTimeText(d.bootTime));
    // The wall clock can be set back behind bootTime, which would make the difference negative;
    // the reply then says 0.
    const long long running = static_cast<long long>(std::time(nullptr) - d.bootTime);
    text(p, "runningTime", std::to_string(running < 0 ? 0 : running));
    return save(doc);
}

namespace {

// The digest to compare a posted password with, whichever form the device holds. The plain text
// wins when it is known; otherwise passwordMd5 is used as stored.
std::string storedMd5(const DeviceState& d)
{
    return !d.password.empty() ? md5HexUpper(d.password) : d.passwordMd5;
}

// Compares as text, character by character, not number by number: "5.0.3" is below "5.1", while
// "5.1" itself and "5.1.2" are not. The result picks the password encoding in readPassword,
// activate and modifyUser.
bool versionBelow51(const std::string& version)
{
    return strcasecmp(version.c_str(), "5.1") < 0;
}

// True for a versionFlag of 1 to 254 or a software version that sorts at or after "5.2" as text.
// It decides whether an exported configuration is Base64, whether activation stores security
// answers and whether the time settings gain an extra element.
bool newProtocol(const DeviceState& d)
{
    return (d.versionFlag >= 1 && d.versionFlag <= 254) || d.softwareVer.compare("5.2") >= 0;
}

// Keeps the rule that a device with a plain password holds no separate digest. The password is
// also remembered, so that a later change which gives only this digest can be turned back into
// plain text.
void setPlainPassword(DeviceState& d, const std::string& password)
{
    rememberPassword(d, password);
    d.password = password;
    d.passwordMd5.clear();
}

// A password given as its digest: the plain text when the device has known it, else the digest.
void setDigestPassword(DeviceState& d, const std::string& md5)
{
    // Done first, so that the password about to be replaced can be found as well: setting the
    // digest of the current password again then ends with the plain text still known.
    rememberPassword(d, d.password);
    if (const auto known = d.knownPasswords.find(md5); known != d.knownPasswords.end()) {
        setPlainPassword(d, known->second);
        return;
    }
    // From here on signed search commands are refused and only a Basic login can prove the
    // password, until learnPassword recovers the plain text.
    d.password.clear();
    d.passwordMd5 = md5;
}

// Lower-case digits are refused on purpose: digests are compared as text with md5HexUpper's output
// and looked up in knownPasswords, whose keys are upper-case too.
bool isUpperMd5(const std::string& s)
{
    if (s.size() != 32)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// Loads a posted XML body; the reason in `why` when it is not XML.
bool loadBody(pugi::xml_document& doc, const std::string& body, std::string* why)
{
    if (!doc.load_string(body.c_str())) {
        *why = "not XML";
        return false;
    }
    return true;
}

HttpResponse refuse(const std::string& why)
{
    return statusResponse(400, why.c_str());
}

HttpResponse textResponse(int status, const std::string& body, const char* type = "text/plain; charset=UTF-8")
{
    HttpResponse r;
    r.status = status;
    r.contentType = type;
    r.body = body;
    return r;
}

// Answers a Get with the stored section. For "time", the stored currentTime is replaced in the
// reply by the device's clock at this moment, the system time plus clockOffset, so that each Get
// shows the time moving; the stored document is not touched.
HttpResponse sectionResponse(const DeviceState& d, const std::string& name)
{
    std::string text = sectionText(d, name);
    if (name == "time") {
        pugi::xml_document doc;
        doc.load_string(text.c_str());
        // A missing element along this path yields a null node, on which pugixml's operations do
        // nothing, so the chain needs no checks in between.
        pugi::xml_node t = doc.child("config").child("time").child("synchronizeInfo").child("currentTime");
        // Old content is removed first, since appending alone would leave the stored time in front
        // of the new one.
        while (t.first_child())
            t.remove_child(t.first_child());
        t.append_child(pugi::node_cdata).set_value(localTimeText(std::time(nullptr) + d.clockOffset).c_str());
        Writer w;
        doc.save(w, "", pugi::format_raw | pugi::format_no_declaration);
        text = w.text;
    }
    return textResponse(200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + text,
                        "application/xml; charset=UTF-8");
}

// New-protocol devices also take currentTimeInAutoLocalTimeZone in their time settings: the
// element joins the stored document (unset, "false") before the first Set merges into it.
void addAutoLocalZone(DeviceState& d)
{
    pugi::xml_document doc;
    if (!doc.load_string(sectionText(d, "time").c_str()))
        return;
    pugi::xml_node info = doc.child("config").child("time").child("synchronizeInfo");
    if (!info || info.child("currentTimeInAutoLocalTimeZone"))
        return;
    pugi::xml_node leaf = info.append_child("currentTimeInAutoLocalTimeZone");
    leaf.append_attribute("type").set_value("boolean");
    leaf.text().set("false");
    Writer w;
    doc.save(w, "", pugi::format_raw | pugi::format_no_declaration);
    d.sections["time"] = w.text;
}

// A Set of a settings document.
HttpResponse setSection(DeviceState& d, const std::string& name, const std::string& body)
{
    pugi::xml_document doc;
    std::string why;
    if (!loadBody(doc, body, &why))
        return refuse(why);
    if (!(why = checkEnvelope(doc.document_element())).empty())
        return refuse(why);
    // Both the merge and the clock change below work on this copy, so a body whose settings merge
    // well but whose currentTime cannot be read changes nothing.
    DeviceState next = d;
    // Must come before the merge, which refuses elements the stored document does not have.
    // Because it acts on the copy, the element is kept only if the whole Set succeeds.
    if (name == "time" && newProtocol(next))
        addAutoLocalZone(next);
    if (!(why = mergeSection(next, name, doc.child("config"))).empty())
        return refuse(why);
    if (name == "time") {
        pugi::xml_node info = doc.child("config").child("time").child("synchronizeInfo");
        const std::string type = info.child("type").text().get();
        // Only these two types set the clock from the posted time. With another type, or without
        // synchronizeInfo, clockOffset stays as it was.
        if (info && (type == "PC" || type == "manually")) {
            std::tm tm{};
            const std::string when = info.child("currentTime").text().get();
            const char* end = strptime(when.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
            // strptime returns null on a mismatch and otherwise points just past what it read, so
            // "2024-01-02 03:04:05Z" is refused for the trailing letter.
            if (!end || *end)
                return refuse("currentTime");
            // Leaves it to mktime to work out whether daylight saving applies on that date; the
            // zero from the initialiser would assert standard time and shift summer times.
            tm.tm_isdst = -1;
            // The clock is kept as a distance from the system time, so it keeps running. Posting a
            // time 60 seconds ahead stores 60, and sectionResponse adds it again on each read.
            next.clockOffset = static_cast<long long>(std::mktime(&tm) - std::time(nullptr));
        }
    }
    d = next;
    return statusResponse(200, "ok");
}

// Milliseconds on a clock that never goes back, so a change of the system time cannot shorten or
// stretch a scripted format. The values mean something only relative to each other.
int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Ends a scripted format whose time is up.
void finishFormat(DeviceState& d, Knobs& k)
{
    // Zero stands for no format under way. There is no timer: the format is completed by the first
    // status request that arrives at or after its end.
    if (k.sdFormatDoneAtMs == 0 || steadyMs() < k.sdFormatDoneAtMs)
        return;
    k.sdFormatDoneAtMs = 0;
    d.sdStatus = "formated";
}

// Reports the card after settling a format whose time is up. Uses two scripted knobs:
// sdUninitReads makes that many replies say "uninit" without altering the stored status, and
// sdFormatProgress decides whether a running format shows a status.
HttpResponse sdCardStatus(DeviceState& d, Knobs& k)
{
    finishFormat(d, k);
    std::string status = d.sdStatus;
    if (k.sdUninitReads > 0) {
        --k.sdUninitReads;
        status = "uninit";
    }
    pugi::xml_document doc;
    pugi::xml_node sd = envelope(doc).append_child("sdCardInfo");
    const bool present = status != "no card";
    // With no card both sizes are zero; otherwise half of the total is reported as free, whatever
    // the status.
    text(sd, "totalSize", std::to_string(present ? d.sdTotalSize : 0));
    text(sd, "freeSize", std::to_string(present ? d.sdTotalSize / 2 : 0));
    // The status element is left out only while a format is running and no progress text is
    // scripted. Once finishFormat has reset the time to 0 it is back, reading "formated".
    if (k.sdFormatDoneAtMs == 0 || k.sdFormatProgress)
        text(sd, "status", status);
    return xmlResponse(200, doc);
}

// Starts a format, or completes it at once when sdFormatMs is not positive. For a format of 3000
// ms, the end is set to the current steady time plus 3000 and sdCardStatus does the rest.
HttpResponse formatSdCard(DeviceState& d, Knobs& k, const std::string& body)
{
    pugi::xml_document doc;
    std::string why;
    // The second half runs only when the body parsed, and `why` then holds the reason of whichever
    // check failed. The same pattern opens the other handlers that take an enveloped body.
    if (!loadBody(doc, body, &why) || !(why = checkEnvelope(doc.document_element())).empty())
        return refuse(why);
    pugi::xml_node pic = doc.child("config").child("sdCardInfo").child("picPercent");
    const std::string percent = pic.text().get();
    char* end = nullptr;
    const long v = std::strtol(percent.c_str(), &end, 10);
    // Takes a whole number from 0 to 100. The empty text is tested separately because strtol reads
    // it as 0 without complaint, and *end catches trailing characters as in "50%".
    if (!pic || percent.empty() || *end || v < 0 || v > 100)
        return refuse("picPercent");
    // Only a card that is ready can be formatted. A format under way has replaced the status by
    // its progress text or by nothing, so a second request is normally refused here.
    if (d.sdStatus != "normal" && d.sdStatus != "formated")
        return refuse("no card to format");
    if (k.sdFormatMs > 0) {
        d.sdStatus = k.sdFormatProgress.value_or("");
        k.sdFormatDoneAtMs = steadyMs() + k.sdFormatMs;
    } else {
        d.sdStatus = "formated";
    }
    return statusResponse(200, "ok");
}

HttpResponse popUpSdCard(DeviceState& d, const std::string& body)
{
    pugi::xml_document doc;
    std::string why;
    if (!loadBody(doc, body, &why) || !(why = checkEnvelope(doc.document_element())).empty())
        return refuse(why);
    if (doc.child("config").first_child())
        return refuse("config must be empty");
    // Any other state, such as no card or one already removed, is left alone and the request still
    // succeeds, so it may be repeated.
    if (d.sdStatus == "normal" || d.sdStatus == "formated")
        d.sdStatus = "popup";
    return statusResponse(200, "ok");
}

HttpResponse simpleDoc(const char* group, std::initializer_list<std::pair<const char*, std::string>> values)
{
    pugi::xml_document doc;
    pugi::xml_node g = envelope(doc).append_child(group);
    for (const auto& [name, value] : values)
        text(g, name, value);
    return xmlResponse(200, doc);
}

HttpResponse dualSystem()
{
    pugi::xml_document doc;
    pugi::xml_node g = envelope(doc).append_child("dualSystemCtlInfo");
    text(g, "currentRunIndex", "0");
    text(g, "priorityBootIndex", "1");
    text(g.append_child("system0"), "status", "DUAL_NORMAL");
    text(g.append_child("system1"), "status", "DUAL_RUN_OBSERVE");
    return xmlResponse(200, doc);
}

// The exported configuration: the last imported file if there is one, so that an export returns
// what was imported, else a small text made from the device's own data.
std::string configBytes(const DeviceState& d)
{
    if (!d.configFile.empty())
        return d.configFile;
    return "devsim configuration\nmac=" + d.mac + "\nname=" + d.devName + "\nsoftware=" + d.softwareVer
           + "\n";
}

// The same bytes in two encodings: Base64 for new-protocol devices and raw for the others.
HttpResponse exportSetting(const DeviceState& d)
{
    const std::string bytes = configBytes(d);
    return textResponse(200, newProtocol(d) ? base64Encode(bytes) : bytes);
}

const char* const kImportDone = "The import completed";

// Accepts a configuration in two forms, told apart by the Content-Type: a multipart upload with
// the file in the Filedata part, answered with a small HTML page, or an XML body with Base64 data
// and the password's digest, answered with a status document. Both end in d.configFile, which
// configBytes gives back on export.
HttpResponse importSetting(DeviceState& d, const HttpRequest& req)
{
    const std::string contentType = req.header("Content-Type");
    if (contentType.rfind("multipart/form-data", 0) == 0) {
        std::vector<FormPart> parts;
        if (!parseMultipart(contentType, req.body, &parts))
            return refuse("bad multipart body");
        // Parts with other names are passed over, and the first one named Filedata settles the
        // outcome, whether it is stored or refused.
        for (const FormPart& p : parts) {
            if (p.name != "Filedata")
                continue;
            if (p.fileName.empty() || p.contentType != "application/octet-stream")
                return refuse("Filedata needs a file name and the octet-stream type");
            if (p.content.empty())
                return refuse("empty configuration file");
            d.configFile = p.content;
            d.uploadedFileName = p.fileName;
            return textResponse(200, std::string("<html><body>") + kImportDone + "</body></html>",
                                "text/html");
        }
        return refuse("no Filedata part");
    }
    pugi::xml_document doc;
    std::string why;
    if (!loadBody(doc, req.body, &why))
        return refuse(why);
    pugi::xml_node config = doc.child("config");
    if (!(why = checkEnvelope(config)).empty())
        return refuse(why);
    // The body has two top-level elements, config and then password. pugixml accepts such a
    // document although strict XML allows one root, so the password is looked up as a sibling and
    // not inside config.
    pugi::xml_node password = config.next_sibling("password");
    if (!password || std::strcmp(password.attribute("encryptType").value(), "md5") != 0)
        return refuse("the password must follow config, encryptType md5");
    const std::string data = config.child("file-data").text().get();
    const std::string size = config.child("file-size").text().get();
    std::string bytes;
    // file-size counts the characters of the Base64 text, not the decoded bytes: "QUJD" needs the
    // size 4 although it decodes to three. It is compared as text, so "04" would not do.
    if (size != std::to_string(data.size()) || !base64DecodeStrict(data, &bytes) || bytes.empty())
        return refuse("file-size or file-data");
    // Checked after the form of the body, so a malformed import gets 400 and only a well-formed
    // one with the wrong password gets 401.
    if (!constantTimeEquals(password.text().get(), storedMd5(d)))
        return statusResponse(401, "password");
    d.configFile = bytes;
    return statusResponse(200, kImportDone);
}

// Reads a password element in the encoding the device expects: Base64 below software version
// "5.1" (no encryptType), else MD5 ("md5"). Gives the plain text (Base64) or the digest (MD5).
bool readPassword(const DeviceState& d, pugi::xml_node n, std::string* plain, std::string* md5,
                  std::string* why)
{
    const std::string value = n.text().get();
    const std::string type = n.attribute("encryptType").value();
    // In this branch both results are filled, the digest being computed from the plain text, so
    // callers can compare digests without caring which encoding came in.
    if (versionBelow51(d.softwareVer)) {
        if (!type.empty() || !base64DecodeStrict(value, plain) || plain->empty()) {
            *why = std::string(n.name()) + ": Base64 expected";
            return false;
        }
        *md5 = md5HexUpper(*plain);
        return true;
    }
    if (type != "md5" || !isUpperMd5(value)) {
        *why = std::string(n.name()) + ": upper-case MD5 expected";
        return false;
    }
    // An empty plain text tells the caller that only the digest is known, which is what makes
    // activate and modifyUser choose setDigestPassword.
    plain->clear();
    *md5 = value;
    return true;
}

// Sets the first password of a device that is not yet activated; a second attempt is refused. The
// password, the ONVIF password and the security answers are gathered in a copy, and the device
// becomes activated only when all of them are acceptable.
HttpResponse activate(DeviceState& d, const std::string& body)
{
    pugi::xml_document doc;
    std::string why;
    if (!loadBody(doc, body, &why) || !(why = checkEnvelope(doc.document_element())).empty())
        return refuse(why);
    if (d.activated)
        return refuse("already activated");
    pugi::xml_node up = doc.child("config").child("userPassword");
    std::string plain, md5;
    if (!readPassword(d, up.child("password"), &plain, &md5, &why))
        return refuse(why);
    DeviceState next = d;
    if (pugi::xml_node onvif = up.child("onvifPassword")) {
        std::string onvifPlain;
        if (versionBelow51(d.softwareVer)) {
            if (!base64DecodeStrict(onvif.text().get(), &onvifPlain) || onvifPlain != plain)
                return refuse("onvifPassword");
        } else {
            if (std::strcmp(onvif.attribute("encryptType").value(), "aes") != 0)
                return refuse("onvifPassword: aes expected");
            bool found = false;
            // The key is a user name, but the body does not say which, so each candidate is tried.
            // A key counts as right only when the decrypted text has the digest given in the
            // password element, since decrypting with a wrong key may still yield some text.
            for (const std::string& key : {d.onvifUser, d.user, std::string("admin")}) {
                if (aesDecryptHex(key, onvif.text().get(), &onvifPlain) && md5HexUpper(onvifPlain) == md5) {
                    found = true;
                    break;
                }
            }
            if (!found)
                return refuse("onvifPassword does not decrypt to the password");
            // Decrypting the ONVIF password has revealed the plain text behind the digest, so the
            // device can store the plain form and check signed commands from the start.
            plain = onvifPlain;
        }
        next.onvifPassword = onvifPlain;
        rememberPassword(next, onvifPlain);
    }
    if (pugi::xml_node questions = doc.child("config").child("securityQuestion");
        questions && newProtocol(d)) {
        // The answers go into the copy, so more items than the device holds refuses the whole
        // activation and not just the answers. Devices without the new protocol ignore the
        // element.
        if (!(why = storeSecurityAnswers(next, questions)).empty())
            return refuse(why);
    }
    if (!plain.empty())
        setPlainPassword(next, plain);
    else
        setDigestPassword(next, md5);
    next.activated = true;
    d = next;
    return statusResponse(200, "ok");
}

// Changes the login password from Base64 values, whatever the software version, unlike modifyUser,
// which goes through readPassword. The old one is checked by digest, so this also works while the
// device knows only the digest; afterwards it holds the plain text.
HttpResponse modifyPassword(DeviceState& d, const std::string& body)
{
    pugi::xml_document doc;
    std::string why;
    if (!loadBody(doc, body, &why) || !(why = checkEnvelope(doc.document_element())).empty())
        return refuse(why);
    pugi::xml_node up = doc.child("config").child("userPassword");
    std::string oldPlain, newPlain;
    if (!up || !base64DecodeStrict(up.child("oldPassword").text().get(), &oldPlain)
        || !base64DecodeStrict(up.child("password").text().get(), &newPlain))
        return refuse("Base64 passwords expected");
    if (!constantTimeEquals(md5HexUpper(oldPlain), storedMd5(d)))
        return statusResponse(401, "old password");
    if (newPlain.empty())
        return refuse("empty password");
    setPlainPassword(d, newPlain);
    return statusResponse(200, "ok");
}

// The item of a user-list body, after checking its head.
pugi::xml_node userItem(pugi::xml_document& doc, std::string* why)
{
    pugi::xml_node config = doc.child("config");
    // Counts the entries that carry one of the three known user types. The count has to be exactly
    // three, while entries with other texts are neither counted nor refused.
    int enums = 0;
    for (pugi::xml_node e : config.child("types").child("userType").children("enum"))
        enums += std::strcmp(e.text().get(), "administrator") == 0
                 || std::strcmp(e.text().get(), "advance") == 0 || std::strcmp(e.text().get(), "normal") == 0;
    pugi::xml_node user = config.child("user");
    if (enums != 3 || std::strcmp(user.attribute("type").value(), "list") != 0 || !user.child("itemType")) {
        *why = "user-list head";
        // A null node signals failure, with the reason in `why`. A valid result points into the
        // caller's document and lives only as long as that does.
        return {};
    }
    pugi::xml_node item = user.child("item");
    if (!item)
        *why = "no item";
    return item;
}

// Changes the password of the one login user, given the old one. Every value is checked before the
// copy replaces the state; a wrong old password answers 401, other faults in the body 400.
HttpResponse modifyUser(DeviceState& d, const std::string& body)
{
    pugi::xml_document doc;
    std::string why;
    if (!loadBody(doc, body, &why) || !(why = checkEnvelope(doc.document_element())).empty())
        return refuse(why);
    pugi::xml_node item = userItem(doc, &why);
    if (!item)
        return refuse(why);
    if (item.child("userName").text().get() != d.user)
        return refuse("unknown user");
    std::string oldPlain, oldMd5, newPlain, newMd5;
    if (!readPassword(d, item.child("oldPassword"), &oldPlain, &oldMd5, &why)
        || !readPassword(d, item.child("password"), &newPlain, &newMd5, &why))
        return refuse(why);
    // Compared as digests because both sides always have one: readPassword computes it for Base64
    // bodies, and storedMd5 computes it when the plain text is held.
    if (!constantTimeEquals(oldMd5, storedMd5(d)))
        return statusResponse(401, "old password");
    DeviceState next = d;
    if (pugi::xml_node onvif = item.child("onvifPassword")) {
        std::string onvifPlain;
        const bool ok = versionBelow51(d.softwareVer)
                            ? base64DecodeStrict(onvif.text().get(), &onvifPlain)
                            : std::strcmp(onvif.attribute("encryptType").value(), "aes") == 0
                                  && aesDecryptHex(d.user, onvif.text().get(), &onvifPlain);
        // It carries the login password, never the new one.
        if (!ok || md5HexUpper(onvifPlain) != oldMd5)
            return refuse("onvifPassword must carry the login password");
        next.onvifPassword = onvifPlain;
        rememberPassword(next, onvifPlain);
    }
    // On versions from "5.1" on only the digest arrives, and setDigestPassword still recovers the
    // plain text if the device has had that password before.
    if (!newPlain.empty())
        setPlainPassword(next, newPlain);
    else
        setDigestPassword(next, newMd5);
    d = next;
    return statusResponse(200, "ok");
}

// Replaces the ONVIF user and its password; the login user and login password stay as they are.
// The password is encrypted with the new user name from the same body as the key, so the name has
// to be read first.
HttpResponse modifyIntegrateUser(DeviceState& d, const std::string& body)
{
    pugi::xml_document doc;
    std::string why;
    if (!loadBody(doc, body, &why) || !(why = checkEnvelope(doc.document_element())).empty())
        return refuse(why);
    pugi::xml_node item = userItem(doc, &why);
    if (!item)
        return refuse(why);
    const std::string name = item.child("userName").text().get();
    pugi::xml_node password = item.child("password");
    std::string plain;
    if (name.empty() || std::strcmp(password.attribute("encryptType").value(), "aes") != 0
        || !aesDecryptHex(name, password.text().get(), &plain) || plain.empty())
        return refuse("password: AES keyed by the user name expected");
    d.onvifUser = name;
    d.onvifPassword = plain;
    rememberPassword(d, plain);
    return statusResponse(200, "ok");
}

// Reads its parameters as name=value pairs from the body, for example a body with streamId,
// resolution and encodeType joined by ampersands. Values are taken as they stand, without
// percent-decoding, and a repeated name keeps its last value.
HttpResponse bitRateLists(const std::string& body)
{
    std::map<std::string, std::string> form;
    size_t pos = 0;
    // Using <= lets an empty body, or one ending in an ampersand, run through once more with an
    // empty pair, which has no equals sign and is refused.
    while (pos <= body.size()) {
        const size_t amp = body.find('&', pos);
        const std::string pair = body.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        const size_t eq = pair.find('=');
        if (eq == std::string::npos)
            return refuse("form text expected");
        form[pair.substr(0, eq)] = pair.substr(eq + 1);
        if (amp == std::string::npos)
            break;
        pos = amp + 1;
    }
    char* end = nullptr;
    const std::string id = form["streamId"];
    const long stream = std::strtol(id.c_str(), &end, 10);
    std::vector<int> rates;
    // The number of fields is tested before the next two lookups, because operator[] on a map adds
    // a missing key and would change the size being tested. streamId has already been looked up,
    // but if it was missing its empty text is refused first.
    if (id.empty() || *end || form.size() != 3
        || !bitRatesFor(static_cast<int>(stream), form["resolution"], form["encodeType"], &rates))
        return refuse("streamId, resolution or encodeType");
    pugi::xml_document doc;
    pugi::xml_node lists = envelope(doc).append_child("bitRateLists");
    for (int r : rates)
        text(lists, "item", std::to_string(r));
    return xmlResponse(200, doc);
}

// Every setting back to its default but the network, the users and the activation.
void restoreSettingsKeepingAccess(DeviceState& d)
{
    // Dropping the stored documents is enough, since sectionText falls back to the factory
    // document for a section that has not been set.
    d.sections.clear();
    d.configFile.clear();
    d.clockOffset = 0;
}

HttpResponse loadDefault(DeviceState& d, const std::string& body)
{
    pugi::xml_document doc;
    std::string why;
    if (!loadBody(doc, body, &why))
        return refuse(why);
    pugi::xml_node root = doc.document_element();
    // An empty document passes the parser's null root here with an empty name, so the name test
    // covers that case too. The element may have neither children nor another element after it.
    if (std::strcmp(root.name(), "LoadDefKeepItem") != 0 || root.first_child() || root.next_sibling())
        return refuse("a lone empty LoadDefKeepItem expected");
    restoreSettingsKeepingAccess(d);
    return statusResponse(200, "ok");
}

// The newer generation's form of LoadDefault: the password proves the user, and the device keeps
// its network, its users and its activation like LoadDefault does. Only the search's restore
// command returns a device to the factory.
HttpResponse restoreFactory(DeviceState& d, const std::string& body)
{
    pugi::xml_document doc;
    std::string why;
    if (!loadBody(doc, body, &why))
        return refuse(why);
    pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), "password") != 0 || root.next_sibling()
        || std::strcmp(root.attribute("encryptType").value(), "md5") != 0)
        return refuse("a lone password element with encryptType md5 expected");
    if (!constantTimeEquals(root.text().get(), storedMd5(d)))
        return statusResponse(401, "password");
    restoreSettingsKeepingAccess(d);
    return statusResponse(200, "ok");
}

// Switches IPv6 between DHCP and static settings. With DHCP on, the static elements are not even
// read, and the stored address, prefix and gateway are kept for a later switch back.
HttpResponse setIpv6(DeviceState& d, const std::string& body)
{
    pugi::xml_document doc;
    std::string why;
    if (!loadBody(doc, body, &why) || !(why = checkEnvelope(doc.document_element())).empty())
        return refuse(why);
    pugi::xml_node v6 = doc.child("config").child("IPV6");
    bool dhcp = false;
    if (!parseBool(v6.child("EnableDHCP").text().get(), &dhcp))
        return refuse("EnableDHCP");
    DeviceState next = d;
    next.ipv6Dhcp = dhcp;
    if (!dhcp) {
        in6_addr a{};
        const std::string address = v6.child("StaticIP").text().get();
        const std::string gateway = v6.child("GateWay").text().get();
        const std::string prefix = v6.child("MaskPrefix").text().get();
        char* end = nullptr;
        const long p = std::strtol(prefix.c_str(), &end, 10);
        if (inet_pton(AF_INET6, address.c_str(), &a) != 1)
            return refuse("StaticIP");
        // An IPv6 prefix runs from 1 to 128 here, so 0 is refused, as are empty text and trailing
        // characters.
        if (prefix.empty() || *end || p < 1 || p > 128)
            return refuse("MaskPrefix");
        // The gateway may be empty, which clears the stored one; the address may not. `a` only
        // receives the parse result and is not used further, as the texts themselves are stored.
        if (!gateway.empty() && inet_pton(AF_INET6, gateway.c_str(), &a) != 1)
            return refuse("GateWay");
        next.ipv6Address = address;
        next.ipv6Prefix = static_cast<int>(p);
        next.ipv6Gateway = gateway;
    }
    d = next;
    return statusResponse(200, "ok");
}

HttpResponse doLogin(const DeviceState& d, const std::string& body)
{
    pugi::xml_document doc;
    std::string why;
    if (!loadBody(doc, body, &why))
        return refuse(why);
    pugi::xml_node mac = doc.child("macInfo");
    pugi::xml_node check = doc.child("checkInfo");
    // The body is two neighbouring top-level elements in a fixed order. The sibling comparison
    // refuses them when swapped or when something stands between them.
    if (!mac || !check || mac.next_sibling() != check)
        return refuse("macInfo then checkInfo expected");
    // The MAC address is compared without regard to letter case, whereas the user name below must
    // match exactly.
    if (strcasecmp(mac.child("address").text().get(), d.mac.c_str()) != 0)
        return refuse("address");
    if (check.child("username").text().get() != d.user || !*check.child("pcTime").text().get())
        return refuse("username or pcTime");
    return statusResponse(200, "ok");
}

HttpResponse importFacConf(DeviceState& d, const std::string& body)
{
    pugi::xml_document doc;
    std::string why;
    if (!loadBody(doc, body, &why) || !(why = checkEnvelope(doc.document_element())).empty())
        return refuse(why);
    // Keeps the whole body as it arrived, envelope included; the contents are checked no further
    // than that.
    d.facConf = body;
    return statusResponse(200, "ok");
}

// A device that knows only the digest of its password takes the plain text from a Basic login
// that matches it.
bool authorized(DeviceState& d, const Knobs& k, const HttpRequest& req, const Authenticator& auth)
{
    if (k.wrongPassword)
        return false;
    if (!d.password.empty())
        return auth.check(req, d.user, d.password, k.basicOnly);
    std::string plain;
    return auth.checkBasicDigestOnly(req, d.user, d.passwordMd5, &plain) && learnPassword(d, plain);
}

} // namespace

namespace {

// One request as a route's handler sees it.
struct Call
{
    DeviceState& d;
    const HttpRequest& req;
    int channel; // 0 when the path carries none
    bool* networkChanged;
    Knobs& k;
};

HttpResponse xmlFile(const std::string& body)
{
    return textResponse(200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + body, "application/xml");
}

// Requests without a channel mean the first one, so channel 0 and channel 1 both give "image1".
std::string imageSection(const Call& c)
{
    return "image" + std::to_string(c.channel == 0 ? 1 : c.channel);
}

// The interface's routes: name, method, whether credentials are needed, the channel rule, and
// what answers it.
enum class ChannelRule { None, Optional, Required };
// The handler is a plain function pointer, so the lambdas in the table cannot capture anything and
// get all they need from the Call.
struct Route
{
    const char* name;
    const char* method;
    bool needsAuth;
    ChannelRule channel;
    HttpResponse (*handler)(const Call&);
};

// The single list of what the interface answers. Names must stay unique, because findRoute keeps
// the last match. They are also what the overrides and notFound knobs refer to. GetBitRateLists is
// a POST despite its name because its parameters come in the body.
const Route kRoutes[] = {
    {"GetLoadInfo", "GET", false, ChannelRule::None, [](const Call& c) { return loadInfo(c.d); }},
    {"GetDeviceInfo", "GET", true, ChannelRule::None, [](const Call& c) { return deviceInfo(c.d); }},
    {"GetNetBasicConfig", "GET", true, ChannelRule::None, [](const Call& c) { return netBasicConfig(c.d); }},
    {"SetNetBasicConfig", "POST", true, ChannelRule::None,
     [](const Call& c) { return setNetBasicConfig(c.d, c.req.body, c.networkChanged); }},
    {"GetStreamCaps", "GET", true, ChannelRule::None, [](const Call&) { return xmlFile(streamCapsText()); }},
    {"GetVideoStreamConfig", "GET", true, ChannelRule::None,
     [](const Call& c) { return sectionResponse(c.d, "video"); }},
    {"SetVideoStreamConfig", "POST", true, ChannelRule::None,
     [](const Call& c) { return setSection(c.d, "video", c.req.body); }},
    {"GetSpecialProtocolProduct", "GET", true, ChannelRule::None,
     [](const Call&) { return xmlFile(specialProtocolProductText()); }},
    {"GetBitRateLists", "POST", true, ChannelRule::None,
     [](const Call& c) { return bitRateLists(c.req.body); }},
    {"GetImageConfig", "GET", true, ChannelRule::None,
     [](const Call& c) { return sectionResponse(c.d, imageSection(c)); }},
    {"GetImageConfigEx", "GET", true, ChannelRule::Required,
     [](const Call& c) { return sectionResponse(c.d, imageSection(c)); }},
    {"SetImageConfig", "POST", true, ChannelRule::Optional,
     [](const Call& c) { return setSection(c.d, imageSection(c), c.req.body); }},
    {"GetImageOsdConfig", "GET", true, ChannelRule::None,
     [](const Call& c) { return sectionResponse(c.d, "osd"); }},
    {"SetImageOsdConfig", "POST", true, ChannelRule::None,
     [](const Call& c) { return setSection(c.d, "osd", c.req.body); }},
    {"GetDateAndTime", "GET", true, ChannelRule::None,
     [](const Call& c) { return sectionResponse(c.d, "time"); }},
    {"SetDateAndTime", "POST", true, ChannelRule::None,
     [](const Call& c) { return setSection(c.d, "time", c.req.body); }},
    {"GetSecurityQuestion", "GET", true, ChannelRule::None,
     [](const Call& c) { return sectionResponse(c.d, "security"); }},
    {"SetSecurityQuestion", "POST", true, ChannelRule::None,
     [](const Call& c) { return setSection(c.d, "security", c.req.body); }},
    {"GetHardwareResetStatus", "GET", true, ChannelRule::None,
     [](const Call&) {
         return simpleDoc("HardwareReset", {{"status", "normal"}});
     }},
    {"GetSdCardStatus", "GET", true, ChannelRule::None, [](const Call& c) { return sdCardStatus(c.d, c.k); }},
    {"FormatSdCard", "POST", true, ChannelRule::None,
     [](const Call& c) { return formatSdCard(c.d, c.k, c.req.body); }},
    {"PopUpSdCard", "POST", true, ChannelRule::None,
     [](const Call& c) { return popUpSdCard(c.d, c.req.body); }},
    {"GetDualSystemCtlStatus", "GET", true, ChannelRule::None, [](const Call&) { return dualSystem(); }},
    {"ExportSetting", "GET", true, ChannelRule::None, [](const Call& c) { return exportSetting(c.d); }},
    {"ImportSetting", "POST", true, ChannelRule::None,
     [](const Call& c) { return importSetting(c.d, c.req); }},
    {"ImportFacConf", "POST", true, ChannelRule::None,
     [](const Call& c) { return importFacConf(c.d, c.req.body); }},
    {"ModifyPassword", "POST", true, ChannelRule::None,
     [](const Call& c) { return modifyPassword(c.d, c.req.body); }},
    {"ModifyUser", "POST", true, ChannelRule::None,
     [](const Call& c) { return modifyUser(c.d, c.req.body); }},
    {"ModifyIntegrateUser", "POST", true, ChannelRule::None,
     [](const Call& c) { return modifyIntegrateUser(c.d, c.req.body); }},
    {"LoadDefault", "POST", true, ChannelRule::None,
     [](const Call& c) { return loadDefault(c.d, c.req.body); }},
    {"ActiveDeviceConfig", "POST", false, ChannelRule::None,
     [](const Call& c) { return activate(c.d, c.req.body); }},
    {"SetIPV6Config", "POST", true, ChannelRule::None,
     [](const Call& c) { return setIpv6(c.d, c.req.body); }},
    {"DoLogin", "POST", true, ChannelRule::None, [](const Call& c) { return doLogin(c.d, c.req.body); }},
    {"RestoreFactorySettings", "POST", true, ChannelRule::None,
     [](const Call& c) { return restoreFactory(c.d, c.req.body); }},
};

// The route of a path ("Name" or "Name/channel") and its channel; null when none answers it.
const Route* findRoute(const std::string& path, int channels, int* channel)
{
    const size_t slash = path.find('/');
    const std::string name = path.substr(0, slash);
    const Route* route = nullptr;
    for (const Route& r : kRoutes)
        if (name == r.name)
            route = &r;
    *channel = 0;
    if (!route)
        return nullptr;
    if (slash == std::string::npos)
        return route->channel == ChannelRule::Required ? nullptr : route;
    const std::string digits = path.substr(slash + 1);
    char* end = nullptr;
    const long n = std::strtol(digits.c_str(), &end, 10);
    // Channels count from 1 to the device's number of them. The bound also makes the cast to int
    // below exact.
    if (route->channel == ChannelRule::None || digits.empty() || *end || n < 1 || n > channels)
        return nullptr;
    *channel = static_cast<int>(n);
    return route;
}

// The override of a path (by the whole path, else by its API name); null when none.
const ApiOverride* overrideOf(const Knobs& k, const std::string& path)
{
    // The whole path is tried first, so an override for one channel takes precedence over one for
    // the name alone. The pointer refers to the entry inside the map and is valid while that entry
    // exists.
    auto it = k.overrides.find(path);
    if (it == k.overrides.end())
        it = k.overrides.find(path.substr(0, path.find('/')));
    return it == k.overrides.end() ? nullptr : &it->second;
}

// Text for HTML element content and attribute values.
std::string htmlEscaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// The device's own small web page, what a browser gets for "/": who the device is.
HttpResponse webPage(const DeviceState& d)
{
    const std::string name = htmlEscaped(d.devName);
    std::string body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + name
                       + "</title></head>\n<body><h1>" + name + "</h1>\n<table>\n";
    // The pairs hold references to the strings in `d`, not copies; they are read within this
    // function only.
    const std::pair<const char*, const std::string&> rows[] = {
        {"Model", d.model}, {"Address", d.ip}, {"Firmware version", d.softwareVer}};
    for (const auto& [label, value] : rows)
        body += std::string("<tr><th>") + label + "</th><td>" + htmlEscaped(value) + "</td></tr>\n";
    body += "</table>\n<p>Simulated device.</p></body></html>\n";
    return textResponse(200, body, "text/html; charset=UTF-8");
}

// A device that is not activated answers these without credentials: activation asks them first.
bool openBeforeActivation(const DeviceState& d, const Route& route)
{
    return !d.activated && std::strcmp(route.name, "GetSecurityQuestion") == 0;
}

} // namespace

// The order of the steps decides which answer wins. An override replaces the route, the method
// check and the credentials; an unknown or disabled path is 404 even with a wrong method; a wrong
// method is 405 before any login is asked for. The handler runs only after all of these have
// passed.
HttpOutcome handleHttp(DeviceState& d, Knobs& k, const HttpRequest& req, const Authenticator& auth)
{
    if (isRecorderRequest(d, req.path))
        return handleRecorderHttp(d, k, req);
    HttpOutcome out;
    if (const ApiOverride* o = overrideOf(k, req.path)) {
        out.response = o->body ? textResponse(o->status, *o->body, "application/xml; charset=UTF-8")
                               : statusResponse(o->status, "override");
        // A scripted 401 still carries a login challenge, so that a client can react to it as it
        // would to a real one.
        if (o->status == 401)
            out.response.headers = auth.challenge(k.basicOnly || d.password.empty());
        return out;
    }
    if (req.path.empty() && req.method == "GET") {
        out.response = webPage(d);
        return out;
    }
    int channel = 0;
    const Route* route = findRoute(req.path, d.channels, &channel);
    // A path listed in notFound, by its full text or by its name alone, behaves exactly like one
    // that has no route.
    if (!route || k.notFound.count(req.path) || k.notFound.count(req.path.substr(0, req.path.find('/')))) {
        out.response = statusResponse(404, "not found");
        return out;
    }
    if (req.method != route->method) {
        out.response = statusResponse(405, "method");
        return out;
    }
    if (route->needsAuth && !openBeforeActivation(d, *route) && !authorized(d, k, req, auth)) {
        out.response = statusResponse(401, "unauthorized");
        // While the plain password is unknown the challenge is built as if basicOnly were set,
        // because authorized can then accept only a Basic login.
        out.response.headers =
            k.wrongPassword ? auth.challenge(k.basicOnly || d.password.empty())
                            : auth.challenge(k.basicOnly || d.password.empty(), req, d.user, d.password);
        return out;
    }
    // The handler may set networkChanged through the pointer, which reports a changed address to
    // the caller along with the response.
    out.response = route->handler(Call{d, req, channel, &out.networkChanged, k});
    return out;
}

// Files the password under its upper-case digest for setDigestPassword to find. The map belongs to
// the DeviceIdentity part, so it survives a factory reset. An empty password is not recorded.
void rememberPassword(DeviceIdentity& d, const std::string& plain)
{
    if (!plain.empty())
        d.knownPasswords[md5HexUpper(plain)] = plain;
}

// Turns a digest-only device into one with the plain password. It succeeds only when there is no
// plain password yet, a digest is stored and the given text matches it; in every other case the
// state is unchanged.
bool learnPassword(DeviceState& d, const std::string& plain)
{
    if (!d.password.empty() || d.passwordMd5.empty() || plain.empty()
        || !constantTimeEquals(md5HexUpper(plain), d.passwordMd5))
        return false;
    setPlainPassword(d, plain);
    return true;
}

void factoryReset(DeviceState& d)
{
    // Assigning the whole state to its base type copies only the DeviceIdentity part, which is
    // what must outlast the reset.
    const DeviceIdentity identity = d;
    d = DeviceState{};
    // Puts the identity back into the fresh state through the base type. The lines below read the
    // device's type, index and factory values, so they have to come after this.
    static_cast<DeviceIdentity&>(d) = identity;
    d.devName = d.type == "ONVIF" ? "ONVIF Camera" : "Device " + std::to_string(d.index + 1);
    d.httpPort = d.factoryHttpPort;
    d.dataPort = d.factoryDataPort;
    d.loopback = d.factoryAddress;
    d.ip = d.factoryAddress;
    d.activated = false;
}

std::string applyRestoreDefault(DeviceState& d)
{
    factoryReset(d);
    return "ok";
}

// Applies a signed change of address, ports and DHCP, and returns the result word for the search
// reply. Attributes that are absent keep their values. `changed` is written only on success, and
// unlike in setNetBasicConfig it also reacts to a new HTTP or data port.
std::string applySetConfig(DeviceState& d, const Knobs& k, const std::string& commandXml, int64_t nowMs,
                           bool* changed)
{
    pugi::xml_document doc;
    if (!doc.load_string(commandXml.c_str()))
        return "badRequest";
    pugi::xml_node el = doc.document_element().child("searchSetIP");
    if (!el)
        return "badRequest";
    // Authenticity comes before the values are looked at. An authentic command therefore spends
    // its challenge even if it then fails with "badRequest", and a corrected one needs the new
    // challenge.
    if (std::string why = commandRefusal(d, k, "setConfig", el, nowMs); !why.empty())
        return why;
    // Copied only after the check above, which clears the used challenge. A copy taken earlier
    // would bring that challenge back when it is stored at the end.
    DeviceState next = d;
    struct
    {
        const char* name;
        std::string* target;
    } addrs[] = {{"ipAddr", &next.ip},
                 {"maskAddr", &next.mask},
                 {"route", &next.gateway},
                 {"dns1", &next.dns1},
                 {"dns2", &next.dns2}};
    for (auto& a : addrs) {
        pugi::xml_attribute at = el.attribute(a.name);
        if (!at)
            continue;
        const std::string v = at.value();
        // Only the two DNS attributes may be empty to clear the value. An empty route is refused
        // here, though setNetBasicConfig accepts an empty staticIpRoute.
        if (v.empty() && std::strncmp(a.name, "dns", 3) == 0) {
            *a.target = "";
            continue;
        }
        if (!isIpv4(v))
            return "badRequest";
        *a.target = v;
    }
    for (auto [name, target] :
         {std::pair{"dataPort", &next.dataPort}, std::pair{"httpPort", &next.httpPort}}) {
        pugi::xml_attribute at = el.attribute(name);
        if (!at)
            continue;
        // as_uint gives 0 for text that is not a number, so the zero test refuses both "0" and
        // "abc"; 70000 fails the upper bound instead of being cut down to 16 bits.
        const unsigned v = at.as_uint();
        if (v == 0 || v > 65535)
            return "badRequest";
        *target = static_cast<uint16_t>(v);
    }
    if (pugi::xml_attribute at = el.attribute("dhcpSwitch"))
        if (!parseBool(at.value(), &next.dhcp))
            return "badRequest";
    *changed = next.ip != d.ip || next.httpPort != d.httpPort || next.dataPort != d.dataPort;
    d = next;
    return "ok";
}

// Follows the same order as applySetConfig: parse, find the element, check the signature, then the
// value. The command name "setTelnet" is part of the signed data, so a signature made for
// "setConfig" does not fit here.
std::string applySetTelnet(DeviceState& d, const Knobs& k, const std::string& commandXml, int64_t nowMs)
{
    pugi::xml_document doc;
    if (!doc.load_string(commandXml.c_str()))
        return "badRequest";
    pugi::xml_node el = doc.document_element().child("searchSetTelnet");
    if (!el)
        return "badRequest";
    if (std::string why = commandRefusal(d, k, "setTelnet", el, nowMs); !why.empty())
        return why;
    const std::string v = el.attribute("telnet").value();
    if (v != "on" && v != "off")
        return "badRequest";
    d.telnet = v == "on";
    return "ok";
}

} // namespace devsim
