#include "registry/HttpCurl.h"

#include "common/IniFile.h"
#include "common/StringUtil.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

namespace zyn {

namespace {

constexpr int kHandleFailed = 2;

size_t appendChunk(char* data, size_t size, size_t count, void* target)
{
    const size_t n = size * count;
    if (target)
        static_cast<std::string*>(target)->append(data, n);
    return n;
}

// Ends a transfer once no byte has moved for the limit.
struct StallGuard
{
    using Clock = std::chrono::steady_clock;
    int64_t limitMs = 0;
    curl_off_t moved = -1;
    Clock::time_point since = Clock::now();

    static int onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
    {
        auto* g = static_cast<StallGuard*>(self);
        const Clock::time_point now = Clock::now();
        if (downloaded + uploaded != g->moved) {
            g->moved = downloaded + uploaded;
            g->since = now;
            return 0;
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - g->since).count() >= g->limitMs
                   ? 1
                   : 0;
    }

    void install(CURL* h, int limit)
    {
        if (limit <= 0)
            return;
        limitMs = limit;
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &StallGuard::onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit));
    }
};

struct EasyDeleter
{
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

Easy makeEasy()
{
    HttpCurl::globalInit();
    return Easy(curl_easy_init());
}

void setWriter(CURL* h, std::string* response)
{
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendChunk);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, response);
}

void setNoVerify(CURL* h)
{
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
}

int perform(CURL* h, int* status)
{
    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK && status) {
        long code = -1;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
        *status = static_cast<int>(code);
    }
    return static_cast<int>(rc);
}

int defaultStallLimitMs()
{
    static const int limit = httpStallLimitSetting(IniFile::programIniInstance()) * 1000;
    return limit;
}

} // namespace

int httpStallLimitSetting(const IniFile& settings)
{
    const int seconds =
        settings.getInt(std::string(kHttpStallKey), kHttpStallDefaultSeconds, std::string(kHttpStallSection));
    return seconds < kHttpStallMinimumSeconds ? kHttpStallMinimumSeconds : seconds;
}

void HttpCurl::globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

HttpCurl::HttpCurl() : stallLimitMs_(defaultStallLimitMs())
{
    globalInit();
}

HttpCurl::HttpCurl(const std::string& scheme, const std::string& host, int port) : HttpCurl()
{
    scheme_ = scheme;
    host_ = host;
    port_ = static_cast<uint16_t>(port);
}

void HttpCurl::setUserPassword(const std::string& user, const std::string& password)
{
    user_ = user;
    password_ = password;
}

std::string HttpCurl::baseUrl() const
{
    std::string out = !scheme_.empty() ? scheme_ : port_ == 443 ? "https" : "http";
    out += "://";
    out += host_;
    if (port_ != 0)
        out += ":" + std::to_string(port_);
    out += "/";
    return out;
}

std::string HttpCurl::url(const std::string& path) const
{
    return joinUrl(baseUrl(), path);
}

bool HttpCurl::isAbsoluteUrl(const std::string& text)
{
    return !text.empty() && (startsWith(text, "http:", true) || startsWith(text, "https:", true));
}

std::string HttpCurl::joinUrl(const std::string& base, const std::string& path)
{
    if (isAbsoluteUrl(path) || base.empty())
        return path;
    if (path.empty())
        return base;
    const size_t first = path.find_first_not_of('/');
    const std::string rest = first == std::string::npos ? std::string() : path.substr(first);
    return base.back() == '/' ? base + rest : base + "/" + rest;
}

bool HttpCurl::isHttpsUrl(const std::string& url)
{
    return url.find("https") != std::string::npos;
}

std::string HttpCurl::escape(const std::string& text)
{
    Easy h = makeEasy();
    if (!h)
        return text;
    char* out = curl_easy_escape(h.get(), text.data(), static_cast<int>(text.size()));
    if (!out)
        return text;
    std::string result(out);
    curl_free(out);
    return result;
}

std::string HttpCurl::unescape(const std::string& text)
{
    Easy h = makeEasy();
    if (!h)
        return text;
    int length = 0;
    char* out = curl_easy_unescape(h.get(), text.data(), static_cast<int>(text.size()), &length);
    if (!out)
        return text;
    std::string result(out, static_cast<size_t>(length));
    curl_free(out);
    return result;
}

