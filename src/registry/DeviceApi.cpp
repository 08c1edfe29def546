/*
 * Sends named requests to a device over HTTP and turns the replies into status codes, texts or XML
 * documents. The named functions build or forward a body and end in get, post or uploadFile, which
 * share one path: request catches exceptions, trial walks the address list, and makeClient copies
 * the object's settings into a fresh client. Settings therefore have to be made before the request
 * they are meant for. Callers judge the outcome by the returned number, an HTTP status or -1, and
 * some functions also look inside the reply.
 */
#include "registry/DeviceApi.h"

#include "common/Base64.h"
#include "common/Cipher.h"
#include "common/Log.h"
#include "common/LogMask.h"
#include "common/StringUtil.h"
#include "registry/HttpClient.h"
#include "registry/RequestDocument.h"
#include "platform/TextCore.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>

using zyn::addCdata;
using zyn::findAmongAll;
using zyn::md5Upper;
using zyn::requestEnvelope;

namespace {

// How each kind of request appears in the log: the function named in its records and the verb
// that opens their texts.
struct KindText
{
    const char* function;
    const char* verb;
};
// Indexed by the numeric value of DeviceApi::Kind, so the rows must stay in the order Get, Post,
// Upload. A new kind needs its row at the same position, or the log calls read the wrong entry or
// run past the end.
constexpr KindText kKindTexts[] = {
    {"DeviceApi::get", "get"},
    {"DeviceApi::post", "post"},
    {"DeviceApi::uploadFile", "upload file"},
};

// Reads a leading decimal number and ignores what follows it: "512 MB" gives 512. On false, `out`
// keeps its old value, which the readers below rely on to leave their results untouched.
bool parseInt64(const std::string& text, int64_t& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // strtoll returns 0 both for "0" and for text without digits; only the unmoved end pointer
    // tells the two apart.
    if (end == text.c_str())
        return false;
    out = v;
    return true;
}

} // namespace

DeviceApi::DeviceApi(const std::string& mac, const std::string& firstAddress,
                     const std::string& secondAddress, int port)
    : m_mac(mac)
    , m_port(port)
{
    // Goes through the setter so that empty addresses are dropped here too; a device with one
    // known address gets a list of one.
    setAddresses(firstAddress, secondAddress);
}

// The order of the arguments is the order of trial: the second address is used only when the first
// gives no HTTP answer. With both empty the list is empty and requests return -1 without touching
// the network.
void DeviceApi::setAddresses(const std::string& first, const std::string& second)
{
    m_addresses.clear();
    if (!first.empty())
        m_addresses.push_back(first);
    if (!second.empty())
        m_addresses.push_back(second);
}

// Like the other chained setters, this only stores the value. makeClient reads the fields at the
// start of each request, so a change affects the next request and not a client already built.
DeviceApi& DeviceApi::setUser(const std::string& user)
{
    m_user = user;
    return *this;
}

DeviceApi& DeviceApi::setPassword(const std::string& password)
{
    m_password = password;
    return *this;
}

DeviceApi& DeviceApi::setHttps(bool https)
{
    m_https = https;
    return *this;
}

DeviceApi& DeviceApi::setTimeout(int milliseconds)
{
    m_timeout = milliseconds;
    return *this;
}

DeviceApi& DeviceApi::setStallLimit(int milliseconds)
{
    m_stallLimit = milliseconds;
    return *this;
}

DeviceApi& DeviceApi::setLogging(bool on)
{
    m_logging = on;
    return *this;
}

// ---- address trial -----------------------------------------------------------------------------

zyn::HttpClient DeviceApi::makeClient() const
{
    zyn::HttpClient client;
    client.setPort(m_port);
    // When HTTPS is off the scheme is not set at all, so plain requests depend on the client's own
    // default.
    if (m_https)
        client.setScheme("https");
    client.setUserPassword(m_user, m_password);
    client.setTimeout(m_timeout);
    // Consecutive requests to the device share its connection and Digest state.
    client.setReuseConnections(true);
    // Zero or a negative number means "not set" and must not be passed on, since it would replace
    // the client's own limit.
    if (m_stallLimit > 0)
        client.setStallLimit(m_stallLimit);
    return client;
}

// Written once per request, before an address is chosen, so it names the device by its MAC only.
// The address appears later in the records of logAttempt.
void DeviceApi::logStart(Kind kind, const std::string& api, const std::string& filePath) const
{
    if (!m_logging)
        return;
    const KindText& text = kKindTexts[static_cast<int>(kind)];
    if (kind == Kind::Upload)
        ZYN_LOG_AS(zyn::LogInfo, text.function, "upload \"%s\", api: %s, mac: %s", filePath.c_str(),
                   api.c_str(), m_mac.c_str());
    else
        ZYN_LOG_AS(zyn::LogInfo, text.function, "%s api: %s, mac: %s", text.verb, api.c_str(), m_mac.c_str());
}

