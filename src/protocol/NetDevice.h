#pragma once

// The interface of one device connection over the private command protocol, in slot order.
// Slots without a name of their own are named after what they send or read. The defaults here
// are what a device object that does not support an operation gives: mostly 0 (nothing done),
// 11 (not supported), 4 for the login state (not logged in).
//
// Results of the protocol: 0 success; 4 send failure, no reply or lost link; 11 not supported;
// 12 refused; 13 and 14 unsupported protocol version (below or above 3); 15 not connected,
// refused or no result; 18 reply time-out; 0xFFFF out of memory; device errors mapped to 1, 5, 6,
// 19 and 30 (see CNetDVSDevice::MapDeviceError).
//
// Lifetime: device objects are held by shared pointers; Release closes the connection at once
// and the object lives until its last pointer goes.

#include "protocol/NetDeviceRecord.h"

#include <cstdint>
#include <vector>

inline constexpr int kNetOk = 0;
inline constexpr int kNetNoReply = 4;
inline constexpr int kNetNotSupported = 11;
inline constexpr int kNetRefused = 12;
inline constexpr int kNetVersionTooLow = 13;
inline constexpr int kNetVersionTooHigh = 14;
inline constexpr int kNetNotConnected = 15;
inline constexpr int kNetTimeout = 18;
inline constexpr int kNetOutOfMemory = 0xFFFF;

// The login state of a device object.
inline constexpr int kLoginStateLoggedIn = 0;
inline constexpr int kLoginStateLoggedOut = 4;

class CNetDevice
{
public:
    CNetDevice() = default;
    CNetDevice(const CNetDevice&) = delete;
    CNetDevice& operator=(const CNetDevice&) = delete;

    // 0: log in with the user name and password; the record gets what the device reports.
    virtual int Login(const char* user, const char* password, NetDeviceRecord* record, int flag) = 0;
    // 1
    virtual int Reserved1() { return 0; }
    // 2..4: live streams of a type and index.
    virtual int StartLiveStream(int type, int index) = 0;
    virtual int StopLiveStream(int type, int index) = 0;
    virtual int RefreshLiveStream(int type, int index) = 0;
    // 5: the first data block of a query.
    virtual int QueryFirstBlock(std::vector<uint8_t>* /*out*/) { return 0; }
    // 6
    virtual int Reserved6() { return 0; }
    // 7, 8: a block to the device, without and with an answer block.
    virtual int SendBlock(const void* /*data*/, int /*length*/) { return kNetNotSupported; }
    virtual int ExchangeBlock(const void* /*data*/, int /*length*/, std::vector<uint8_t>* /*out*/)
    {
        return kNetNotSupported;
    }
    // 9
    virtual int QueryBlock(std::vector<uint8_t>* out)
    {
        if (out)
            out->clear();
        return 0;
    }
    // 10
    virtual int SendAndDropBlock() { return 0; }
    // 11: the length of the second data block.
    virtual int QuerySecondBlockLength(int* /*length*/) { return 0; }
    // 12: one packet of upgrade data of a type.
    virtual int SendUpgradePacket(const void* /*data*/, int /*length*/, int /*type*/) { return 0; }
    // 13: the upgrade progress with the time estimate near its end.
    virtual int PollUpgradeProgress(int* /*progress*/, uint32_t /*packageSize*/, int* /*tenth*/) { return 0; }
    // 14
    virtual int Reserved14() { return kNetNotSupported; }
    // 15
    virtual int QueryState() { return kNetNotSupported; }
    // 16: the plain progress poll.
    virtual int PollProgress(int* /*progress*/) { return 0; }
    // 17
    virtual int Reserved17() { return 0; }
    // 18
    virtual int SendNotice() { return 0; }
    // 19: the 320-byte value table.
    virtual int GetValueTable(uint8_t* /*out*/) { return 0; }
    // 20, 21: channel values.
    virtual bool SetChannelValues(int /*channel*/, const uint8_t* /*rows*/) { return false; }
    virtual int SetChannelValue(int /*channel*/, int /*kind*/, const void* /*value*/) { return 0; }
    // 22
    virtual int RequestValue() { return 0; }
    // 23
    virtual int Reserved23() { return 0; }
    // 24..26: audio to the device.
    virtual int StartAudioSend() { return 0; }
    virtual int SendAudioFrame(const void* /*data*/, int /*length*/) { return 0; }
    virtual int StopAudioSend() { return 0; }
    // 27: 0 logged in, 4 not.
    virtual int loginState() { return kLoginStateLoggedOut; }
    // 28: closes the connection.
    virtual void Release() {}
    // 29: the 260-byte record.
    virtual int QueryRecord(uint8_t* /*out*/) { return 0; }
    // 30
    virtual ~CNetDevice() = default;
};
