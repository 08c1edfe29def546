#pragma once

// One HTTP(S) request configuration and the routines that build and perform a request with
// libcurl. Every request is synchronous and uses its own easy handle: nothing (connection,
// cookies, authentication state) survives from one request to the next.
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
// Stall limit: requests that run without a time-out (posts with no time-out set, and every
// upload) are ended when no byte has moved in either direction for the stall limit, so a device
// that goes silent cannot hold the calling thread for ever. It is never a total limit: a long
// transfer that keeps moving, or a device that answers after a silence shorter than the limit,
// still succeeds. The limit is checked about once a second.

#include <cstdint>
#include <map>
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

class HttpCurl
{
public:
    HttpCurl();
    HttpCurl(const std::string& scheme, const std::string& host, int port);

    void setScheme(const std::string& scheme) { scheme_ = scheme; }
    const std::string& scheme() const { return scheme_; }
    void setHost(const std::string& host) { host_ = host; }
    const std::string& host() const { return host_; }
    void setPort(int port) { port_ = static_cast<uint16_t>(port); }
    uint16_t port() const { return port_; }
    // Milliseconds; 0 or less means none was set.
    void setTimeout(int milliseconds) { timeout_ = milliseconds; }
    int timeout() const { return timeout_; }
    // Inserts or replaces one extra request header.
    void setHeader(const std::string& name, const std::string& value) { headers_[name] = value; }
    const std::map<std::string, std::string>& headers() const { return headers_; }
    void setUserPassword(const std::string& user, const std::string& password);
    const std::string& user() const { return user_; }

    // Milliseconds without any byte moved after which an untimed request is given up. Starts at
    // the process-wide setting (httpStallLimitSetting of the program settings, read once).
    void setStallLimit(int milliseconds) { stallLimitMs_ = milliseconds; }
    int stallLimit() const { return stallLimitMs_; }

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
    std::string scheme_;
    std::string host_;
    uint16_t port_ = 0;
    int timeout_ = -1;
    std::map<std::string, std::string> headers_;
    std::string user_;
    std::string password_;
    int stallLimitMs_;
};

} // namespace zyn
