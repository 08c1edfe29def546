/*
 * Constructs the shared HttpCurl and converts wide upload names to the narrow text it takes.
 */
#include "registry/HttpClient.h"

#include "common/StringUtil.h"

namespace zyn {

HttpClient::HttpClient() : m_curl(std::make_shared<HttpCurl>())
{}

// Each construction makes a new HttpCurl; only copying a client shares one.
HttpClient::HttpClient(const std::string& scheme, const std::string& host, int port)
    : m_curl(std::make_shared<HttpCurl>(scheme, host, port))
{}

int HttpClient::upload(const std::string& path, const std::wstring& filePath, const std::wstring& fileName,
                       std::string* response, int* status)
{
    return m_curl->upload(path, toMultiByte(filePath, kCodePageAnsi), toMultiByte(fileName, kCodePageAnsi),
                          response, status);
}

int HttpClient::upload(const std::string& path, const std::wstring& filePath, std::string* response,
                       int* status)
{
    // Goes through the four-part form so that the path conversion stays in one place.
    return upload(path, filePath, std::wstring(), response, status);
}

} // namespace zyn
