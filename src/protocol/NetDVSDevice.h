#pragma once

// One connection to a device over the private command protocol, from the TCP connect and the
// device's hello to the login.
//
// Creation: CreateServerObject connects to address B, then A, then B again from each local
// adapter's first IPv4 address (the cancel predicate is asked between adapters and while the hello
// is awaited), reads the 64-byte hello within the connect time-out, counted from the hello's first
// try however slowly its bytes come, and refuses protocol versions other than 3 (13 below, 14
// above) after the connection was made, closing it at once. The socket factories do the same
// around a socket whose hello was already read; CreateFromSocketEx also takes versions above 3,
// with the login fields then in clear.
//
// Login: the login record goes out as command 0x101 and the first command packet after it is the
// reply, read within 5000 ms of the send whatever else arrives (keep-alives, dropped fragments,
// a reply that trickles in), or until the caller's cancel predicate says so: accepted (0, login state 0, receive thread started for cameras),
// refused (the device's error code mapped by MapDeviceError), anything else 0 with the login
// state left at 4 and no receive thread: callers check loginState(). A reply under 16 bytes, no
// reply or a lost link gives 4. The reply is read at fixed offsets; what it does not hold reads
// as 0. No log line carries a login field or the hello's key.
//
// Events: the callback gets (user data, device, event, length, data) on the link's threads (the
// receive thread; the keep-alive thread for a lost link), never under a lock of the object:
//   0  length -1, a const zyn::FrameDescriptor* (FrameRecords.h) for a live frame 0x01000C01; its
//      frame bytes are a copy, deciphered in the digest modes, freed when the callback returns;
//   1  length -1, no data: the link is lost; loginState() is then 4 and the command state 4;
//   2  length 12, a const uint32_t[3]: {128 for 0x01000B01 or 64 for 0x01000B02, data words 0, 1};
//   4  the data of reply 0x01000103 and its length;
//   5  the frame bytes of packet 0x01000C03 and their length;
//   6  length -1, a const int* to the device error of status 0x0100020D mapped by MapDeviceError.
// Input from the device is not trusted: a packet under 16 bytes is dropped; the data length is
// the header's, capped by the bytes the packet holds, and a data word the data does not hold reads
// as 0; a frame packet shorter than its 40-byte information or whose length word exceeds the bytes
// behind it is dropped, and so is, in the digest modes, a frame to decipher under 128 bytes.
// Unknown reply codes change nothing. No log line carries deciphered bytes or the payload key.
//
// Reply state (ProcRecvCmd writes it on the receive thread; the command senders read it):
// - command state, under the reply lock: 0 idle, 1 pending, 2 the reply reported success, 3 it
//   reported failure, 4 the link was lost. A refused or unanswered command leaves it as the reply
//   left it; the next waiting command resets it.
// - the command event (manual reset, created signalled: signalled means no command waits). Replies
//   0x01000211, 0x01000505 and 0x01000A06 set it. A lost link does NOT set it: a waiter on the
//   event would read an absent map entry as 0, so event waiters run into their time-out instead.
// - the reply map (code -> value; absent reads as 0) and the stored values of 0x01000402 (error),
//   0x01000302 and 0x0100020A, the three data blocks and the record (the first 260 data bytes of
//   0x01000201, fewer when the reply holds fewer), the value table (64 x 5 bytes, all 128 at first):
//   all under the reply lock. Events 1, 2 and 3 (auto reset) announce the record, the second and
//   the third block.
// - progress (-1 until a percentage arrives), upgrade error and login state under the progress
//   lock, with what the two progress polls remember.
//
// Waiting patterns for the command senders (private members below; each returns the send result
// when the send failed, so 4 or 0xFFFF):
// 1. PollCommand: resets the command event, sets the state to 1, sends, then reads the state every
//    100 ms until it leaves 1 (0 and the state: 2, 3 or 4 on link loss) or until `limitMs` has
//    passed (18, state still 1); sets the command event at the end in every case. The slots that
//    poll use pollLimitMs() (default 10000 ms); ImportQrCode passes 6000 (60 polls) and maps 18
//    to 15.
// 2. SendAndWait: resets the chosen event (the command event, or event 1, 2 or 3), sends, waits up
//    to the time-out: 0 and the outcome (Signalled, TimedOut, Failed; NotWaited for a time-out of
//    0 or less, which returns right after the send). When the command event was the one waited
//    on, a failed send, a time-out or a failed wait set it again (no command waits any more).
//    Presets (map entry, state 1) come first, through PresetReply and SetCommandState; the
//    sender reads the map entry, the state or the block afterwards and decides its result.
// 3. ReadReply: on the caller's thread, reads packets until `accept` takes one (no predicate:
//    the next packet), all within `eachMs` (5000 by default) of the call however many others
//    arrive: 0 with the packet, 4 on any failure. Only while the receive thread does not run, or for a packet it does not consume.
// One command event serves the object: callers issue one waiting command at a time per object.
// The senders, members of this class, read the blocks, stored values and the value table directly
// under m_replyLock, and the progress values under m_progressLock; they never call the event
// callback or send while holding either lock.
//
// Lifetime: held by a shared pointer. Release closes the connection at once (joining the link's
// threads unless it runs on one of them) and leaves the login state at 4; the object lives until
// its last pointer goes. The last
// pointer must not be dropped inside the event callback, whose thread still runs in the object.
// Release first aborts the link, so that a login or synchronous read running on another thread
// ends within one poll instead of waiting for the device; called inside the event callback while
// such a call runs (it may be joining the callback's thread), it only aborts the link and leaves
// the rest to the next Release or the destructor.
//
// Threading: creation and the logins block their caller (connect slices of 1000 ms, the hello
// up to the time-out, the login reply up to 5000 ms), and so do the waiting patterns (a poll
// sleeps in steps of 100 ms on its caller's thread). Sends may come from any thread; Release
// cuts a running login or synchronous read short (see above), then waits for it to return.

