#include "registry/HttpCurl.h"

#include "common/IniFile.h"
#include "common/Log.h"
#include "common/StringUtil.h"
#include "registry/HttpHandleCache.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

namespace zyn {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHandleFailed = 2;
constexpr size_t kReplyFirstReserve = 64 * 1024;

int64_t msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// Room for `more` bytes in a reply that may grow to `limit`: doubling, but never reserving past
// the limit, so a reply at the cap holds at most the cap (plus, while it moves, the old buffer).
void reserveFor(std::string& reply, size_t more, size_t limit)
{
    const size_t need = reply.size() + more;
    if (need <= reply.capacity())
        return;
    const size_t doubled = std::max(2 * reply.capacity(), kReplyFirstReserve);
    reply.reserve(std::max(need, std::min(doubled, limit)));
}

// Watches one transfer: takes the reply under its cap and, for untimed requests, ends the
// transfer on a stall or an overlong reply phase. Its callbacks never throw.
struct TransferGuard
{
    enum class End { None, Stall, ReplyPhase, TooLarge, NoMemory };

    std::string* reply = nullptr;
    size_t replyLimit = 0; // the reply text's size at the start plus the cap
    int64_t cap = 0;
    int64_t received = 0;
    int64_t limitMs = 0; // stall and reply-phase limit; 0: none
    curl_off_t moved = -1;
    Clock::time_point movedAt = Clock::now();
    curl_off_t sent = -1;
    curl_off_t sendTotal = -1;
    Clock::time_point sentAt = Clock::now();
    End end = End::None;

    static size_t onData(char* data, size_t size, size_t count, void* self) noexcept
    {
        auto* g = static_cast<TransferGuard*>(self);
        const size_t n = size * count;
        if (g->received + static_cast<int64_t>(n) > g->cap) {
            g->end = End::TooLarge;
            return 0; // libcurl ends the transfer
        }
        g->received += static_cast<int64_t>(n);
        if (!g->reply)
            return n;
        try {
            reserveFor(*g->reply, n, g->replyLimit);
            g->reply->append(data, n);
        } catch (...) {
            g->end = End::NoMemory;
            return 0;
        }
        return n;
    }

    static int onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t upTotal,
                          curl_off_t uploaded) noexcept
    {
        auto* g = static_cast<TransferGuard*>(self);
        const Clock::time_point now = Clock::now();
        if (downloaded + uploaded != g->moved) {
            g->moved = downloaded + uploaded;
            g->movedAt = now;
        } else if (msBetween(g->movedAt, now) >= g->limitMs) {
            g->end = End::Stall;
            return 1;
        }
        // The reply phase runs from the last move of the request body (each authentication
        // round sends it again) once all of it is out.
        if (uploaded != g->sent || upTotal != g->sendTotal) {
            g->sent = uploaded;
            g->sendTotal = upTotal;
            g->sentAt = now;
        } else if (uploaded >= upTotal && msBetween(g->sentAt, now) >= g->limitMs) {
            g->end = End::ReplyPhase;
            return 1;
        }
        return 0;
    }

    // Every transfer: the reply under the cap.
    void watchReply(CURL* h, std::string* response, int64_t maxBytes)
    {
        reply = response;
        cap = maxBytes;
        replyLimit = (response ? response->size() : 0) + static_cast<size_t>(maxBytes);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TransferGuard::onData);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    }

    // Untimed posts and uploads: the stall and reply-phase limits.
    void watchTime(CURL* h, int limit)
    {
        if (limit <= 0)
            return;
        limitMs = limit;
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TransferGuard::onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit));
    }

    // libcurl's result, with the transfers this guard ended given their own codes.
    int result(CURLcode rc, const std::string& url) const
    {
        switch (end) {
        case End::Stall:
            ZYN_LOGW("nothing moved for %lld ms, transfer ended: %s", static_cast<long long>(limitMs),
                     url.c_str());
            return CURLE_OPERATION_TIMEDOUT;
        case End::ReplyPhase:
            ZYN_LOGW("reply not finished within %lld ms, transfer ended: %s", static_cast<long long>(limitMs),
                     url.c_str());
            return CURLE_OPERATION_TIMEDOUT;
        case End::NoMemory:
            ZYN_LOGE("no memory for the reply, transfer ended: %s", url.c_str());
            return CURLE_OUT_OF_MEMORY;
        case End::TooLarge: break;
        case End::None:
            if (rc != CURLE_FILESIZE_EXCEEDED)
                return rc;
            break;
        }
        ZYN_LOGW("reply larger than %lld bytes, transfer ended: %s", static_cast<long long>(cap),
                 url.c_str());
        return CURLE_FILESIZE_EXCEEDED;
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

// Puts back the defaults of every option a request of this file may have set, keeping what
// curl_easy_reset would drop: the open connection, the TLS session and the Digest state.
void clearRequestOptions(CURL* c)
{
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L); // last: the body options above switch to POST
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, nullptr);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 0L);
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, 60000L);
    curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
}

