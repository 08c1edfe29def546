#pragma once

// One connection to a device over the private command protocol, from the TCP connect and the
// device's hello to the login.
//
// Creation: CreateServerObject connects to address B, then A, then B again from each local
// adapter's first IPv4 address (the cancel predicate is asked between adapters), reads the 64-byte
// hello within the connect time-out and refuses protocol versions other than 3 (13 below, 14
// above) after the connection was made, closing it at once. The socket factories do the same
// around a socket whose hello was already read; CreateFromSocketEx also takes versions above 3,
// with the login fields then in clear.
//
// Login: the login record goes out as command 0x101 and the first command packet after it is the
// reply, read within 5000 ms: accepted (0, login state 0, receive thread started for cameras),
// refused (the device's error code mapped by MapDeviceError), anything else 0 with the login
// state left at 4 and no receive thread: callers check loginState(). A reply under 16 bytes, no
// reply or a lost link gives 4. The reply is read at fixed offsets; what it does not hold reads
// as 0. No log line carries a login field or the hello's key.
//
// Events: the callback gets (user data, device, event, length, data) on the link's threads; event
// 1 (length -1, no data) when the link is lost, after which loginState() is 4. Frames, status and
// command replies are not dispatched by this class yet.
//
// Lifetime: held by a shared pointer. Release closes the connection at once (joining the link's
// threads unless it runs on one of them) and leaves the login state at 4; the object lives until
// its last pointer goes. The last
// pointer must not be dropped inside the event callback, whose thread still runs in the object.
//
// Threading: creation and the logins block their caller (connect slices of 1000 ms, the hello
// up to the time-out, the login reply up to 5000 ms). Sends may come from any thread; Release
// waits for a send or login that is running.

#include "protocol/LoginRecords.h"
#include "protocol/NetDevice.h"
#include "protocol/SwlSync.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

#include "common/Event.h"

class CSWL_ConnectProc;
class CSWL_TCPLink;

class CNetDVSDevice final : public CNetDevice
{
public:
    // (user data, device, event, length, data).
    using EventCallback = void (*)(void* user, CNetDVSDevice* device, int event, int length,
                                   const void* data);
    // True stops the adapter loop of CreateServerObject.
    using CancelPredicate = std::function<bool()>;

    static constexpr int kEventLinkLost = 1;
    static constexpr uint32_t kLoginReplyMs = 5000;

    // Result out: 0 success, 13 or 14 unsupported version, 15 no connection, 0xFFFF out of memory;
    // an empty pointer unless 0. Empty or "0.0.0.0" addresses are skipped.
    static std::shared_ptr<CNetDVSDevice>
    CreateServerObject(const std::string& mac, const std::string& addressA, const std::string& addressB,
                       uint16_t port, const std::string& localIp, uint16_t localPort, EventCallback callback,
                       void* user, int* result, uint32_t timeoutMs, const CancelPredicate& cancel = {});
    // Connects and reads the hello. 0 with the procedure and the link handed out; 15 (nothing
    // kept) or 0xFFFF.
    static int ConnectDevice(const std::string& mac, const std::string& address, uint16_t port,
                             const std::string& localIp, uint16_t localPort, CSWL_ConnectProc** proc,
                             CSWL_TCPLink** link, zyn::HelloBytes* hello, uint32_t timeoutMs);
    // Around a connected socket whose hello was read; the socket is the factory's in every case
    // (closed on failure). Results as CreateServerObject's.
    static std::shared_ptr<CNetDVSDevice> CreateFromSocket(int sock, const zyn::HelloBytes& hello,
                                                           EventCallback callback, void* user, int* result);
    static std::shared_ptr<CNetDVSDevice> CreateFromSocketEx(int sock, const zyn::HelloBytes& hello,
                                                             EventCallback callback, void* user, int* result);