void DeviceApi::logAttempt(Kind kind, const std::string& api, const std::string& address,
                           const Reply& reply) const
{
    if (!m_logging)
        return;
    const KindText& text = kKindTexts[static_cast<int>(kind)];
    // Success here means that an HTTP answer arrived, not that the device accepted the request: a
    // 401 is logged as "succeed" with httpStatus 401. Only a transfer without an answer takes the
    // warning branch, where the libcurl code and system error explain the reason.
    if (reply.transferCode == 0)
        ZYN_LOG_AS(zyn::LogInfo, text.function,
                   "%s succeed, api: %s, httpStatus: %d, ip: %s:%d, mac: %s, time: %lld, responseData:\n%s",
                   text.verb, api.c_str(), reply.status, address.c_str(), m_port, m_mac.c_str(),
                   reply.elapsedMs, zyn::maskSecretsPrefix(reply.body, kLoggedReplyLength).c_str());
    else
        ZYN_LOG_AS(zyn::LogWarning, text.function,
                   "%s failed %d, api: %s, httpStatus: %d, ip: %s:%d, mac: %s, time: %lld, reason: %s",
                   text.verb, reply.transferCode, api.c_str(), reply.status, address.c_str(), m_port,
                   m_mac.c_str(), reply.elapsedMs,
                   zyn::httpFailureReason(reply.transferCode, reply.osError).c_str());
}

// Returns the first answer, or a Reply with an empty body and address when there is none. An empty
// API name or address list leaves transferCode at 0, so that field alone does not prove that a
// device answered; `address` is filled only on an answer.
DeviceApi::Reply DeviceApi::trial(Kind kind, const std::string& api, const std::string& body,
                                  const std::string& filePath) const
{
    Reply reply;
    if (api.empty()) {
        if (m_logging)
            ZYN_LOG_AS(zyn::LogWarning, kKindTexts[static_cast<int>(kind)].function, "invalid api");
        return reply;
    }
    logStart(kind, api, filePath);
    // One client serves the whole trial, and only its host changes between addresses, so port,
    // credentials and time-outs are the same for both.
    zyn::HttpClient client = makeClient();
    for (const std::string& address : m_addresses) {
        if (address.empty()) {
            if (m_logging)
                ZYN_LOG_AS(zyn::LogWarning, kKindTexts[static_cast<int>(kind)].function,
                           "invlaid ip, mac: %s", m_mac.c_str());
            continue;
        }
        client.setHost(address);
        reply.body.clear(); // what a failed address sent never joins the next one's answer
        // Started anew for each address, so the logged time covers that attempt alone and not the
        // time lost on an earlier address. The steady clock keeps it unaffected by changes of the
        // system time.
        const auto start = std::chrono::steady_clock::now();
        if (kind == Kind::Get)
            reply.transferCode = client.get(api, &reply.body, &reply.status);
        else if (kind == Kind::Post)
            reply.transferCode = client.post(api, body, &reply.body, &reply.status);
        else
            reply.transferCode = client.upload(api, filePath, std::string(), &reply.body, &reply.status);
        reply.elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        // Read before logAttempt, which needs the error of this very attempt for its reason text,
        // and before the next address starts another transfer on the same client.
        reply.osError = client.lastOsError();
        logAttempt(kind, api, address, reply);
        // Code 0 ends the trial whatever the HTTP status is. With two addresses, a 404 from the
        // first is returned and the second is never contacted; a refused connection on the first
        // moves on to the second.
        if (reply.transferCode == 0) {
            reply.address = address;
            return reply;
        }
    }
    // The clear at the top of the loop covers only earlier addresses; this one drops a partial
    // body left by the last address when it failed too.
    reply.body.clear();
    return reply;
}

// The barrier between the throwing code of the trial and callers that expect only a number. Being
// noexcept, it must catch what trial can throw: an exception not derived from std::exception would
// end the program.
int DeviceApi::request(Kind kind, const std::string& api, const std::string& body,
                       const std::string& filePath, std::string& reply) const noexcept
{
    try {
        const Reply answer = trial(kind, api, body, filePath);
        // Appends, so text the caller already holds in `reply` stays in front of the answer. It
        // stands inside the try block because growing the string can throw as well.
        reply += answer.body;
        return answer.status;
    } catch (const std::exception& e) {
        if (m_logging)
            ZYN_LOG_AS(zyn::LogError, kKindTexts[static_cast<int>(kind)].function, "%s, api: %s, mac: %s",
                       e.what(), api.c_str(), m_mac.c_str());
        return -1;
    }
}

