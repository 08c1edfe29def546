#pragma once

// A holder of one private-protocol device object built by the socket factories around a socket
// that is already connected and whose hello was read. It forwards the login, the start and stop
// of live stream 0, the recorder-upgrade exchanges and the tunnelled HTTP requests to that
// object, and its frame forwarder hands the device's live frames (event 0) to a player while its
// preview flag is set: the preview starts with a successful StartPreview and ends with
// StopPreview. The window's preview does not use it (its play controller holds the device object
// itself, PlayController.h); the tests do.
//
// Results are the device object's (NetDevice.h); 15 when no device object is held.
//
// Threading: Create and Release on one owner thread; the forwards from any thread, as the device
// object allows; the frame forwarder runs on the device's receive thread and reads the player and
// the flag under their own guards. The holder must outlive its device object's receive thread:
// Release (and the destructor) close the connection, which joins it.

#include "protocol/LoginRecords.h"
#include "protocol/NetDVSDevice.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class AVPlayer;

class CNetIPCDevice final
{
public:
    CNetIPCDevice() = default;
    ~CNetIPCDevice();
    CNetIPCDevice(const CNetIPCDevice&) = delete;
    CNetIPCDevice& operator=(const CNetIPCDevice&) = delete;

    // Builds the device object around `sock` (the factory's in every case) with this holder's frame
    // forwarder; `extended` takes CreateFromSocketEx (versions above 3). The factory's result.
    int Create(int sock, const zyn::HelloBytes& hello, bool extended = false);
    // Closes the connection and drops the device object; the preview ends.
    void Release();

    int Login(const char* user, const char* password, NetDeviceRecord* record = nullptr);
    int LoginRecorder(const char* user, const char* password);
    // Live stream 0: the preview flag is set once the start succeeded and cleared by the stop.
    int StartPreview();
    int StopPreview();
    bool IsPreviewing() const { return m_preview.load(); }

    int RequestRecorderUpgrade(CNetDVSDevice::RecorderReply* reply);
    int SendRecorderUpgradeData(uint32_t packageSize, uint32_t blockNumber, const void* block, int length,
                                CNetDVSDevice::RecorderReply* reply);
    int FinishRecorderUpgrade(CNetDVSDevice::RecorderReply* reply);
    int HttpRequest(const char* text, int length);
    int HttpRequestWithBody(const char* head, int headLength, std::string* reply, int* replyLength,
                            const char* body, int bodyLength);

    // The player the frames go to while previewing (may be empty).
    void SetPlayer(std::shared_ptr<AVPlayer> player);
    std::shared_ptr<CNetDVSDevice> device() const;

private:
    static void OnDeviceEvent(void* user, CNetDVSDevice* device, int event, int length, const void* data);
    void ForwardFrame(const void* data, int length);

    mutable std::mutex m_mutex; // m_device and m_player
    std::shared_ptr<CNetDVSDevice> m_device;
    std::shared_ptr<AVPlayer> m_player;
    std::atomic<bool> m_preview{false};
};