    // Device error codes as results: 2 -> 1, 3 -> 19, 4 -> 6, 13 -> 5; others unchanged.
    static int MapDeviceError(int code);
    // The first adapter's MAC: 0, or 1 when there is no adapter.
    static int ReadNetbiosMac(unsigned char out[6]);

    ~CNetDVSDevice() override;

    // Camera login (slot 0). `record` may be null.
    int Login(const char* user, const char* password, NetDeviceRecord* record, int flag) override;
    // Recorder login: cipher protection only, no receive thread. The third argument has no effect.
    int LoginRecorder(const char* user, const char* password, int unused = 0);

    int StartLiveStream(int type, int index) override;
    int StopLiveStream(int type, int index) override;
    int RefreshLiveStream(int type, int index) override;
    int loginState() override;
    void Release() override;

    // One command packet {code, 0, 0, length} and body: 0, 4 send failure or no connection,
    // 0xFFFF out of memory.
    int SendPackcmd(uint32_t code, int length, const void* body);

    // The login reply's word at 36 and bytes at 34 and 35, and a fourth value (324).
    void GetLoginValues(int* word36, int* byte34, int* byte35, int* fourth) const;

    const std::string& mac() const { return m_mac; }
    const zyn::HelloBytes& hello() const { return m_hello; }
    const zyn::DeviceHello& helloFields() const { return m_helloFields; }
    const std::array<uint8_t, 6>& localMac() const { return m_localMac; }
    // A copy of the record the last accepted camera login filled.
    NetDeviceRecord deviceRecord() const;

    // The link's packet handler: (null, -1) is the lost link.
    void OnLinkPacket(const char* data, int length);

private:
    CNetDVSDevice(std::string mac, CSWL_ConnectProc* proc, CSWL_TCPLink* link, EventCallback callback,
                  void* user, const zyn::HelloBytes& hello);

    static std::shared_ptr<CNetDVSDevice> Adopt(const std::string& mac, CSWL_ConnectProc* proc,
                                                CSWL_TCPLink* link, const zyn::HelloBytes& hello,
                                                EventCallback callback, void* user, int* result);
    static std::shared_ptr<CNetDVSDevice> FromSocket(int sock, const zyn::HelloBytes& hello,
                                                     EventCallback callback, void* user, int* result,
                                                     bool acceptAbove);
    static void LinkCallback(void* user, const char* data, int length);
    static int Send(CSWL_TCPLink* link, const std::string& mac, uint32_t code, int length, const void* body);

    zyn::LoginInput MakeLoginInput(const char* user, const char* password, bool flag) const;
    // Sends the record and reads the reply's first packet into `packet`: 0 or 4.
    int Exchange(const uint8_t* record, int size, std::string* packet);
    struct LoginCodes
    {
        uint32_t refused;
        uint32_t accepted;
    };
    int LoginExchange(const uint8_t* record, int size, LoginCodes codes, std::string* packet,
                      zyn::CommandReply* reply, bool* accepted);
    int FinishCameraLogin(const zyn::CommandReply& reply, NetDeviceRecord* record);
    void SetLoggedIn();
    void Notify(int event, int length, const void* data);

    const std::string m_mac;
    const EventCallback m_callback;
    void* const m_user;
    zyn::HelloBytes m_hello{};
    zyn::DeviceHello m_helloFields;
    std::array<uint8_t, 6> m_localMac{};

    mutable std::shared_mutex m_linkMutex; // m_proc and m_link: shared while used, unique to release
    CSWL_ConnectProc* m_proc = nullptr;
    CSWL_TCPLink* m_link = nullptr;

    zyn::Event m_commandEvent{true, true};
    mutable CSWL_Lock m_replyLock; // m_commandState, m_record, m_replyValues
    int m_commandState = 0;
    NetDeviceRecord m_record;
    zyn::LoginReplyValues m_replyValues;
    mutable CSWL_Lock m_progressLock; // m_loginState
    int m_loginState = kLoginStateLoggedOut;
};