int DeviceApi::get(const std::string& api, std::string& reply)
{
    return request(Kind::Get, api, std::string(), std::string(), reply);
}

int DeviceApi::post(const std::string& api, const std::string& body, std::string& reply)
{
    return request(Kind::Post, api, body, std::string(), reply);
}

// The path is converted to UTF-8 first, because the trial, its log record and the client's upload
// call all take narrow text.
int DeviceApi::uploadFile(const std::string& api, const std::wstring& filePath, std::string& reply)
{
    return request(Kind::Upload, api, std::string(), zyn::wideToUtf8(filePath), reply);
}

// Uses a local text because get appends to what it is given. Error answers are parsed too, so
// after a 401 `reply` holds the device's error document; after -1 it keeps its former content, and
// callers must check the status before reading it.
int DeviceApi::getXml(const std::string& api, CMarkupSTL& reply)
{
    std::string text;
    const int status = get(api, text);
    if (status > 0)
        reply.SetDoc(text);
    return status;
}

// Follows the same rule as getXml: `reply` is replaced on any HTTP answer and left alone when no
// address answered.
int DeviceApi::postXml(const std::string& api, const std::string& body, CMarkupSTL& reply)
{
    std::string text;
    const int status = post(api, body, text);
    if (status > 0)
        reply.SetDoc(text);
    return status;
}

// ---- queries -----------------------------------------------------------------------------------

int DeviceApi::GetDeviceInfo(CMarkupSTL& reply)
{
    return getXml("GetDeviceInfo", reply);
}
int DeviceApi::GetLoadInfo(CMarkupSTL& reply)
{
    return getXml("GetLoadInfo", reply);
}
int DeviceApi::GetStreamCaps(CMarkupSTL& reply)
{
    return getXml("GetStreamCaps", reply);
}
int DeviceApi::GetVideoStreamConfig(CMarkupSTL& reply)
{
    return getXml("GetVideoStreamConfig", reply);
}
int DeviceApi::GetSpecialProtocolProduct(CMarkupSTL& reply)
{
    return getXml("GetSpecialProtocolProduct", reply);
}
int DeviceApi::GetImageConfig(CMarkupSTL& reply)
{
    return getXml("GetImageConfig", reply);
}
// The channel becomes part of the URL path: channel 2 requests "GetImageConfigEx/2". The number is
// not checked here.
int DeviceApi::GetImageConfigEx(int channel, CMarkupSTL& reply)
{
    return getXml("GetImageConfigEx/" + std::to_string(channel), reply);
}
int DeviceApi::GetImageOsdConfig(CMarkupSTL& reply)
{
    return getXml("GetImageOsdConfig", reply);
}
int DeviceApi::GetDateAndTime(CMarkupSTL& reply)
{
    return getXml("GetDateAndTime", reply);
}
int DeviceApi::GetSecurityQuestion(CMarkupSTL& reply)
{
    return getXml("GetSecurityQuestion", reply);
}
int DeviceApi::GetHardwareResetStatus(CMarkupSTL& reply)
{
    return getXml("GetHardwareResetStatus", reply);
}
int DeviceApi::GetSdCardStatus(CMarkupSTL& reply)
{
    return getXml("GetSdCardStatus", reply);
}
int DeviceApi::GetDualSystemCtlStatus(CMarkupSTL& reply)
{
    return getXml("GetDualSystemCtlStatus", reply);
}
int DeviceApi::GetNetBasicConfig(CMarkupSTL& reply)
{
    return getXml("GetNetBasicConfig", reply);
}
// Skips the XML step so the exported text reaches the caller exactly as received. It is appended
// to `reply`, and an error answer's body lands there as well, so only the status tells an export
// from an error page.
int DeviceApi::exportSetting(std::string& reply)
{
    return get("ExportSetting", reply);
}

int DeviceApi::getHardwareResetStatus(std::string& status)
{
    CMarkupSTL xml;
    const int http = GetHardwareResetStatus(xml);
    // Each step moves the document position one level further and runs only if the one before it
    // succeeded. If any element is missing, `status` keeps the caller's value although 200 is
    // returned.
    if (http == 200 && xml.FindElem("config") && xml.IntoElem() && xml.FindElem("HardwareReset")
        && xml.IntoElem() && xml.FindElem("status"))
        status = xml.GetData();
    return http;
}