// The easy handle of one request. With a key (and unless a fresh one is asked for), an idle
// handle of that device is taken from the cache when there is one. finish() gives the handle
// back after a complete answer other than 401; after anything else (and without a key) the
// handle closes with the lease.
class Lease final
{
public:
    Lease(const HttpHandleKey* key, bool fresh) : m_key(key)
    {
        if (m_key && !fresh && (m_handle = static_cast<CURL*>(HttpHandleCache::instance().take(*m_key)))) {
            m_reused = true;
            clearRequestOptions(m_handle);
            return;
        }
        m_handle = makeEasy().release();
    }
    ~Lease() { HttpHandleCache::close(m_handle); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    CURL* get() const { return m_handle; }
    bool reused() const { return m_reused; }
    void finish(int result, int status)
    {
        if (m_key && result == CURLE_OK && status != 401)
            HttpHandleCache::instance().give(*m_key, std::exchange(m_handle, nullptr));
    }

private:
    const HttpHandleKey* m_key;
    CURL* m_handle = nullptr;
    bool m_reused = false;
};

void setNoVerify(CURL* h)
{
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
}

// Both credentials go to libcurl as separate options, so a ':' in the user name stays in it.
void setCredentials(CURL* h, const std::string& user, const std::string& password)
{
    if (user.empty() && password.empty())
        return;
    curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    // Redirects are never followed, so this counts only the repeats for a challenge.
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kHttpMaxAuthRounds);
}

void setTimeouts(CURL* h, int milliseconds)
{
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(milliseconds));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(milliseconds));
    curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(milliseconds));
}

// Performs the transfer: the result code (see TransferGuard::result), the HTTP status on 0, and
// the system error the transfer ended with.
int perform(CURL* h, const TransferGuard& guard, const std::string& url, int* status, int& osError)
{
    CURLcode rc = curl_easy_perform(h);
    long code = -1;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    long os = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os);
    osError = static_cast<int>(os);
    if (rc == CURLE_TOO_MANY_REDIRECTS && code == 401) {
        ZYN_LOGW("authentication repeated %ld times, giving up with 401: %s", kHttpMaxAuthRounds,
                 url.c_str());
        rc = CURLE_OK;
    }
    const int result = guard.result(rc, url);
    if (result == CURLE_OK && status)
        *status = static_cast<int>(code);
    return result;
}

// Runs a request routine; an exception (a failed allocation) becomes CURLE_OUT_OF_MEMORY.
template <class Routine>
int guarded(Routine&& routine) noexcept
{
    try {
        return routine();
    } catch (const std::exception& e) {
        ZYN_LOGE("request not made: %s", e.what());
        return CURLE_OUT_OF_MEMORY;
    } catch (...) {
        return CURLE_OUT_OF_MEMORY;
    }
}

int defaultStallLimitMs()
{
    static const int limit = httpStallLimitSetting(IniFile::programIniInstance()) * 1000;
    return limit;
}

int64_t defaultMaxReplyBytes()
{
    static const int64_t limit = httpMaxReplySetting(IniFile::programIniInstance());
    return limit;
}

} // namespace

int httpStallLimitSetting(const IniFile& settings)
{
    const int seconds =
        settings.getInt(std::string(kHttpStallKey), kHttpStallDefaultSeconds, std::string(kHttpStallSection));
    return seconds < kHttpStallMinimumSeconds ? kHttpStallMinimumSeconds : seconds;
}

