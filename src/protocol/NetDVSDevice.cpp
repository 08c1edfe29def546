// Creation of device objects: connect, hello, version check, local adapter.
#include "protocol/NetDVSDevice.h"

#include "protocol/SwlConnectProc.h"
#include "protocol/SwlPublic.h"
#include "protocol/SwlTcpLink.h"

#include "common/NetUtil.h"
#include "platform/LogMacros.h"

#include <algorithm>
#include <new>

namespace {

// Compared for equality by default: lower versions are always refused, higher ones pass only where
// acceptAbove is set.
constexpr uint32_t kSupportedVersion = 3;

// Rejects just these two texts; any other, even a malformed address, goes on to the connection
// attempt.
bool usableAddress(const std::string& address)
{
    return !address.empty() && address != "0.0.0.0";
}

// The MAC of the adapter that holds `localIp`; zeros when none does.
std::array<uint8_t, 6> adapterMacFor(const std::string& localIp)
{
    std::array<uint8_t, 6> mac{};
    zyn::enumAdapters([&](const zyn::AdapterInfo& adapter) {
        for (const zyn::AdapterAddress& a : adapter.ipAddresses) {
            if (a.ipAddress != localIp)
                continue;
            // A hardware address shorter than six bytes leaves the zeros, and the search ends all
            // the same because the address was found. A longer one is cut to its first six bytes.
            if (adapter.addressLength >= mac.size())
                std::copy(adapter.address, adapter.address + mac.size(), mac.begin());
            return false;
        }
        return true;
    });
    return mac;
}

std::string localAddressOf(const CSWL_TCPLink* link)
{
    uint32_t address = 0;
    // Holds the longest dotted IPv4 text, 15 characters, and its terminator.
    char text[16] = {};
    if (link->GetLocalAddr(&address, nullptr) != 0)
        return "";
    return SWL_IPv4ToText(address, text);
}

// ConnectDevice from each adapter's first IPv4 address until one succeeds; the last result.
int connectFromAdapters(const std::string& mac, const std::string& address, uint16_t port, uint16_t localPort,
                        CSWL_ConnectProc** proc, CSWL_TCPLink** link, zyn::HelloBytes* hello,
                        uint32_t timeoutMs, const CNetDVSDevice::CancelPredicate& cancel)
{
    // This stays the result when there is no adapter, none has a usable address, or the cancel
    // holds before the first attempt.
    int result = kNetNotConnected;
    zyn::enumAdapters([&](const zyn::AdapterInfo& adapter) {
        // Returning false ends the enumeration, true moves on to the next adapter. A cancel here
        // keeps the result of the last attempt.
        if (cancel && cancel())
            return false;
        const std::string localIp = adapter.ipAddresses.empty() ? "" : adapter.ipAddresses.front().ipAddress;
        ZYN_LOGI("AdapterName: %s, Description: %s, localIp: %s", adapter.adapterName.c_str(),
                 adapter.description.c_str(), localIp.c_str());
        if (!usableAddress(localIp)) {
            ZYN_LOGW("AdapterName: %s, invalid local ip", adapter.adapterName.c_str());
            return true;
        }
        result = CNetDVSDevice::ConnectDevice(mac, address, port, localIp, localPort, proc, link, hello,
                                              timeoutMs, cancel);
        // Stops at the first success; going on would overwrite the procedure and link just handed
        // out.
        return result != kNetOk;
    });
    return result;
}

// The version's result: 0 for 3, 13 below, 14 above (0 too with `acceptAbove`).
int versionResult(uint32_t version, bool acceptAbove)
{
    // Version 2 gives 13 whatever acceptAbove says; version 4 gives 14, or 0 when it is set.
    if (version < kSupportedVersion)
        return kNetVersionTooLow;
    if (version > kSupportedVersion && !acceptAbove)
        return kNetVersionTooHigh;
    return kNetOk;
}

} // namespace

// Takes over the procedure and the link. The procedure is null for a device made from an accepted
// socket. The hello is parsed once here, so changes to it, such as the one in FromSocket, must be
// made beforehand.
CNetDVSDevice::CNetDVSDevice(std::string mac, CSWL_ConnectProc* proc, CSWL_TCPLink* link,
                             EventCallback callback, void* user, const zyn::HelloBytes& hello)
    : m_mac(std::move(mac))
    , m_callback(callback)
    , m_user(user)
    , m_hello(hello)
    , m_helloFields(zyn::parseHello(hello))
    , m_proc(proc)
    , m_link(link)
{
    m_valueTable.fill(128);
}

CNetDVSDevice::~CNetDVSDevice()
{
    // Comes before the event is closed, because the link's threads may still signal the event
    // until Release has ended them.
    Release();
    m_commandEvent.close();
}