int DeviceApi::getSdCardStatus(int64_t& totalSize, std::string& status)
{
    CMarkupSTL xml;
    const int http = GetSdCardStatus(xml);
    // No status check is needed for the no-answer case: the document is then still empty, the
    // first search fails and both outputs keep the caller's values. An error answer is searched as
    // well and changes them only if it carries these elements.
    if (xml.FindElem("config") && xml.IntoElem() && xml.FindElem("sdCardInfo") && xml.IntoElem()) {
        if (xml.FindElem("totalSize"))
            parseInt64(xml.GetData(), totalSize);
        if (findAmongAll(xml, "status"))
            status = xml.GetData();
    }
    return http;
}

// The two kinds of output behave differently on a 200: the status texts are cleared first, so
// empty means "not reported", while the indexes keep the caller's values when missing or not
// numeric. Callers should preset the indexes to a value they can recognise.
int DeviceApi::getDualSystemCtlStatus(int& currentRunIndex, int& priorityBootIndex, std::string& firstStatus,
                                      std::string& secondStatus)
{
    CMarkupSTL xml;
    const int http = GetDualSystemCtlStatus(xml);
    if (http != 200)
        return http;
    firstStatus.clear();
    secondStatus.clear();
    if (!(xml.FindElem("config") && xml.IntoElem() && xml.FindElem("dualSystemCtlInfo") && xml.IntoElem()))
        return http;
    // Shared by both reads; it is used only after parseInt64 returned true, so the first index can
    // never be taken for the second.
    int64_t v = 0;
    if (findAmongAll(xml, "currentRunIndex") && parseInt64(xml.GetData(), v))
        currentRunIndex = static_cast<int>(v);
    if (findAmongAll(xml, "priorityBootIndex") && parseInt64(xml.GetData(), v))
        priorityBootIndex = static_cast<int>(v);
    auto statusOf = [&xml](const char* system, std::string& out) {
        if (findAmongAll(xml, system) && xml.IntoElem()) {
            if (xml.FindElem("status"))
                out = xml.GetData();
            // Returns to the level of the system elements even when no status was found; otherwise
            // the next search would look inside this system and miss its siblings.
            xml.OutOfElem();
        }
    };
    statusOf("system0", firstStatus);
    statusOf("system1", secondStatus);
    // The other element names are tried only when both texts are empty. If system0 reports
    // DUAL_NORMAL and system1 nothing, the second text stays empty and "backup" is not read, so
    // the results of the two naming schemes never mix.
    if (firstStatus.empty() && secondStatus.empty()) {
        statusOf("main", firstStatus);
        statusOf("backup", secondStatus);
    }
    return http;
}

// ---- changes with the caller's body ------------------------------------------------------------