int64_t httpMaxReplySetting(const IniFile& settings)
{
    const int64_t bytes = settings.getInt64(std::string(kHttpMaxReplyKey), kHttpMaxReplyDefaultBytes,
                                            std::string(kHttpStallSection));
    return bytes < kHttpMaxReplyMinimumBytes ? kHttpMaxReplyMinimumBytes : bytes;
}

std::string httpFailureReason(int code, int osError)
{
    switch (code) {
    case CURLE_OK: return "none";
    case CURLE_OPERATION_TIMEDOUT: return "time-out";
    case CURLE_FILESIZE_EXCEEDED: return "reply too large";
    case CURLE_OUT_OF_MEMORY: return "out of memory";
    case CURLE_COULDNT_CONNECT:
        switch (osError) {
        case ECONNREFUSED: return "refused";
        case EHOSTUNREACH:
        case ENETUNREACH: return "no route";
        case ETIMEDOUT: return "time-out";
        default: break;
        }
        return "no connection";
    default: break;
    }
    if (code == -1)
        return "no file to upload";
    return curl_easy_strerror(static_cast<CURLcode>(code));
}

void HttpCurl::closeIdleConnections()
{
    HttpHandleCache::closeIdleOfInstance();
}

void HttpCurl::globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

HttpCurl::HttpCurl() : m_stallLimitMs(defaultStallLimitMs()), m_maxReplyBytes(defaultMaxReplyBytes())
{
    globalInit();
}

HttpCurl::HttpCurl(const std::string& scheme, const std::string& host, int port) : HttpCurl()
{
    m_scheme = scheme;
    m_host = host;
    m_port = static_cast<uint16_t>(port);
}

void HttpCurl::setUserPassword(const std::string& user, const std::string& password)
{
    m_user = user;
    m_password = password;
}

std::string HttpCurl::baseUrl() const
{
    std::string out = !m_scheme.empty() ? m_scheme : m_port == 443 ? "https" : "http";
    out += "://";
    out += m_host;
    if (m_port != 0)
        out += ":" + std::to_string(m_port);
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

std::string HttpCurl::guardedUrl(const std::string& path) const
{
    try {
        return url(path);
    } catch (...) {
        return std::string();
    }
}

std::optional<HttpHandleKey> HttpCurl::reuseKey(const std::string& target, const std::string& caFile) const
{
    if (!m_reuse || !caFile.empty() || isAbsoluteUrl(target) == false)
        return std::nullopt;
    try {
        const std::string base = baseUrl();
        if (target.compare(0, base.size(), base) != 0)
            return std::nullopt; // a full URL of somewhere else
        return HttpHandleKey{isHttpsUrl(target) ? "https" : "http", m_host, m_port, m_user, m_password};
    } catch (...) {
        return std::nullopt;
    }
}

template <class Setup>
int HttpCurl::withLease(const HttpHandleKey* key, std::string* response, int* status, Setup&& setup)
{
    if (status)
        *status = -1;
    m_lastOsError = 0;
    return guarded([&] {
        const size_t kept = response ? response->size() : 0;
        bool fresh = false;
        for (;;) {
            Lease lease(key, fresh);
            if (!lease.get())
                return kHandleFailed;
            int got = -1;
            const int result = setup(lease.get(), &got);
            lease.finish(result, got);
            // A kept handle refused with 401 may carry Digest state the device no longer honours
            // (it rebooted, or its nonce expired without a "stale" mark): once more on a new one.
            if (lease.reused() && result == CURLE_OK && got == 401
                && !(m_user.empty() && m_password.empty())) {
                fresh = true;
                if (response)
                    response->resize(kept);
                continue;
            }
            if (result == CURLE_OK && status)
                *status = got;
            return result;
        }
    });
}

int HttpCurl::get(const std::string& path, const std::string&, std::string* response, int* status)
{
    return get(path, response, status);
}

int HttpCurl::get(const std::string& path, std::string* response, int* status)
{
    // The TLS options below only matter for an "https" URL; a plain one ignores them.
    return guarded([&] { return getHttps(url(path), std::string(), response, status); });
}

int HttpCurl::getHttps(const std::string& target, const std::string& caFile, std::string* response,
                       int* status)
{
    const auto key = reuseKey(target, caFile);
    return withLease(key ? &*key : nullptr, response, status, [&](CURL* c, int* got) {
        curl_easy_setopt(c, CURLOPT_URL, target.c_str());
        curl_easy_setopt(c, CURLOPT_READFUNCTION, nullptr);
        TransferGuard guard;
        guard.watchReply(c, response, m_maxReplyBytes);
        setCredentials(c, m_user, m_password);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        if (caFile.empty()) {
            setNoVerify(c);
        } else {
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
        }
        if (m_timeout > 0) {
            setTimeouts(c, m_timeout);
        } else {
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 3L);
            curl_easy_setopt(c, CURLOPT_TIMEOUT, 3L);
        }
        return perform(c, guard, target, got, m_lastOsError);
    });
}

