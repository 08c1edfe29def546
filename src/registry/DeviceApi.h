#pragma once

// Client of a device's XML-over-HTTP interface. Every function has an API name; its URL is the
// device's base URL followed by that name. Queries are GETs, changes POSTs of an XML document
// (one form-text exception, GetBitRateLists).
//
// A request tries the device's addresses in order and stops at the first HTTP answer of any
// status (a 401 from the first address is not retried on the second); the result is that
// answer's HTTP status, or -1 for an empty API name, an empty address list, or when no address
// answered. The reply text receives the answering address's body only: bytes that an address sent
// before it failed are dropped before the next address is tried.
//
// Log records (while logging is on) name the function as "get", "post", "uploadFile",
// "importConfig" or "activateDevice": one record when a request starts, one per address tried
// (with libcurl's code and the reason when nothing answered: time-out, refused, no route...). A
// post's body never reaches the log: it carries passwords and password digests; a reply reaches it
// masked (zyn::maskSecrets) and cut to its first kLoggedReplyLength bytes.
//
// An object serves one call or a short sequence of calls on one thread and keeps nothing between
// requests but its fields; every request builds a new HTTP client. Requests take a kept
// libcurl handle of the same device address, port and credentials when one is idle (see
// HttpCurl::setReuseConnections), so consecutive requests to a device, even through different
// objects, reuse its connection and Digest state; uploads too.

#include "platform/CMarkupSTL.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zyn {
class HttpClient;
}

class DeviceApi final
{
public:
    // The declaration that opens the request documents, with its CR LF.
    static constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    // The namespace of the configuration envelope.
    static constexpr const char* kXmlNamespace = "http://www.zyn-device.local/ver10";
    // The NTP server written by setTimeConfig.
    static constexpr const char* kDefaultNtpServer = "pool.ntp.org";
    // The key text of the ONVIF password when neither an ONVIF user nor a user is given.
    static constexpr const char* kDefaultAdminName = "admin";
    // Bytes of a reply shown in its log record.
    static constexpr size_t kLoggedReplyLength = 1024;

    // Dual-system states as the devices name them.
    static constexpr const char* DUAL_NORMAL = "DUAL_NORMAL";
    static constexpr const char* DUAL_UPDATING = "DUAL_UPDATING";
    static constexpr const char* DUAL_RUN_OBSERVE = "DUAL_RUN_OBSERVE";
    static constexpr const char* DUAL_SYNC = "DUAL_SYNC";
    static constexpr const char* DUAL_ROLLBACK = "DUAL_ROLLBACK";
    static constexpr const char* DUAL_UPDATE_FAIL = "DUAL_UPDATE_FAIL";
    static constexpr const char* DUAL_UPDATE_START = "DUAL_UPDATE_START";
    static constexpr const char* DUAL_FLUSH_COMPLETE = "DUAL_FLUSH_COMPLETE";
    static constexpr const char* DUAL_FLUSH_FAIL = "DUAL_FLUSH_FAIL";
    static constexpr const char* DUAL_MONITOR = "DUAL_MONITOR";
    static constexpr const char* DUAL_MONITOR_FAIL = "DUAL_MONITOR_FAIL";
    static constexpr const char* DUAL_RUN_FAIL = "DUAL_RUN_FAIL";
    static constexpr const char* DUAL_SYNC_FAIL = "DUAL_SYNC_FAIL";
    static constexpr const char* DUAL_SYNC_ROLLBACK = "DUAL_SYNC_ROLLBACK";
    static constexpr const char* DUAL_SYNC_ROLLBACK_FAIL = "DUAL_SYNC_ROLLBACK_FAIL";

    DeviceApi(const std::string& mac, const std::string& firstAddress, const std::string& secondAddress,
              int port);

    // Clears the list, then appends each address that is not empty.
    void setAddresses(const std::string& first, const std::string& second);
    const std::vector<std::string>& addresses() const { return m_addresses; }

    DeviceApi& setUser(const std::string& user);
    DeviceApi& setPassword(const std::string& password);
    DeviceApi& setHttps(bool https);
    DeviceApi& setTimeout(int milliseconds); // 0 or less: the HTTP client's defaults
    // Milliseconds without a byte moved after which an untimed post or an upload is given up;
    // 0 or less keeps the HTTP client's setting.
    DeviceApi& setStallLimit(int milliseconds);
    DeviceApi& setLogging(bool on);

    int port() const { return m_port; }
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    int timeout() const { return m_timeout; }
    bool https() const { return m_https; }
    const std::string& mac() const { return m_mac; }

