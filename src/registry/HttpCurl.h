#pragma once

// One HTTP(S) request configuration and the routines that build and perform a request with
// libcurl. Every request is synchronous. Unless connection reuse is switched on (see
// setReuseConnections), each uses its own easy handle: nothing (connection, cookies,
// authentication state) survives from one request to the next. With reuse, the connection and
// the Digest state of a device survive; cookies are never kept either way.
//
// Result of every request routine: libcurl's code, 0 when a complete HTTP answer arrived whatever
// its status (401 and 404 included), 2 when no easy handle could be made. `status`, when given,
// is set to -1 at the start and receives the HTTP status only when the result is 0. `response`,
// when given, has every received chunk appended (it is not cleared first).
//
// Over HTTPS neither the device's certificate nor its host name is checked: the devices carry
// self-signed certificates and are reached by bare address. A URL counts as HTTPS when the text
// "https" occurs anywhere in it.
//
// What a device cannot make a request do, whatever it sends:
// - Reply size: a reply may hold at most the reply cap ([CONFIG] HttpMaxReplyBytes, read once per
//   process). A reply announced or found larger ends the transfer with CURLE_FILESIZE_EXCEEDED
//   (status -1) and a warning; memory held for one reply stays under twice the cap.
// - Stall limit: requests that run without a time-out (posts with no time-out set, and every
//   upload) are ended when no byte has moved in either direction for the stall limit, so a
//   device that goes silent cannot hold the calling thread for ever. The upload of a request
//   body has only this rule: a long upload that keeps moving succeeds.
// - Reply phase: the same requests also end when the reply has not finished within the stall
//   limit of the last byte of the request body being sent (of the start, for a request without a
//   body), so a reply that trickles or never ends cannot hold the thread either. Both limits end
//   the transfer with CURLE_OPERATION_TIMEDOUT and a warning; they are checked about once a second.
// - Authentication: at most kHttpMaxAuthRounds repeats for a challenge (a device that answers
//   every attempt with a fresh "stale" nonce); then the request returns 0 with the status 401.
// - No exception leaves a request routine or a libcurl callback: a failed allocation ends the
//   transfer with CURLE_OUT_OF_MEMORY.
// Never done: following a redirect, keeping a cookie, sending credentials when both are empty.
//
// Threading: an object is used by one thread at a time (lastOsError belongs to its last request);
// any number of objects may run requests on different threads at once. libcurl's global
// initialisation runs once per process, before the first request.

#include "registry/HttpHandleCache.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class IniFile;

namespace zyn {

// The stall-limit setting: [CONFIG] HttpStallTimeout, in seconds.
inline constexpr const char* kHttpStallSection = "CONFIG";
inline constexpr const char* kHttpStallKey = "HttpStallTimeout";
inline constexpr int kHttpStallMinimumSeconds = 120; // above a card format's or an import's silence
inline constexpr int kHttpStallDefaultSeconds = 300;

// The setting read from `settings`, raised to the minimum.
int httpStallLimitSetting(const IniFile& settings);

// The reply cap: [CONFIG] HttpMaxReplyBytes, above the largest configuration file a device exports.
inline constexpr const char* kHttpMaxReplyKey = "HttpMaxReplyBytes";
inline constexpr int64_t kHttpMaxReplyMinimumBytes = 1024 * 1024;
inline constexpr int64_t kHttpMaxReplyDefaultBytes = 64 * 1024 * 1024;

// The setting read from `settings`, raised to the minimum.
int64_t httpMaxReplySetting(const IniFile& settings);

// Repeats of a request that libcurl makes for an authentication challenge.
inline constexpr long kHttpMaxAuthRounds = 4;

// Why a request failed, in a few words for the log ("time-out", "refused", "no route", "reply
// too large", ...), from libcurl's code and the system error the transfer ended with.
std::string httpFailureReason(int code, int osError);

class HttpCurl final
{
public:
    HttpCurl();
    HttpCurl(const std::string& scheme, const std::string& host, int port);

    void setScheme(const std::string& scheme) { m_scheme = scheme; }
    const std::string& scheme() const { return m_scheme; }
    void setHost(const std::string& host) { m_host = host; }
    const std::string& host() const { return m_host; }
    void setPort(int port) { m_port = static_cast<uint16_t>(port); }
    uint16_t port() const { return m_port; }
    // Milliseconds; 0 or less means none was set.
    void setTimeout(int milliseconds) { m_timeout = milliseconds; }
    int timeout() const { return m_timeout; }
    // Inserts or replaces one extra request header.
    void setHeader(const std::string& name, const std::string& value) { m_headers[name] = value; }
    const std::map<std::string, std::string>& headers() const { return m_headers; }
    void setUserPassword(const std::string& user, const std::string& password);
    const std::string& user() const { return m_user; }