int CNetDVSDevice::ConnectDevice(const std::string& mac, const std::string& address, uint16_t port,
                                 const std::string& localIp, uint16_t localPort, CSWL_ConnectProc** proc,
                                 CSWL_TCPLink** link, zyn::HelloBytes* hello, uint32_t timeoutMs,
                                 const CancelPredicate& cancel)
{
    // From here on each failure must destroy what was created so far; *proc and *link are written
    // only on success, so a failed attempt leaves the caller nothing to free.
    CSWL_ConnectProc* connect = CSWL_ConnectProc::Create(address.c_str(), port, localIp.c_str(), localPort);
    if (!connect) {
        ZYN_LOGE("out of memory, mac: %s", mac.c_str());
        return kNetOutOfMemory;
    }
    const int sock = connect->ConnectSynEx(timeoutMs);
    if (sock < 0) {
        ZYN_LOGE("connect failed, remoteIp: %s:%d, localIp: %s:%d, mac: %s", address.c_str(), port,
                 localIp.c_str(), localPort, mac.c_str());
        connect->Destroy();
        return kNetNotConnected;
    }
    CSWL_TCPLink* made = CSWL_TCPLink::Create(sock, 0, 0);
    if (!made) {
        ZYN_LOGE("out of memory, mac: %s", mac.c_str());
        connect->Destroy();
        return kNetOutOfMemory;
    }
    // The same time-out is given to the connect and again to the hello, so one attempt can take
    // about twice timeoutMs.
    int received = made->RecvRawData(hello->data(), zyn::kHelloSize, timeoutMs, cancel);
    // The cancel is asked while the hello is awaited, and once more when it came at once (the read
    // then never waits): a cancel that holds from the start never gets as far as a login.
    if (received == 0 && cancel && cancel()) {
        ZYN_LOGI("connect cancelled after the hello, mac: %s", mac.c_str());
        // Any non-zero value would do: it leads into the failure branch below, which destroys both
        // objects and reports no connection.
        received = 1;
    }
    if (received != 0) {
        ZYN_LOGE("recv failed %d, remoteIp: %s:%d, localIp: %s:%d, mac: %s", received, address.c_str(), port,
                 localIp.c_str(), localPort, mac.c_str());
        made->Destroy();
        connect->Destroy();
        return kNetNotConnected;
    }
    *proc = connect;
    *link = made;
    const zyn::DeviceHello fields = zyn::parseHello(*hello);
    ZYN_LOGI(
        "connect succeed, mac: %s, remoteIp: %s:%d, localIp: %s:%d, deviceType: 0x%08X, productType: 0x%08X, "
        "protrocolVersion: 0x%08X, encryptType: 0x%08X",
        mac.c_str(), address.c_str(), port, localIp.c_str(), localPort, fields.deviceType, fields.productType,
        fields.protocolVersion, fields.encryptType);
    return kNetOk;
}

std::shared_ptr<CNetDVSDevice>
CNetDVSDevice::CreateServerObject(const std::string& mac, const std::string& addressA,
                                  const std::string& addressB, uint16_t port, const std::string& localIp,
                                  uint16_t localPort, EventCallback callback, void* user, int* result,
                                  uint32_t timeoutMs, const CancelPredicate& cancel)
{
    // Shared by all attempts; only a successful one sets proc and link, so they belong to the
    // hello that Adopt receives.
    zyn::HelloBytes hello{};
    CSWL_ConnectProc* proc = nullptr;
    CSWL_TCPLink* link = nullptr;
    int rc = kNetNotConnected;
    if (usableAddress(addressB))
        rc = ConnectDevice(mac, addressB, port, localIp, localPort, &proc, &link, &hello, timeoutMs, cancel);
    // Any failure of address B leads here, running out of memory included, and each attempt
    // replaces the earlier result.
    if (rc != kNetOk && usableAddress(addressA))
        rc = ConnectDevice(mac, addressA, port, localIp, localPort, &proc, &link, &hello, timeoutMs, cancel);
    // The last resort repeats address B, binding to each adapter's own address instead of localIp.
    // Without a usable B it is skipped and the result of A stands.
    if (rc != kNetOk && usableAddress(addressB))
        rc = connectFromAdapters(mac, addressB, port, localPort, &proc, &link, &hello, timeoutMs, cancel);
    if (rc != kNetOk) {
        ZYN_LOGI("connect failed %d, mac: %s", rc, mac.c_str());
        if (result)
            *result = rc;
        return nullptr;
    }
    // A version refusal in Adopt is final: the other addresses are not tried after a connection
    // was made.
    return Adopt(mac, proc, link, hello, callback, user, result);
}