// Both credentials go to libcurl as separate options, so a ':' in the user name stays in it.
static void setCredentials(CURL* h, const std::string& user, const std::string& password)
{
    if (user.empty() && password.empty())
        return;
    curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
}

int HttpCurl::get(const std::string& path, const std::string&, std::string* response, int* status)
{
    return get(path, response, status);
}

int HttpCurl::get(const std::string& path, std::string* response, int* status)
{
    // The TLS options below only matter for an "https" URL; a plain one ignores them.
    return getHttps(url(path), std::string(), response, status);
}

int HttpCurl::getHttps(const std::string& target, const std::string& caFile, std::string* response,
                       int* status)
{
    if (status)
        *status = -1;
    Easy h = makeEasy();
    if (!h)
        return kHandleFailed;
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, target.c_str());
    curl_easy_setopt(c, CURLOPT_READFUNCTION, nullptr);
    setWriter(c, response);
    setCredentials(c, user_, password_);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (caFile.empty()) {
        setNoVerify(c);
    } else {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    }
    if (timeout_ > 0) {
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_));
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_));
        curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(timeout_));
    } else {
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 3L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, 3L);
    }
    return perform(c, status);
}

int HttpCurl::request(const std::string& path, const std::string& method, const std::string& body,
                      std::string* response, int* status)
{
    if (status)
        *status = -1;
    const std::string target = url(path);
    Easy h = makeEasy();
    if (!h)
        return kHandleFailed;
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, target.c_str());

    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers_)
        list = curl_slist_append(list, (name + ":" + value).c_str());
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(list, &curl_slist_free_all);
    if (list)
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

    setCredentials(c, user_, password_);
    setWriter(c, response);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (isHttpsUrl(target))
        setNoVerify(c);

    std::string verb = toUpperCopy(method);
    if (verb.empty())
        verb = body.empty() ? "GET" : "POST";
    if (!(body.empty() && verb == "GET")) {
        if (verb == "POST")
            curl_easy_setopt(c, CURLOPT_POST, 1L);
        else
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }

    StallGuard stall;
    if (timeout_ > 0) {
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_));
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_));
        curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(timeout_));
    } else {
        stall.install(c, stallLimitMs_);
    }
    return perform(c, status);
}

int HttpCurl::post(const std::string& path, const std::string& body, std::string* response, int* status)
{
    return request(path, "POST", body, response, status);
}

int HttpCurl::upload(const std::string& path, const std::string& filePath, std::string* response, int* status)
{
    return upload(path, filePath, std::string(), response, status);
}

int HttpCurl::upload(const std::string& path, const std::string& filePath, const std::string& fileName,
                     std::string* response, int* status)
{
    if (filePath.empty())
        return -1;
    std::string partName = fileName;
    if (partName.empty()) {
        const size_t slash = filePath.find_last_of("\\/");
        partName = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
    }
    if (status)
        *status = -1;
    // A file that cannot be read fails as libcurl's read would, before anything is sent (libcurl
    // would otherwise announce a body of unknown length first).
    if (FILE* f = std::fopen(filePath.c_str(), "rb"))
        std::fclose(f);
    else
        return CURLE_READ_ERROR;
    Easy h = makeEasy();
    if (!h)
        return kHandleFailed;
    CURL* c = h.get();
    const std::string target = url(path);
    curl_easy_setopt(c, CURLOPT_URL, target.c_str());

    std::unique_ptr<curl_mime, void (*)(curl_mime*)> form(curl_mime_init(c), &curl_mime_free);
    curl_mimepart* part = curl_mime_addpart(form.get());
    curl_mime_name(part, "Filedata");
    curl_mime_filedata(part, filePath.c_str());
    curl_mime_filename(part, partName.c_str());
    curl_mime_type(part, "application/octet-stream");

    setCredentials(c, user_, password_);
    curl_easy_setopt(c, CURLOPT_MIMEPOST, form.get());
    if (isHttpsUrl(target))
        setNoVerify(c);
    setWriter(c, response);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    StallGuard stall;
    stall.install(c, stallLimitMs_);
    return perform(c, status);
}

} // namespace zyn