int DeviceApi::ModifyPassword(const std::string& body, CMarkupSTL& reply)
{
    return postXml("ModifyPassword", body, reply);
}
// Where a change has both forms, the document form only serialises with GetDoc and calls the text
// form, so the API name is written in one place per pair.
int DeviceApi::ModifyPassword(const CMarkupSTL& body, CMarkupSTL& reply)
{
    return ModifyPassword(body.GetDoc(), reply);
}
int DeviceApi::ModifyUser(const std::string& body, CMarkupSTL& reply)
{
    return postXml("ModifyUser", body, reply);
}
int DeviceApi::ModifyUser(const CMarkupSTL& body, CMarkupSTL& reply)
{
    return ModifyUser(body.GetDoc(), reply);
}
int DeviceApi::ModifyIntegrateUser(const std::string& body, CMarkupSTL& reply)
{
    return postXml("ModifyIntegrateUser", body, reply);
}
int DeviceApi::ModifyIntegrateUser(const CMarkupSTL& body, CMarkupSTL& reply)
{
    return ModifyIntegrateUser(body.GetDoc(), reply);
}
int DeviceApi::SetVideoStreamConfig(const std::string& body, CMarkupSTL& reply)
{
    return postXml("SetVideoStreamConfig", body, reply);
}
int DeviceApi::SetImageConfig(const std::string& body, CMarkupSTL& reply)
{
    return postXml("SetImageConfig", body, reply);
}
int DeviceApi::SetImageConfig(const CMarkupSTL& body, CMarkupSTL& reply)
{
    return SetImageConfig(body.GetDoc(), reply);
}
// Addresses one channel through the URL, as GetImageConfigEx does: channel 3 posts to
// "SetImageConfig/3". The overload without a channel posts to the bare name.
int DeviceApi::SetImageConfig(const std::string& body, int channel, CMarkupSTL& reply)
{
    return postXml("SetImageConfig/" + std::to_string(channel), body, reply);
}
// This change takes a document only; setTimeConfig, which has its body as text, therefore posts to
// the same API name directly. Both places must change together if the name does.
int DeviceApi::SetDateAndTime(const CMarkupSTL& body, CMarkupSTL& reply)
{
    return postXml("SetDateAndTime", body.GetDoc(), reply);
}
int DeviceApi::ImportFacConf(const std::string& body, CMarkupSTL& reply)
{
    return postXml("ImportFacConf", body, reply);
}
int DeviceApi::SetImageOsdConfig(const std::string& body, CMarkupSTL& reply)
{
    return postXml("SetImageOsdConfig", body, reply);
}
int DeviceApi::SetSecurityQuestion(const CMarkupSTL& body, CMarkupSTL& reply)
{
    return postXml("SetSecurityQuestion", body.GetDoc(), reply);
}
int DeviceApi::LoadDefault(const std::string& body, CMarkupSTL& reply)
{
    return postXml("LoadDefault", body, reply);
}
int DeviceApi::ImportSetting(const std::string& body, CMarkupSTL& reply)
{
    return postXml("ImportSetting", body, reply);
}
int DeviceApi::FormatSdCard(const std::string& body, CMarkupSTL& reply)
{
    return postXml("FormatSdCard", body, reply);
}
int DeviceApi::FormatSdCard(const CMarkupSTL& body, CMarkupSTL& reply)
{
    return FormatSdCard(body.GetDoc(), reply);
}
int DeviceApi::PopUpSdCard(const std::string& body, CMarkupSTL& reply)
{
    return postXml("PopUpSdCard", body, reply);
}
int DeviceApi::PopUpSdCard(const CMarkupSTL& body, CMarkupSTL& reply)
{
    return PopUpSdCard(body.GetDoc(), reply);
}
// Sends a finished activation body; activateDevice builds one that suits the software version and
// ends here.
int DeviceApi::ActiveDeviceConfig(const std::string& body, CMarkupSTL& reply)
{
    return postXml("ActiveDeviceConfig", body, reply);
}
int DeviceApi::SetIPV6Config(const CMarkupSTL& body, CMarkupSTL& reply)
{
    return postXml("SetIPV6Config", body.GetDoc(), reply);
}
int DeviceApi::SetNetBasicConfig(const std::string& body, CMarkupSTL& reply)
{
    return postXml("SetNetBasicConfig", body, reply);
}
int DeviceApi::SetNetBasicConfig(const CMarkupSTL& body, CMarkupSTL& reply)
{
    return SetNetBasicConfig(body.GetDoc(), reply);
}
int DeviceApi::DoLogin(const std::string& body, CMarkupSTL& reply)
{
    return postXml("DoLogin", body, reply);
}
int DeviceApi::DoLogin(const CMarkupSTL& body, CMarkupSTL& reply)
{
    return DoLogin(body.GetDoc(), reply);
}
int DeviceApi::RestoreFactorySettings(const std::string& body, CMarkupSTL& reply)
{
    return postXml("RestoreFactorySettings", body, reply);
}
int DeviceApi::RestoreFactorySettings(const CMarkupSTL& body, CMarkupSTL& reply)
{
    return RestoreFactorySettings(body.GetDoc(), reply);
}

// ---- bodies built here -------------------------------------------------------------------------

bool DeviceApi::isBelowVersion51(const std::string& version)
{
    // Characters are compared one by one, without splitting the version into numbers. "5.0.9" is
    // below because '0' sorts before '1' at the third character; "5.1" and "5.1.2" are not. An
    // empty version counts as below, so activation then takes the Base64 form.
    return zyn::platform::compareIgnoreCase(version, "5.1") < 0;
}

