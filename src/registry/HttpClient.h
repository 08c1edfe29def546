#pragma once

// The HTTP client handle the rest of the program uses. It shares one HttpCurl configuration
// (copies of a client share it) and forwards every operation to it; see HttpCurl.h for the
// request rules. Upload paths are wide text, converted to the narrow (UTF-8) form here.

#include "registry/HttpCurl.h"

#include <memory>
#include <string>

namespace zyn {

class HttpClient
{
public:
    HttpClient();
    HttpClient(const std::string& scheme, const std::string& host, int port);

    void setScheme(const std::string& scheme) { curl_->setScheme(scheme); }
    void setHost(const std::string& host) { curl_->setHost(host); }
    void setPort(int port) { curl_->setPort(port); }
    void setTimeout(int milliseconds) { curl_->setTimeout(milliseconds); }
    int timeout() const { return curl_->timeout(); }
    void setHeader(const std::string& name, const std::string& value) { curl_->setHeader(name, value); }
    void setUserPassword(const std::string& user, const std::string& password)
    {
        curl_->setUserPassword(user, password);
    }
    void setStallLimit(int milliseconds) { curl_->setStallLimit(milliseconds); }
    int stallLimit() const { return curl_->stallLimit(); }

    std::string baseUrl() const { return curl_->baseUrl(); }
    std::string url(const std::string& path) const { return curl_->url(path); }

    int get(const std::string& path, const std::string& body, std::string* response, int* status)
    {
        return curl_->get(path, body, response, status);
    }
    int get(const std::string& path, std::string* response = nullptr, int* status = nullptr)
    {
        return curl_->get(path, response, status);
    }
    int post(const std::string& path, const std::string& body, std::string* response = nullptr,
             int* status = nullptr)
    {
        return curl_->post(path, body, response, status);
    }
    int upload(const std::string& path, const std::wstring& filePath, const std::wstring& fileName,
               std::string* response = nullptr, int* status = nullptr);
    int upload(const std::string& path, const std::wstring& filePath, std::string* response = nullptr,
               int* status = nullptr);

    static bool isAbsoluteUrl(const std::string& text) { return HttpCurl::isAbsoluteUrl(text); }
    static std::string joinUrl(const std::string& base, const std::string& path)
    {
        return HttpCurl::joinUrl(base, path);
    }
    static std::string escape(const std::string& text) { return HttpCurl::escape(text); }
    static std::string unescape(const std::string& text) { return HttpCurl::unescape(text); }

private:
    std::shared_ptr<HttpCurl> curl_;
};

} // namespace zyn