std::shared_ptr<CNetDVSDevice> CNetDVSDevice::Adopt(const std::string& mac, CSWL_ConnectProc* proc,
                                                    CSWL_TCPLink* link, const zyn::HelloBytes& hello,
                                                    EventCallback callback, void* user, int* result)
{
    int local = 0;
    // Lets the code below set the result without testing for null each time; with a null pointer
    // it goes to the local.
    int& rc = result ? *result : local;
    rc = versionResult(zyn::parseHello(hello).protocolVersion, false);
    if (rc != kNetOk) {
        ZYN_LOGW("unsupported device %d, mac: %s", static_cast<int>(zyn::parseHello(hello).protocolVersion),
                 mac.c_str());
        // Adopt owns both objects from its call on, so every failure path destroys them, the link
        // before the procedure.
        link->Destroy();
        proc->Destroy();
        return nullptr;
    }
    // The constructor is private, which rules out make_shared, and the nothrow form turns a failed
    // allocation into the null tested below.
    std::shared_ptr<CNetDVSDevice> device(new (std::nothrow)
                                              CNetDVSDevice(mac, proc, link, callback, user, hello));
    if (!device) {
        ZYN_LOGE("out of memory, mac: %s", mac.c_str());
        rc = kNetOutOfMemory;
        link->Destroy();
        proc->Destroy();
        return nullptr;
    }
    // Asks the link for the address really in use, since localIp may be empty or the adapter loop
    // may have chosen another one.
    device->m_localMac = adapterMacFor(localAddressOf(link));
    ZYN_LOGI("connect succeed, mac: %s", mac.c_str());
    return device;
}

std::shared_ptr<CNetDVSDevice> CNetDVSDevice::CreateFromSocket(int sock, const zyn::HelloBytes& hello,
                                                               EventCallback callback, void* user,
                                                               int* result)
{
    return FromSocket(sock, hello, callback, user, result, false);
}

// A hello with version 4 gives a device here, while CreateFromSocket closes the socket and reports
// 14.
std::shared_ptr<CNetDVSDevice> CNetDVSDevice::CreateFromSocketEx(int sock, const zyn::HelloBytes& hello,
                                                                 EventCallback callback, void* user,
                                                                 int* result)
{
    return FromSocket(sock, hello, callback, user, result, true);
}

std::shared_ptr<CNetDVSDevice> CNetDVSDevice::FromSocket(int sock, const zyn::HelloBytes& hello,
                                                         EventCallback callback, void* user, int* result,
                                                         bool acceptAbove)
{
    int local = 0;
    int& rc = result ? *result : local;
    const uint32_t version = zyn::parseHello(hello).protocolVersion;
    rc = versionResult(version, acceptAbove);
    if (rc != kNetOk) {
        ZYN_LOGW("unsupported device %d", static_cast<int>(version));
        // No link owns the socket yet, so it is closed directly; later failures leave that to the
        // link.
        SWL_CloseSocket(sock);
        return nullptr;
    }
    // The caller's hello is const, so the change is made in a copy, which the device keeps and
    // hello() returns. Only the word at 24 is cleared: the parsed encrypt type becomes 0 and the
    // digest mode at 52 stays as received.
    zyn::HelloBytes kept = hello;
    if (version > kSupportedVersion)
        zyn::writeWord(kept.data() + 24, 0); // newer devices take the login fields in clear
    // The result of the peer query is not tested; the zeros are the starting values for the
    // address and port given to the link.
    uint32_t peer = 0;
    uint16_t peerPort = 0;
    SWL_GetPeerName(sock, &peer, &peerPort);
    CSWL_TCPLink* link = CSWL_TCPLink::Create(sock, peer, peerPort); // closes the socket on failure
    std::shared_ptr<CNetDVSDevice> device(
        link ? new (std::nothrow) CNetDVSDevice("", nullptr, link, callback, user, kept) : nullptr);
    // Covers both failures: without a link no device is allocated, and with one the link still has
    // to be destroyed here.
    if (!device) {
        ZYN_LOGE("out of memory");
        rc = kNetOutOfMemory;
        if (link)
            link->Destroy();
        return nullptr;
    }
    device->m_localMac = adapterMacFor(localAddressOf(link));
    return device;
}

// The input is the device's own numbering: 13 here is a device code that becomes 5, unrelated to
// the version result 13. Code 0 passes unchanged.
int CNetDVSDevice::MapDeviceError(int code)
{
    switch (code) {
    case 2: return 1;
    case 3: return 19;
    case 4: return 6;
    case 13: return 5;
    default: return code;
    }
}

int CNetDVSDevice::ReadNetbiosMac(unsigned char out[6])
{
    // Turns the helper's true for success into the 0 that the callers of this class expect.
    return zyn::firstAdapterMac(out) ? 0 : 1;
}