std::string DeviceApi::buildTimeConfigBody(const std::string& currentTime)
{
    CMarkupSTL xml = requestEnvelope();
    xml.AddElem("types");
    xml.IntoElem();
    xml.AddElem("synchronizeType");
    xml.IntoElem();
    xml.AddElem("enum", "manually");
    xml.AddElem("enum", "NTP");
    xml.AddElem("enum", "PC");
    // Two steps out, first from synchronizeType and then from types, so that "time" below becomes
    // a sibling of "types" and not its child.
    xml.OutOfElem();
    xml.OutOfElem();
    xml.AddElem("time");
    xml.IntoElem();
    xml.AddElem("synchronizeInfo");
    xml.IntoElem();
    xml.AddElem("type", "PC");
    // SetAttrib acts on the element added last, so attributes must directly follow their element
    // here and in the other builders. This one refers to the synchronizeType list declared above,
    // which is why the value "PC" has to appear among its enum entries.
    xml.SetAttrib("type", "synchronizeType");
    addCdata(xml, "ntpServer", kDefaultNtpServer);
    xml.SetAttrib("type", "string");
    xml.SetAttrib("maxLen", "127");
    // The value must stay within the bounds written beside it: 1440 lies between 30 and 10080.
    xml.AddElem("ntpSyncInterval", "1440");
    xml.SetAttrib("type", "uint32");
    xml.SetAttrib("max", "10080");
    xml.SetAttrib("min", "30");
    addCdata(xml, "currentTime", currentTime);
    xml.SetAttrib("type", "string");
    // GetDoc gives the whole document wherever the position stands, so the elements still entered
    // need no OutOfElem before it.
    return xml.GetDoc();
}

int DeviceApi::setTimeConfig(CMarkupSTL& reply)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The format yields 19 characters for a four-digit year, plus the terminating null, so 32
    // bytes leave room to spare.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return postXml("SetDateAndTime", buildTimeConfigBody(text), reply);
}

// Plain form text, not XML: stream 1 with "1920x1080" and "h264" gives
// "streamId=1&resolution=1920x1080&encodeType=h264". The values are inserted as they are, so the
// caller must pass text that needs no URL escaping.
std::string DeviceApi::buildBitRateListsBody(int streamId, const std::string& resolution,
                                             const std::string& encodeType)
{
    return "streamId=" + std::to_string(streamId) + "&resolution=" + resolution + "&encodeType=" + encodeType;
}

int DeviceApi::getBitRateLists(int streamId, const std::string& resolution, const std::string& encodeType,
                               CMarkupSTL& reply)
{
    return postXml("GetBitRateLists", buildBitRateListsBody(streamId, resolution, encodeType), reply);
}

std::string DeviceApi::buildIlluminationBody(const std::string& mode)
{
    CMarkupSTL xml = requestEnvelope(false);
    xml.AddElem("image");
    xml.IntoElem();
    xml.AddElem("illumination");
    xml.IntoElem();
    xml.AddElem("illuminationMode", mode);
    // Leaves illumination and then image, so cfgFile stands beside image. buildIRCutModeBody
    // enters one level less and needs only one such step.
    xml.OutOfElem();
    xml.OutOfElem();
    xml.AddElem("cfgFile", "normal");
    return xml.GetDoc();
}

std::string DeviceApi::buildIRCutModeBody(const std::string& mode)
{
    CMarkupSTL xml = requestEnvelope(false);
    xml.AddElem("image");
    xml.IntoElem();
    xml.AddElem("IRCutMode", mode);
    xml.OutOfElem();
    xml.AddElem("cfgFile", "normal");
    return xml.GetDoc();
}

// Only the status is handed back; the reply document is discarded, so a caller who needs the
// device's error text has to use SetImageConfig.
int DeviceApi::setIllumination(const std::string& mode)
{
    CMarkupSTL reply;
    return SetImageConfig(buildIlluminationBody(mode), reply);
}

int DeviceApi::setIRCutMode(const std::string& mode)
{
    CMarkupSTL reply;
    return SetImageConfig(buildIRCutModeBody(mode), reply);
}

// Built without the configuration envelope, because the empty element is itself the root of the
// document.
std::string DeviceApi::buildLoadDefaultKeepItemsBody()
{
    CMarkupSTL xml;
    xml.SetDoc(kXmlDeclaration);
    xml.AddElem("LoadDefKeepItem");
    return xml.GetDoc();
}

int DeviceApi::loadDefaultKeepItems(CMarkupSTL& reply)
{
    return LoadDefault(buildLoadDefaultKeepItemsBody(), reply);
}

std::string DeviceApi::buildImportSettingBody(const std::string& fileContent, const std::string& password)
{
    const std::string data = zyn::base64Encode(fileContent);
    CMarkupSTL xml = requestEnvelope(false);
    // The size is that of the encoded text, not of the file: 3 bytes of content become 4 Base64
    // characters and are announced as 4.
    xml.AddElem("file-size", static_cast<int>(data.size()));
    addCdata(xml, "file-data", data);
    // Steps out of the envelope's root; without it the password would be written inside "config".
    xml.OutOfElem();
    addCdata(xml, "password", md5Upper(password));
    // Tells the device how the text was made, so it has to change together with md5Upper above.
    xml.SetAttrib("encryptType", "md5");
    xml.SetAttrib("type", "string");
    xml.SetAttrib("maxLen", "63");
    return xml.GetDoc();
}