    // Milliseconds without any byte moved after which an untimed request is given up, and the
    // longest reply phase of such a request. Starts at the process-wide setting
    // (httpStallLimitSetting of the program settings, read once).
    void setStallLimit(int milliseconds) { m_stallLimitMs = milliseconds; }
    int stallLimit() const { return m_stallLimitMs; }
    // Bytes one reply may hold. Starts at the process-wide setting (httpMaxReplySetting of the
    // program settings, read once).
    void setMaxReplyBytes(int64_t bytes) { m_maxReplyBytes = bytes; }
    int64_t maxReplyBytes() const { return m_maxReplyBytes; }
    // The system error (errno) the last request of this object ended with, 0 for none; with the
    // request's result it tells a refused connection from a missing route (httpFailureReason).
    int lastOsError() const { return m_lastOsError; }
    // Off by default. On: get(), request() and upload() of this object's own base URL take a kept
    // handle of the same (scheme, host, port, user, password) from HttpHandleCache when there is
    // one, and give it back after a complete answer other than 401, so consecutive requests to a
    // device reuse its connection and Digest state (and never hold an idle connection to the
    // device while opening another). Every option and limit of a request is set afresh each
    // time. A kept handle answered with 401 while credentials are set is closed and the request
    // made once more on a new one (the device may have rebooted or dropped its nonce); any
    // failure closes the handle. getHttps with a CA file and full URLs elsewhere always use a
    // new handle.
    void setReuseConnections(bool on) { m_reuse = on; }
    bool reuseConnections() const { return m_reuse; }
    // Closes every kept handle now (the registry calls it when it stops).
    static void closeIdleConnections();

    // scheme (or "https" for port 443, "http" otherwise) + "://" + host [+ ":" + port] + "/".
    std::string baseUrl() const;
    std::string url(const std::string& path) const;

    // GET of the path; the body argument is ignored.
    int get(const std::string& path, const std::string& body, std::string* response, int* status);
    int get(const std::string& path, std::string* response = nullptr, int* status = nullptr);
    // GET of a full URL over HTTPS. With a CA file the peer is verified against it; without one
    // nothing is verified.
    int getHttps(const std::string& url, const std::string& caFile, std::string* response, int* status);
    // The general request: the method is upper-cased; an empty one is "GET" for an empty body and
    // "POST" otherwise. Any method but a body-less GET sends the body (possibly empty).
    int request(const std::string& path, const std::string& method, const std::string& body,
                std::string* response = nullptr, int* status = nullptr);
    int post(const std::string& path, const std::string& body, std::string* response = nullptr,
             int* status = nullptr);
    // Multipart upload of one file in the part "Filedata" (type application/octet-stream). The
    // part's file name is `fileName`, or the last component of the path when that is empty. An
    // empty file path returns -1 and leaves `status` untouched.
    int upload(const std::string& path, const std::string& filePath, const std::string& fileName,
               std::string* response = nullptr, int* status = nullptr);
    int upload(const std::string& path, const std::string& filePath, std::string* response = nullptr,
               int* status = nullptr);

    // True for a non-empty text beginning with "http:" or "https:" (any letter case).
    static bool isAbsoluteUrl(const std::string& text);
    // The path when absolute or when the base is empty; the base when the path is empty;
    // otherwise base and path joined by exactly one "/" (the path's leading "/" dropped).
    static std::string joinUrl(const std::string& base, const std::string& path);
    // True when "https" occurs anywhere in the URL (case-sensitive).
    static bool isHttpsUrl(const std::string& url);
    // Percent-encoding and decoding through libcurl; on failure the text comes back unchanged.
    static std::string escape(const std::string& text);
    static std::string unescape(const std::string& text);

    // libcurl's global initialisation, once per process (every request calls it).
    static void globalInit();

private:
    std::string guardedUrl(const std::string& path) const;
    // The cache key of a request to `target`, when it may take a kept handle.
    std::optional<HttpHandleKey> reuseKey(const std::string& target, const std::string& caFile) const;
    // Runs setup(handle, &status) (which sets the options and performs) on a leased handle.
    template <class Setup>
    int withLease(const HttpHandleKey* key, std::string* response, int* status, Setup&& setup);

    std::string m_scheme;
    std::string m_host;
    uint16_t m_port = 0;
    int m_timeout = -1;
    std::map<std::string, std::string> m_headers;
    std::string m_user;
    std::string m_password;
    int m_stallLimitMs;
    int64_t m_maxReplyBytes;
    int m_lastOsError = 0;
    bool m_reuse = false;
};

} // namespace zyn