namespace {

// The method sent for (method, body): upper-cased; empty is "GET" without a body, "POST" with one.
// Any method but a body-less GET sends the body, possibly empty.
void setMethodAndBody(CURL* c, const std::string& method, const std::string& body)
{
    std::string verb = toUpperCopy(method);
    if (verb.empty())
        verb = body.empty() ? "GET" : "POST";
    if (body.empty() && verb == "GET")
        return;
    if (verb == "POST")
        curl_easy_setopt(c, CURLOPT_POST, 1L);
    else
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str()); // libcurl keeps a copy
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
}

} // namespace

int HttpCurl::request(const std::string& path, const std::string& method, const std::string& body,
                      std::string* response, int* status)
{
    const std::string target = guardedUrl(path);
    const auto key = reuseKey(target, std::string());
    return withLease(key ? &*key : nullptr, response, status, [&](CURL* c, int* got) {
        curl_easy_setopt(c, CURLOPT_URL, target.c_str());

        curl_slist* list = nullptr;
        for (const auto& [name, value] : m_headers)
            list = curl_slist_append(list, (name + ":" + value).c_str());
        std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(list, &curl_slist_free_all);
        if (list)
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

        setCredentials(c, m_user, m_password);
        TransferGuard guard;
        guard.watchReply(c, response, m_maxReplyBytes);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        if (isHttpsUrl(target))
            setNoVerify(c);
        setMethodAndBody(c, method, body);
        if (m_timeout > 0)
            setTimeouts(c, m_timeout);
        else
            guard.watchTime(c, m_stallLimitMs);
        return perform(c, guard, target, got, m_lastOsError);
    });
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
    // A file that cannot be read fails as libcurl's read would, before anything is sent (libcurl
    // would otherwise announce a body of unknown length first).
    if (FILE* f = std::fopen(filePath.c_str(), "rb")) {
        std::fclose(f);
    } else {
        if (status)
            *status = -1;
        m_lastOsError = 0;
        return static_cast<int>(CURLE_READ_ERROR);
    }
    const std::string target = guardedUrl(path);
    const auto key = reuseKey(target, std::string());
    return withLease(key ? &*key : nullptr, response, status, [&](CURL* c, int* got) {
        std::string partName = fileName;
        if (partName.empty()) {
            const size_t slash = filePath.find_last_of("\\/");
            partName = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
        }
        curl_easy_setopt(c, CURLOPT_URL, target.c_str());

        std::unique_ptr<curl_mime, void (*)(curl_mime*)> form(curl_mime_init(c), &curl_mime_free);
        curl_mimepart* part = curl_mime_addpart(form.get());
        curl_mime_name(part, "Filedata");
        curl_mime_filedata(part, filePath.c_str());
        curl_mime_filename(part, partName.c_str());
        curl_mime_type(part, "application/octet-stream");

        setCredentials(c, m_user, m_password);
        curl_easy_setopt(c, CURLOPT_MIMEPOST, form.get());
        if (isHttpsUrl(target))
            setNoVerify(c);
        TransferGuard guard;
        guard.watchReply(c, response, m_maxReplyBytes);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        guard.watchTime(c, m_stallLimitMs);
        return perform(c, guard, target, got, m_lastOsError);
    });
}

} // namespace zyn