    // ---- core requests ------------------------------------------------------------------------
    int get(const std::string& api, std::string& reply);
    int post(const std::string& api, const std::string& body, std::string& reply);
    int uploadFile(const std::string& api, const std::wstring& filePath, std::string& reply);
    // The same, loading any HTTP answer (status > 0) into the reply document.
    int getXml(const std::string& api, CMarkupSTL& reply);
    int postXml(const std::string& api, const std::string& body, CMarkupSTL& reply);

    // ---- queries ------------------------------------------------------------------------------
    int GetDeviceInfo(CMarkupSTL& reply);
    int GetLoadInfo(CMarkupSTL& reply);
    int GetStreamCaps(CMarkupSTL& reply);
    int GetVideoStreamConfig(CMarkupSTL& reply);
    int GetSpecialProtocolProduct(CMarkupSTL& reply);
    int GetImageConfig(CMarkupSTL& reply);
    int GetImageConfigEx(int channel, CMarkupSTL& reply);
    int GetImageOsdConfig(CMarkupSTL& reply);
    int GetDateAndTime(CMarkupSTL& reply);
    int GetSecurityQuestion(CMarkupSTL& reply);
    int GetHardwareResetStatus(CMarkupSTL& reply);
    int GetSdCardStatus(CMarkupSTL& reply);
    int GetDualSystemCtlStatus(CMarkupSTL& reply);
    int GetNetBasicConfig(CMarkupSTL& reply);
    // GET "ExportSetting": the reply text is the exported configuration.
    int exportSetting(std::string& reply);

    // Readers. On 200, the path config/HardwareReset/status goes to `status`.
    int getHardwareResetStatus(std::string& status);
    // Whatever the status: config/sdCardInfo "totalSize" and "status" when present.
    int getSdCardStatus(int64_t& totalSize, std::string& status);
    // On 200: both texts cleared, then config/dualSystemCtlInfo read (system0/system1, or
    // main/backup when those give nothing).
    int getDualSystemCtlStatus(int& currentRunIndex, int& priorityBootIndex, std::string& firstStatus,
                               std::string& secondStatus);

    // ---- changes with the caller's body -------------------------------------------------------
    int ModifyPassword(const std::string& body, CMarkupSTL& reply);
    int ModifyPassword(const CMarkupSTL& body, CMarkupSTL& reply);
    int ModifyUser(const std::string& body, CMarkupSTL& reply);
    int ModifyUser(const CMarkupSTL& body, CMarkupSTL& reply);
    int ModifyIntegrateUser(const std::string& body, CMarkupSTL& reply);
    int ModifyIntegrateUser(const CMarkupSTL& body, CMarkupSTL& reply);
    int SetVideoStreamConfig(const std::string& body, CMarkupSTL& reply);
    int SetImageConfig(const std::string& body, CMarkupSTL& reply);
    int SetImageConfig(const CMarkupSTL& body, CMarkupSTL& reply);
    int SetImageConfig(const std::string& body, int channel, CMarkupSTL& reply);
    int SetDateAndTime(const CMarkupSTL& body, CMarkupSTL& reply);
    int ImportFacConf(const std::string& body, CMarkupSTL& reply);
    int SetImageOsdConfig(const std::string& body, CMarkupSTL& reply);
    int SetSecurityQuestion(const CMarkupSTL& body, CMarkupSTL& reply);
    int LoadDefault(const std::string& body, CMarkupSTL& reply);
    int ImportSetting(const std::string& body, CMarkupSTL& reply);
    int FormatSdCard(const std::string& body, CMarkupSTL& reply);
    int FormatSdCard(const CMarkupSTL& body, CMarkupSTL& reply);
    int PopUpSdCard(const std::string& body, CMarkupSTL& reply);
    int PopUpSdCard(const CMarkupSTL& body, CMarkupSTL& reply);
    int ActiveDeviceConfig(const std::string& body, CMarkupSTL& reply);
    int SetIPV6Config(const CMarkupSTL& body, CMarkupSTL& reply);
    int SetNetBasicConfig(const std::string& body, CMarkupSTL& reply);
    int SetNetBasicConfig(const CMarkupSTL& body, CMarkupSTL& reply);
    int DoLogin(const std::string& body, CMarkupSTL& reply);
    int DoLogin(const CMarkupSTL& body, CMarkupSTL& reply);
    int RestoreFactorySettings(const std::string& body, CMarkupSTL& reply);
    int RestoreFactorySettings(const CMarkupSTL& body, CMarkupSTL& reply);