int DeviceApi::importSetting(const std::string& fileContent, const std::string& password, CMarkupSTL& reply)
{
    return ImportSetting(buildImportSettingBody(fileContent, password), reply);
}

int DeviceApi::importConfig(const std::wstring& filePath, std::string& reply)
{
    const int status = uploadFile("ImportSetting", filePath, reply);
    // Other statuses, including -1 for no answer, go back unchanged and without a look at the
    // text.
    if (status != 200)
        return status;
    ZYN_LOG_IF(m_logging, zyn::LogInfo, "%s", zyn::maskSecretsPrefix(reply, kLoggedReplyLength).c_str());
    // A 200 alone does not show that the import worked, so the reply must contain one of two
    // phrases, in English or in Chinese as UTF-8 bytes. An answer with neither becomes -1, the
    // same value as no answer; the reply text lets the caller tell them apart.
    if (reply.find("The import completed") != std::string::npos
        || reply.find("\xE5\xAF\xBC\xE5\x85\xA5\xE6\x88\x90\xE5\x8A\x9F") != std::string::npos) // 导入成功
        return 200;
    return -1;
}

std::string DeviceApi::buildFormatSdCardBody()
{
    CMarkupSTL xml = requestEnvelope();
    xml.AddElem("sdCardInfo");
    xml.IntoElem();
    xml.AddElem("picPercent", 10);
    return xml.GetDoc();
}

// This request has no parameters, so the bare envelope is the whole body.
std::string DeviceApi::buildPopUpSdCardBody()
{
    return requestEnvelope().GetDoc();
}

int DeviceApi::formatSdCard(CMarkupSTL& reply)
{
    return FormatSdCard(buildFormatSdCardBody(), reply);
}

int DeviceApi::popUpSdCard(CMarkupSTL& reply)
{
    return PopUpSdCard(buildPopUpSdCardBody(), reply);
}

// Writes its own declaration and root instead of using requestEnvelope. `body` is assigned only at
// the end, so it is unchanged when false is returned.
bool DeviceApi::buildActivationBody(const std::string& softwareVersion, const std::string& password,
                                    bool onvif, const std::string& onvifUser, std::string& body) const
{
    CMarkupSTL xml;
    xml.SetDoc("<?xml version=\"1.0\" encoding=\"utf-8\" ?>");
    xml.AddElem("config");
    xml.SetAttrib("version", "1.0");
    xml.SetAttrib("xmlns", kXmlNamespace);
    xml.IntoElem();
    xml.AddElem("userPassword");
    xml.IntoElem();
    if (isBelowVersion51(softwareVersion)) {
        const std::string encoded = zyn::base64Encode(password);
        // Refuses to go on rather than send an activation with an empty password.
        if (encoded.empty()) {
            if (m_logging)
                ZYN_LOG_AS(zyn::LogWarning, "DeviceApi::activateDevice", "Base64Encode falied, mac: %s",
                           m_mac.c_str());
            return false;
        }
        addCdata(xml, "password", encoded);
        xml.SetAttrib("type", "string");
        xml.SetAttrib("maxLen", "63");
        // Below 5.1 the ONVIF password is the same encoded text as the main one, and the ONVIF
        // user name plays no part.
        if (onvif) {
            addCdata(xml, "onvifPassword", encoded);
            xml.SetAttrib("type", "string");
            xml.SetAttrib("maxLen", "63");
        }
    } else {
        // The first name that is not empty wins: the ONVIF user, then this object's user, then the
        // default. With no ONVIF user and m_user "operator", the key is "operator".
        const std::string key = !onvifUser.empty() ? onvifUser : !m_user.empty() ? m_user : kDefaultAdminName;
        zyn::addDigestPasswords(xml, password, onvif, key);
    }
    body = xml.GetDoc();
    return true;
}

int DeviceApi::activateDevice(const std::string& softwareVersion, const std::string& password, bool onvif,
                              const std::string& onvifUser)
{
    // Checked before the log record and the body, so an empty password causes no request and
    // leaves no trace in the log.
    if (password.empty())
        return -1;
    ZYN_LOG_IF(m_logging, zyn::LogInfo, "activate device, softwareVersion: %s, onvif: %d, mac: %s",
               softwareVersion.c_str(), onvif ? 1 : 0, m_mac.c_str());
    std::string body;
    if (!buildActivationBody(softwareVersion, password, onvif, onvifUser, body))
        return -1;
    // Receives the device's answer and is dropped; callers of this function see the status only.
    CMarkupSTL scratch;
    return ActiveDeviceConfig(body, scratch);
}

