/*
 * Runs the SD-card sequence as blocking steps over one HttpClient. FormatSDCard reads the status
 * and decides; formatCard sends the format request, has waitFormatted poll for the result and then
 * asks for the unmount. Each request fills its own Answer, so a reply left from one step cannot be
 * read as the outcome of the next. Status replies go through readCard, and text bound for the log
 * goes through logged.
 */
#include "registry/FormatSDCard.h"

#include "common/Log.h"
#include "common/LogMask.h"
#include "common/XmlFields.h"
#include "platform/CMarkupSTL.h"
#include "registry/DeviceApi.h"
#include "registry/DeviceManager.h"
#include "registry/HttpClient.h"

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace zyn {

namespace {

constexpr const char* kLogFunction = "zyn::FormatSDCard";
constexpr int kPolls = 120;
// The 120 pauses add up to 60 s; the time of the status requests comes on top.
constexpr int kPollPauseMs = 500;

#define SD_LOG(level, ...) ZYN_LOG_AS(level, kLogFunction, __VA_ARGS__)

// One request's outcome, with its own reply text.
struct Answer
{
    int code = 0; // libcurl's code
    // Starts at -1 so that an Answer whose request never produced a status is not ok(), although
    // code starts at 0.
    int status = -1; // HTTP status
    std::string body;

    bool ok() const { return code == 0 && status == 200; }
};

Answer getStatus(HttpClient& http)
{
    Answer a;
    a.code = http.get("GetSdCardStatus", &a.body, &a.status);
    if (!a.ok())
        SD_LOG(LogWarning, "GetSdCardStatus failed %d, httpStatus: %d", a.code, a.status);
    return a;
}

// config/sdCardInfo of one reply: totalSize (signed 64-bit decimal) and status (empty when
// missing).
void readCard(const std::string& body, int64_t& totalSize, std::string& status)
{
    // Both outputs are reset first, so a reply that cannot be parsed leaves 0 and an empty status
    // instead of the caller's old values.
    totalSize = 0;
    status.clear();
    CMarkupSTL doc;
    if (!doc.SetDoc(body) || !doc.FindElem("config") || !doc.IntoElem() || !doc.FindElem("sdCardInfo")
        || !doc.IntoElem())
        return;
    std::string text;
    if (xmlChildText(doc, text, "totalSize"))
        totalSize = std::strtoll(text.c_str(), nullptr, 10);
    xmlChildText(doc, status, "status");
}

std::string logged(const std::string& body)
{
    return maskSecretsPrefix(body, DeviceApi::kLoggedReplyLength);
}

// Polls until the card reports itself ready again; false on a failed request or after kPolls.
bool waitFormatted(HttpClient& http)
{
    for (int poll = 0; poll < kPolls; ++poll) {
        const Answer a = getStatus(http);
        // One failed poll ends the wait at once; there is no retry.
        if (!a.ok())
            return false;
        int64_t totalSize = 0;
        std::string status;
        readCard(a.body, totalSize, status);
        if (status == "normal" || status == "formated")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollPauseMs));
    }
    return false;
}

bool formatCard(HttpClient& http)
{
    Answer a;
    a.code = http.post("FormatSdCard", DeviceApi::buildFormatSdCardBody(), &a.body, &a.status);
    if (!a.ok()) {
        SD_LOG(LogWarning, "FormatSdCard failed %d, httpStatus: %d", a.code, a.status);
        return false;
    }
    // HTTP 200 only shows that the request was answered. The match is on the literal text, double
    // quotes included, so the same attribute written with spaces around the equals sign would
    // count as a refusal.
    if (a.body.find("errorCode=\"200\"") == std::string::npos) {
        SD_LOG(LogWarning, "FormatSdCard failed, response data:\n%s", logged(a.body).c_str());
        return false;
    }
    if (!waitFormatted(http))
        return false;
    Answer pop;
    pop.code = http.post("PopUpSdCard", DeviceApi::buildPopUpSdCardBody(), &pop.body, &pop.status);
    if (!pop.ok())
        SD_LOG(LogWarning, "PopUpSdCard failed %d, httpStatus: %d", pop.code, pop.status);
    return true;
}

} // namespace

bool FormatSDCard(const std::string& address, int port, const std::string& user, const std::string& password)
{
    SD_LOG(LogInfo, "format sdcard, ip: %s, port: %d, user: %s", address.c_str(), port, user.c_str());
    HttpClient http("", address, port);
    http.setUserPassword(user, password);
    // Only a positive override is passed on; otherwise the client keeps its own stall limit.
    if (DeviceManager::stallLimitOverride() > 0)
        http.setStallLimit(DeviceManager::stallLimitOverride());

    const Answer first = getStatus(http);
    if (!first.ok())
        return false;
    int64_t totalSize = 0;
    std::string status;
    readCard(first.body, totalSize, status);
    // Covers unparsable replies as well, because readCard leaves the status empty for them.
    if (status.empty()) {
        SD_LOG(LogWarning, "invalid response data:\n%s", logged(first.body).c_str());
        return false;
    }
    SD_LOG(LogWarning, "sdcard status:%s, totalSize: %" PRId64, status.c_str(), totalSize);
    if (status == "no card" || status == "popup")
        return true;
    if (status == "normal")
        return formatCard(http);
    return false;
}

} // namespace zyn