    // ---- changes whose body is built here -----------------------------------------------------
    // SetDateAndTime: synchronise with this computer's local time.
    int setTimeConfig(CMarkupSTL& reply);
    // GetBitRateLists: form text "streamId=..&resolution=..&encodeType=..".
    int getBitRateLists(int streamId, const std::string& resolution, const std::string& encodeType,
                        CMarkupSTL& reply);
    int setIllumination(const std::string& mode);
    int setIRCutMode(const std::string& mode);
    // LoadDefault with the single root "LoadDefKeepItem".
    int loadDefaultKeepItems(CMarkupSTL& reply);
    // ImportSetting: the content as Base64 inside config, then a second top-level "password"
    // element with the MD5 of `password`. The password stands after "config", not inside it:
    // that is where the devices (and devsim) read it, so a settings page that builds this request
    // itself must place it there too.
    int importSetting(const std::string& fileContent, const std::string& password, CMarkupSTL& reply);
    // Upload of a configuration file to "ImportSetting". 200 only when the answer reports the
    // import completed; other statuses unchanged; -1 for a 200 without that report.
    int importConfig(const std::wstring& filePath, std::string& reply);
    int formatSdCard(CMarkupSTL& reply);
    int popUpSdCard(CMarkupSTL& reply);
    // ActiveDeviceConfig: Base64 passwords below software version "5.1", MD5 (and the ONVIF
    // password in AES keyed by the ONVIF user name) from "5.1" on. -1 for an empty password.
    int activateDevice(const std::string& softwareVersion, const std::string& password, bool onvif,
                       const std::string& onvifUser);
    int setIPV6Config(bool dhcp, const std::string& address, int prefixLength, const std::string& gateway,
                      CMarkupSTL& reply);
    // Reads "GetNetBasicConfig", edits its tcpIp element and posts it to "SetNetBasicConfig".
    int setNetBasicConfig(bool dhcp, CMarkupSTL& reply, const std::string& address, const std::string& mask,
                          const std::string& gateway, const std::string& dns1, const std::string& dns2);
    int doLogin(const std::string& macAddress, const std::string& pcTime, const std::string& userName,
                CMarkupSTL& reply);
    // RestoreFactorySettings with the MD5 of this object's password.
    int restoreFactorySettings(CMarkupSTL& reply);

    // ---- body builders (public so that their texts can be checked) ----------------------------
    // True when `version` sorts below "5.1" as text, ignoring letter case.
    static bool isBelowVersion51(const std::string& version);
    static std::string buildTimeConfigBody(const std::string& currentTime);
    static std::string buildBitRateListsBody(int streamId, const std::string& resolution,
                                             const std::string& encodeType);
    static std::string buildIlluminationBody(const std::string& mode);
    static std::string buildIRCutModeBody(const std::string& mode);
    static std::string buildLoadDefaultKeepItemsBody();
    static std::string buildImportSettingBody(const std::string& fileContent, const std::string& password);
    static std::string buildFormatSdCardBody();
    static std::string buildPopUpSdCardBody();
    // False (no body) when a Base64 encoding came out empty.
    bool buildActivationBody(const std::string& softwareVersion, const std::string& password, bool onvif,
                             const std::string& onvifUser, std::string& body) const;
    static std::string buildIPV6Body(bool dhcp, const std::string& address, int prefixLength,
                                     const std::string& gateway);
    static std::string buildDoLoginBody(const std::string& macAddress, const std::string& pcTime,
                                        const std::string& userName);
    std::string buildRestoreFactoryBody() const;

private:
    enum class Kind { Get, Post, Upload };

    // What the address trial gives back.
    struct Reply
    {
        int status = -1; // the answering address's HTTP status, or -1 when none answered
        int transferCode = 0; // libcurl's code of the last attempt (0 when an address answered)
        int osError = 0; // the system error that attempt ended with
        std::string body; // the answering address's reply; empty when none answered
        std::string address; // the address that answered
        long long elapsedMs = 0; // time taken by the last attempt
    };

    // The one request path: the address trial (see the top of this file). `filePath` is UTF-8.
    Reply trial(Kind kind, const std::string& api, const std::string& body,
                const std::string& filePath) const;
    // trial, with its body appended to `reply`; its status. Nothing is thrown.
    int request(Kind kind, const std::string& api, const std::string& body, const std::string& filePath,
                std::string& reply) const noexcept;
    // The HTTP client for a trial: port, scheme, credentials and time-outs of this object.
    zyn::HttpClient makeClient() const;
    void logStart(Kind kind, const std::string& api, const std::string& filePath) const;
    void logAttempt(Kind kind, const std::string& api, const std::string& address, const Reply& reply) const;

    bool m_logging = true;
    std::string m_mac;
    std::vector<std::string> m_addresses;
    int m_port;
    std::string m_user;
    std::string m_password;
    bool m_https = false;
    int m_timeout = -1;
    int m_stallLimit = 0;
};

using DeviceApiPtr = std::shared_ptr<DeviceApi>;