#include "protocol/LoginRecords.h"
#include "protocol/NetDevice.h"
#include "protocol/ProgressPoll.h"
#include "protocol/SwlSync.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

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

    static constexpr int kEventFrame = 0;
    static constexpr int kEventLinkLost = 1;
    static constexpr int kEventSwitch = 2;
    static constexpr int kEventReplyData = 4;
    static constexpr int kEventOtherFrame = 5;
    static constexpr int kEventStatus = 6;
    static constexpr uint32_t kDefaultPollLimitMs = 10000;
    // Frames in the digest modes carry their first this many bytes enciphered.
    static constexpr int kEncipheredFrameBytes = 128;
    static constexpr uint32_t kLoginReplyMs = 5000;

    // Result out: 0 success, 13 or 14 unsupported version, 15 no connection, 0xFFFF out of memory;
    // an empty pointer unless 0. Empty or "0.0.0.0" addresses are skipped.
    static std::shared_ptr<CNetDVSDevice>
    CreateServerObject(const std::string& mac, const std::string& addressA, const std::string& addressB,
                       uint16_t port, const std::string& localIp, uint16_t localPort, EventCallback callback,
                       void* user, int* result, uint32_t timeoutMs, const CancelPredicate& cancel = {});
    // Connects and reads the hello (cut short by `cancel`). 0 with the procedure and the link
    // handed out; 15 (nothing kept) or 0xFFFF.
    static int ConnectDevice(const std::string& mac, const std::string& address, uint16_t port,
                             const std::string& localIp, uint16_t localPort, CSWL_ConnectProc** proc,
                             CSWL_TCPLink** link, zyn::HelloBytes* hello, uint32_t timeoutMs,
                             const CancelPredicate& cancel = {});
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

    // The payload cipher: AES-128 ECB over the data rounded up to whole 16-byte blocks. The key
    // is the key text read as hex pairs (two digits of either case per byte, from the start,
    // stopping at the text's end, a non-hex digit or the 16th byte; the rest zero). When the length
    // is a multiple of 16 the data is processed in place (false, *output empty); otherwise a new
    // zero-filled buffer of the rounded length holds the result (true, in *output). The rounded
    // length goes to *outputLength; -1 (and false) for a negative length, missing data, no memory
    // or a cipher failure, after which in-place data is unspecified.
    static bool EncryptCmdData(uint8_t* data, int length, const std::string& keyText,
                               std::unique_ptr<uint8_t[]>* output, int* outputLength);
    static bool DecryptCmdData(uint8_t* data, int length, const std::string& keyText,
                               std::unique_ptr<uint8_t[]>* output, int* outputLength);
    // The payload key text of a device value (24 bits) as devices build it: "%016d". Only its
    // first 8 key bytes can be non-zero. Build it when needed; never keep or log it.
    static std::string PayloadKeyText(uint32_t deviceValue);

    ~CNetDVSDevice() override;

    // Camera login (slot 0). `record` may be null.
    int Login(const char* user, const char* password, NetDeviceRecord* record, int flag) override;
    // The same; `cancel` (asked while the reply is awaited) ends the wait early with 4.
    int Login(const char* user, const char* password, NetDeviceRecord* record, int flag,
              const CancelPredicate& cancel);
    // Recorder login: cipher protection only, no receive thread. The third argument has no effect.
    int LoginRecorder(const char* user, const char* password, int unused = 0,
                      const CancelPredicate& cancel = {});

    int StartLiveStream(int type, int index) override;
    int StopLiveStream(int type, int index) override;
    int RefreshLiveStream(int type, int index) override;
    // Slots 1 and 23: nothing, 0.
    int Reserved1() override;
    int Reserved23() override;
    // Slot 13: 4 when not logged in, else see zyn::pollUpgradeProgress; `progress` and `tenth`
    // are written only when the poll reports them (either may be null).
    int PollUpgradeProgress(int* progress, uint32_t packageSize, int* tenth) override;
    // Slot 16: 4 when not logged in, else see zyn::pollPlainProgress; the value it remembers is
    // this object's.
    int PollProgress(int* progress) override;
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

    // The link's packet handler: (null, -1) is the lost link. Frames, status packets and replies
    // are dispatched as described above.
    void OnLinkPacket(const char* data, int length);
    // One reply's effect on the reply state (table above); `data` holds `length` bytes.
    void ProcRecvCmd(uint32_t code, const uint8_t* data, int length);

    // The progress under the progress lock: -1 until a percentage arrives.
    int GetUpgradeProgress();
    // The upgrade error: 1 gives 20, 22 gives 22, any other non-zero value 8, 0 stays 0.
    int GetUpgradeError();

    // ---- The command set (NetDVSDeviceCommands.cpp, NetDVSDeviceUpgrade.cpp, NetDVSDeviceHttp.cpp)
    // Results: 0, the send result (4, 0xFFFF), 15 refused or no result, 18 no reply in time, 4
    // lost link. Polling slots end after pollLimitMs(). The synchronous reads (Request40E,
    // RequestD01/D03, HttpRequest and the recorder exchanges) give 15 and send nothing while the
    // receive thread runs: it would consume their replies.

    // Slot 5: 0x405, the first data block on success; refusal error 6 gives 3, 5 gives 2, other 4.
    int QueryFirstBlock(std::vector<uint8_t>* out) override;
    // Slot 7: 0x408 with the bytes, no wait.
    int SendBlock(const void* data, int length) override;
    // Slot 8: 0x407 with the bytes, one exchange at a time; the first data block on success.
    int ExchangeBlock(const void* data, int length, std::vector<uint8_t>* out) override;
    // Slot 9: 0x208, the first data block on success.
    int QueryBlock(std::vector<uint8_t>* out) override;
    // Slot 10: 0x406, then the first data block is dropped and the state cleared.
    int SendAndDropBlock() override;
    // Slot 11: slot 31 without an output buffer.
    int QuerySecondBlockLength(int* length) override;
    // Slot 12: SendUpgradeData with 0xA04 for type 3; first sets progress -1 and upgrade error 0.
    int SendUpgradePacket(const void* data, int length, int type) override;
    // Slot 15: 0x505; reply 0x01000507 gives 0, 0x01000508 gives 15.
    int QueryState() override;
    // Slot 18: 0x205, no wait.
    int SendNotice() override;
    // Slot 19: copies the 320-byte value table (64 channels x 5 values).
    int GetValueTable(uint8_t* out) override;
    // Slot 20: 0x301 with the channel's row of `rows` (four bytes per channel: values 0, 1, 2,
    // 3) sent as the words of values 0, 1, 3, 2. True when sent.
    bool SetChannelValues(int channel, const uint8_t* rows) override;
    // Slot 21: kinds 0-4 store one value byte (*(const uint8_t*)value) and send 0x301 with the
    // channel's values; kind 5 sends 0x305 {channel, the two bytes at value, 0}; kind 6 sends
    // 0x303 with the three words at value; other kinds send the stored values unchanged.
    int SetChannelValue(int channel, int kind, const void* value) override;
    // Slot 22: 0x302, no wait (the reply stores a value).
    int RequestValue() override;
    // Slot 24: 0x701; accepted 0, refused 12.
    int StartAudioSend() override;
    // Slot 25: 0x702 with the 40-byte frame information and the audio bytes.
    int SendAudioFrame(const void* data, int length) override;
    // Slot 26: 0x703, the state cleared.
    int StopAudioSend() override;
    // Slot 29: 0x206, waits 10000 ms for the 260-byte record (copied to `out`, zero-filled).
    int QueryRecord(uint8_t* out) override;
    // Slot 31: 0x401, waits 5000 ms for the second data block; copied when `capacity` holds it,
    // its length always reported.
    int QuerySecondBlock(uint8_t* out, int capacity, int* length);
    // Slot 32: 0x30D; the value of the last 0x01000302 reply.
    int QueryValue302(int* value);

    // 0x30F with the word; 0x602 with {4, 0, 1}; 0xB01 (flag set) or 0xB02 with word 0. No wait.
    int SendWord30F(uint32_t word);
    int SendCommand602();
    int SendEventSwitch(bool flag);
    // Synchronous reads: 0x40E, the first 160 data bytes of the next packet; 0xD01 and 0xD03 with
    // the caller's bytes, the first data word of the next packet; 0 or 4 (15 see above).
    int Request40E(std::vector<uint8_t>* out);
    int RequestD01(const void* data, int length, int* value);
    int RequestD03(const void* data, int length, int* value);
    // 0xD04, waits 10000 ms for event 1; the value of the last 0x0100020A reply.
    int RequestD04(int* value);

    // Starts the link's receive thread: 0 started or running, 15 otherwise.
    int StartReceive();
    // 0xA06 with the mode: 0 when the device answered 1, 15 other answers, 18 no answer in
    // 5000 ms (a lost link too: it does not set the command event).
    int SetUpgradeMode(int mode);
    // Clears progress and upgrade error; with the flag sends 0xA01 {1} (the send result), else 0.
    int StartUpgrade(int flag);
    // One upgrade data packet: 0xA02 (type 0), 0x801 (1), 0x802 (2), 0x805 (3); 0 or 4, 15 for
    // another type.
    int SendUpgradeData(const void* data, int length, int type);
    // 0x504; a time-out of 0 or less returns 0 after the send; otherwise the device's format
    // result (0 formatted), 18 no result in time, -1 wait failure.
    int FormatSDCard(int64_t timeoutMs);
    // 0x213 with {length, data zero-filled to 64}: 0 accepted, 15 refused, more than 64 bytes or
    // failed wait, 18 no answer in 15000 ms.
    int ActivateDevice(const void* data, int length);
    // 0x212 with the data: 0 with the first word of the reply that completed it (0x0100020F or
    // 0x01000214), 4 lost link, 15 no reply in 60 x 100 ms.
    int ImportQrCode(const void* data, int length, int* value);
    // Tunnelled HTTP (0x411), enciphered in the digest modes: 0 for status 200, otherwise 4 (no
    // reply, other status, no "HTTP/1.1" status line). HttpRequest reads the reply synchronously
    // and gives up after 10000 ms in all however many other packets arrive. HttpRequestWithBody
    // waits 5000 ms for the reply block and hands it out as text.
    int HttpRequest(const char* text, int length);
    int HttpRequestWithBody(const char* head, int headLength, std::string* reply, int* replyLength,
                            const char* body, int bodyLength);

    // Recorder upgrade (synchronous reads): the reply's code and, for 0x000A0004, its first data
    // byte as a signed percentage.
    struct RecorderReply
    {
        uint32_t code = 0;
        int percent = 0;
    };
    // 0xA01 without a body.
    int RequestRecorderUpgrade(RecorderReply* reply);
    // 0xA02 {package size, block number, block length} and the block: 28 bytes more than it.
    int SendRecorderUpgradeData(uint32_t packageSize, uint32_t blockNumber, const void* block, int length,
                                RecorderReply* reply);
    // 0xA05 without a body.
    int FinishRecorderUpgrade(RecorderReply* reply);

    // The limit of the polling waits (PollCommand) of the command senders.
    void setPollLimitMs(uint32_t ms) { m_pollLimitMs = ms; }
    uint32_t pollLimitMs() const { return m_pollLimitMs; }
    // The reply map entry of a code (0 when absent) and the command state.
    int ReplyValue(uint32_t code) const;
    int CommandState() const;

