/*
 * Gives callers a small value type in front of HttpCurl. Setters change the shared configuration,
 * and the request methods hand their arguments to the same object and return its result unchanged.
 * No state is kept here besides the pointer, so the order that matters is to set address,
 * credentials and limits before the request that needs them.
 */
#pragma once

// The HTTP client handle the rest of the program uses. It shares one HttpCurl configuration
// (copies of a client share it) and forwards every operation to it; see HttpCurl.h for the
// request rules and limits. Upload paths are wide text, converted once to UTF-8 here; the narrow
// forms take UTF-8 as it is.

#include "registry/HttpCurl.h"

#include <memory>
#include <string>

namespace zyn {

class HttpClient final
{
public:
    // Use a constructor, not a copy, when a client needs settings of its own: a setHost on a copy
    // also redirects the client it was copied from.
    HttpClient();
    HttpClient(const std::string& scheme, const std::string& host, int port);

    void setScheme(const std::string& scheme) { m_curl->setScheme(scheme); }
    void setHost(const std::string& host) { m_curl->setHost(host); }
    void setPort(int port) { m_curl->setPort(port); }
    void setTimeout(int milliseconds) { m_curl->setTimeout(milliseconds); }
    int timeout() const { return m_curl->timeout(); }
    void setHeader(const std::string& name, const std::string& value) { m_curl->setHeader(name, value); }
    void setUserPassword(const std::string& user, const std::string& password)
    {
        m_curl->setUserPassword(user, password);
    }
    void setStallLimit(int milliseconds) { m_curl->setStallLimit(milliseconds); }
    int stallLimit() const { return m_curl->stallLimit(); }
    void setMaxReplyBytes(int64_t bytes) { m_curl->setMaxReplyBytes(bytes); }
    int64_t maxReplyBytes() const { return m_curl->maxReplyBytes(); }
    int lastOsError() const { return m_curl->lastOsError(); }
    void setReuseConnections(bool on) { m_curl->setReuseConnections(on); }

    std::string baseUrl() const { return m_curl->baseUrl(); }
    std::string url(const std::string& path) const { return m_curl->url(path); }

    int get(const std::string& path, const std::string& body, std::string* response, int* status)
    {
        return m_curl->get(path, body, response, status);
    }
    // The form with a body has no default arguments, so a call with just a path, or a path and a
    // pointer, comes here. Either pointer may be left out and is then passed on as null.
    int get(const std::string& path, std::string* response = nullptr, int* status = nullptr)
    {
        return m_curl->get(path, response, status);
    }
    int post(const std::string& path, const std::string& body, std::string* response = nullptr,
             int* status = nullptr)
    {
        return m_curl->post(path, body, response, status);
    }
    int upload(const std::string& path, const std::wstring& filePath, const std::wstring& fileName,
               std::string* response = nullptr, int* status = nullptr);
    // Told apart from the form with a file name by its third argument, a pointer instead of wide
    // text.
    int upload(const std::string& path, const std::wstring& filePath, std::string* response = nullptr,
               int* status = nullptr);
    int upload(const std::string& path, const std::string& filePath, const std::string& fileName,
               std::string* response = nullptr, int* status = nullptr)
    {
        return m_curl->upload(path, filePath, fileName, response, status);
    }

    // The text helpers are static and work without a client or a configured host.
    static bool isAbsoluteUrl(const std::string& text) { return HttpCurl::isAbsoluteUrl(text); }
    static std::string joinUrl(const std::string& base, const std::string& path)
    {
        return HttpCurl::joinUrl(base, path);
    }
    static std::string escape(const std::string& text) { return HttpCurl::escape(text); }
    static std::string unescape(const std::string& text) { return HttpCurl::unescape(text); }

private:
    // Set by both constructors and dereferenced without a test everywhere. Moving from a client
    // leaves this null, so a moved-from client must be assigned again before any other use.
    std::shared_ptr<HttpCurl> m_curl;
};

} // namespace zyn