std::string DeviceApi::buildIPV6Body(bool dhcp, const std::string& address, int prefixLength,
                                     const std::string& gateway)
{
    CMarkupSTL xml = requestEnvelope();
    xml.AddElem("IPV6");
    xml.IntoElem();
    xml.AddElem("EnableDHCP", dhcp ? "true" : "false");
    // With DHCP on, the static fields are left out altogether and the address, prefix length and
    // gateway arguments are ignored.
    if (!dhcp) {
        addCdata(xml, "StaticIP", address);
        xml.AddElem("MaskPrefix", prefixLength);
        addCdata(xml, "GateWay", gateway);
    }
    return xml.GetDoc();
}

int DeviceApi::setIPV6Config(bool dhcp, const std::string& address, int prefixLength,
                             const std::string& gateway, CMarkupSTL& reply)
{
    return postXml("SetIPV6Config", buildIPV6Body(dhcp, address, prefixLength, gateway), reply);
}

// Edits the device's own document instead of building a new one, so settings that are not touched
// here go back as they were read. It costs two requests, and the returned status belongs to the
// read if that fails, otherwise to the post.
int DeviceApi::setNetBasicConfig(bool dhcp, CMarkupSTL& reply, const std::string& address,
                                 const std::string& mask, const std::string& gateway, const std::string& dns1,
                                 const std::string& dns2)
{
    CMarkupSTL xml;
    const int status = GetNetBasicConfig(xml);
    // Without a proper configuration to start from nothing may be posted, since an error document
    // would be sent back as settings.
    if (status != 200)
        return status;
    xml.ResetPos();
    // Only elements that already exist are changed. If tcpIp is missing, the document is posted as
    // it was read.
    if (xml.FindElem("config") && xml.IntoElem() && findAmongAll(xml, "tcpIp") && xml.IntoElem()) {
        if (findAmongAll(xml, "ipSettingMode"))
            xml.SetData(dhcp ? "dhcp" : "staticIp");
        if (findAmongAll(xml, "dnsFromDhcpSwitch"))
            xml.SetData(dhcp ? "true" : "false");
        // When switching to DHCP the stored static values stay in the document unchanged.
        if (!dhcp) {
            const std::pair<const char*, const std::string*> fields[] = {
                {"staticIp", &address}, {"staticIpRoute", &gateway}, {"staticIpMask", &mask},
                {"dnsServer1", &dns1},  {"dnsServer2", &dns2},
            };
            for (const auto& [name, value] : fields)
                if (!value->empty() && findAmongAll(xml, name))
                    xml.SetData(*value, CMarkupSTL::MNF_WITHCDATA);
        }
    }
    return SetNetBasicConfig(xml.GetDoc(), reply);
}

std::string DeviceApi::buildDoLoginBody(const std::string& macAddress, const std::string& pcTime,
                                        const std::string& userName)
{
    CMarkupSTL xml;
    xml.SetDoc("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    xml.AddElem("macInfo");
    xml.IntoElem();
    addCdata(xml, "address", macAddress);
    xml.SetAttrib("type", "string");
    // Closes macInfo so that checkInfo follows it at the top level; this body has two top-level
    // elements and no common root.
    xml.OutOfElem();
    xml.AddElem("checkInfo");
    xml.IntoElem();
    addCdata(xml, "pcTime", pcTime);
    xml.SetAttrib("type", "string");
    addCdata(xml, "username", userName);
    xml.SetAttrib("type", "string");
    return xml.GetDoc();
}

int DeviceApi::doLogin(const std::string& macAddress, const std::string& pcTime, const std::string& userName,
                       CMarkupSTL& reply)
{
    return DoLogin(buildDoLoginBody(macAddress, pcTime, userName), reply);
}

std::string DeviceApi::buildRestoreFactoryBody() const
{
    CMarkupSTL xml;
    xml.SetDoc(kXmlDeclaration);
    // The digest comes from the password this object also logs in with, so setPassword must have
    // been called first. The password element is the root itself, with no envelope around it.
    addCdata(xml, "password", md5Upper(m_password));
    xml.SetAttrib("type", "string");
    xml.SetAttrib("encryptType", "md5");
    return xml.GetDoc();
}

int DeviceApi::restoreFactorySettings(CMarkupSTL& reply)
{
    return RestoreFactorySettings(buildRestoreFactoryBody(), reply);
}