private:
    friend struct CNetDVSDeviceProbe; // tests of the waiting patterns

    enum class ReplyEvent { Command, Record, SecondBlock, ThirdBlock };
    enum class WaitOutcome { Signalled, TimedOut, Failed, NotWaited };
    static constexpr uint32_t kPollStepMs = 100;
    static constexpr uint32_t kReadReplyMs = 5000;

    // The waiting patterns (see above).
    int PollCommand(uint32_t code, int length, const void* body, uint32_t limitMs, int* state);
    // The result of a completed poll's state: 2 succeeded, 4 the link was lost, any other failed.
    static int PollStateResult(int state);
    int SendAndWait(ReplyEvent which, uint32_t code, int length, const void* body, int64_t timeoutMs,
                    WaitOutcome* outcome);
    int ReadReply(std::string* packet, const std::function<bool(const zyn::CommandReply&)>& accept,
                  uint32_t eachMs = kReadReplyMs);
    void PresetReply(uint32_t code, int value);
    void SetCommandState(int state);
    zyn::Event& EventOf(ReplyEvent which);
    // Under the shared link lock: one packet (fragments read on) that begins within `ms` and is
    // whole within `totalMs` (0: ms) of the call, ended early by `cancel`: 0, or 4.
    int RecvOne(std::string* packet, uint32_t ms, const CancelPredicate& cancel = {}, uint32_t totalMs = 0);

    // Command helpers (NetDVSDeviceCommands.cpp).
    bool ReceiveThreadRuns() const;
    int PollForFirstBlock(uint32_t code, int length, const void* body, std::vector<uint8_t>* out);
    std::vector<uint8_t> ChannelValuesBody(int channel) const;
    int SyncExchange(uint32_t code, int length, const void* body, std::string* packet);
    int RequestFirstWord(uint32_t code, const void* data, int length, int* value);
    int RecorderExchange(uint32_t code, int length, const void* body, RecorderReply* reply);
    std::string PayloadKey() const;
    int ReadHttpReply(std::string* packet);

    // Dispatch (NetDVSDeviceDispatch.cpp).
    void OnLinkLost();
    void OnLiveFrame(const zyn::CommandReply& reply);
    void OnOtherFrame(const zyn::CommandReply& reply);
    bool DecipherFrameStart(std::vector<uint8_t>* frame) const;
    using ReplyHandler = void (CNetDVSDevice::*)(uint32_t code, const uint8_t* data, int length);
    static const std::map<uint32_t, ReplyHandler>& ReplyHandlers();
    void OnReplyData(uint32_t code, const uint8_t* data, int length);
    void OnRecord(uint32_t code, const uint8_t* data, int length);
    void OnValue20A(uint32_t code, const uint8_t* data, int length);
    void OnMapValueDone(uint32_t code, const uint8_t* data, int length);
    void OnMapValueSignal(uint32_t code, const uint8_t* data, int length);
    void OnChannelValues(uint32_t code, const uint8_t* data, int length);
    void OnValue302(uint32_t code, const uint8_t* data, int length);
    void OnFirstBlock(uint32_t code, const uint8_t* data, int length);
    void OnFailure402(uint32_t code, const uint8_t* data, int length);
    void OnSecondBlock(uint32_t code, const uint8_t* data, int length);
    void OnThirdBlock(uint32_t code, const uint8_t* data, int length);
    void OnFormatStart(uint32_t code, const uint8_t* data, int length);
    void OnFormatResult(uint32_t code, const uint8_t* data, int length);
    void OnFormatProgress(uint32_t code, const uint8_t* data, int length);
    void OnStateDone(uint32_t code, const uint8_t* data, int length);
    void OnStateFailed(uint32_t code, const uint8_t* data, int length);
    void OnUpgradeFailed(uint32_t code, const uint8_t* data, int length);
    void OnUpgradePercent(uint32_t code, const uint8_t* data, int length);
    void OnUpgradeMode(uint32_t code, const uint8_t* data, int length);
    void OnEventSwitch(uint32_t code, const uint8_t* data, int length);
    void SetProgress(int value);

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
    int Exchange(const uint8_t* record, int size, std::string* packet, const CancelPredicate& cancel);
    struct LoginCodes
    {
        uint32_t refused;
        uint32_t accepted;
    };
    int LoginExchange(const uint8_t* record, int size, LoginCodes codes, const CancelPredicate& cancel,
                      std::string* packet, zyn::CommandReply* reply, bool* accepted);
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
    std::mutex m_abortLock; // also held to change m_link: Release aborts the link under it alone
    CSWL_ConnectProc* m_proc = nullptr;
    CSWL_TCPLink* m_link = nullptr;

    zyn::Event m_commandEvent{true, true};
    zyn::Event m_recordEvent{false, false}; // event 1
    zyn::Event m_secondBlockEvent{false, false}; // event 2
    zyn::Event m_thirdBlockEvent{false, false}; // event 3
    mutable CSWL_Lock m_replyLock; // the members down to m_valueTable
    int m_commandState = 0;
    NetDeviceRecord m_record;
    zyn::LoginReplyValues m_replyValues;
    std::map<uint32_t, int> m_replyMap;
    int m_errorValue = 0; // of 0x01000402
    int m_value302 = 0;
    int m_value20A = 0;
    std::vector<uint8_t> m_firstBlock;
    std::vector<uint8_t> m_secondBlock;
    std::vector<uint8_t> m_thirdBlock;
    std::vector<uint8_t> m_record260;
    static constexpr int kValueChannels = 64;
    static constexpr int kValuesPerChannel = 5;
    std::array<uint8_t, kValueChannels * kValuesPerChannel> m_valueTable;
    mutable CSWL_Lock m_progressLock; // the members down to m_plainLastReported
    int m_loginState = kLoginStateLoggedOut;
    int m_progress = zyn::kProgressNone;
    int m_upgradeError = 0;
    zyn::UpgradePollMemory m_upgradePoll;
    int m_plainLastReported = -1;
    std::atomic<uint32_t> m_pollLimitMs{kDefaultPollLimitMs};
    std::mutex m_streamMutex; // the live-stream table
    std::map<std::pair<uint8_t, uint8_t>, uint32_t> m_streams; // (type, index) -> users
    std::mutex m_exchangeMutex; // slot 8's exchange
};
