/*
 * Holds one device object, forwards calls to it and passes its live frames on to a player. Each
 * forward takes its own reference through device() and calls outside the lock, answering
 * kNetNotConnected when nothing is held. Frames come back on the receive thread through
 * OnDeviceEvent to ForwardFrame, which drops them unless the preview flag is set and a player is
 * present. The mutex guards only the two pointers; the flag is atomic.
 */
#include "liveview/CNetIPCDevice.h"

#include "liveview/AVPlayer.h"
#include "protocol/FrameRecords.h"

#include <utility>

namespace {

constexpr int kPreviewStreamType = 0;
constexpr int kPreviewStreamIndex = 0;

} // namespace

CNetIPCDevice::~CNetIPCDevice()
{
    // The device calls back with this object's address, so the connection has to be closed before
    // the members go.
    Release();
}

int CNetIPCDevice::Create(int sock, const zyn::HelloBytes& hello, bool extended)
{
    int result = kNetOutOfMemory;
    auto device =
        extended
            ? CNetDVSDevice::CreateFromSocketEx(sock, hello, &CNetIPCDevice::OnDeviceEvent, this, &result)
            : CNetDVSDevice::CreateFromSocket(sock, hello, &CNetIPCDevice::OnDeviceEvent, this, &result);
    std::shared_ptr<CNetDVSDevice> previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        previous = std::exchange(m_device, std::move(device));
    }
    m_preview = false;
    // Released after the lock is dropped: Release joins the receive thread, which may itself be
    // waiting for the mutex in ForwardFrame, so holding it here could deadlock.
    if (previous)
        previous->Release();
    return result;
}

void CNetIPCDevice::Release()
{
    // Cleared first, so frames that arrive while the connection closes are dropped.
    m_preview = false;
    std::shared_ptr<CNetDVSDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        device = std::exchange(m_device, nullptr);
    }
    if (device)
        device->Release();
}

std::shared_ptr<CNetDVSDevice> CNetIPCDevice::device() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The returned copy keeps the device object alive for the caller's call even if Release or
    // Create swaps it out meanwhile.
    return m_device;
}

void CNetIPCDevice::SetPlayer(std::shared_ptr<AVPlayer> player)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_player = std::move(player);
}

int CNetIPCDevice::Login(const char* user, const char* password, NetDeviceRecord* record)
{
    const auto d = device();
    return d ? d->Login(user, password, record, 0) : kNetNotConnected;
}

int CNetIPCDevice::LoginRecorder(const char* user, const char* password)
{
    const auto d = device();
    return d ? d->LoginRecorder(user, password) : kNetNotConnected;
}

int CNetIPCDevice::StartPreview()
{
    const auto d = device();
    const int result = d ? d->StartLiveStream(kPreviewStreamType, kPreviewStreamIndex) : kNetNotConnected;
    if (result == kNetOk)
        m_preview = true;
    return result;
}

int CNetIPCDevice::StopPreview()
{
    // Cleared before the stop is sent, so late frames are dropped and the preview counts as ended
    // even if the stop fails.
    m_preview = false;
    const auto d = device();
    return d ? d->StopLiveStream(kPreviewStreamType, kPreviewStreamIndex) : kNetNotConnected;
}

int CNetIPCDevice::RequestRecorderUpgrade(CNetDVSDevice::RecorderReply* reply)
{
    const auto d = device();
    return d ? d->RequestRecorderUpgrade(reply) : kNetNotConnected;
}

int CNetIPCDevice::SendRecorderUpgradeData(uint32_t packageSize, uint32_t blockNumber, const void* block,
                                           int length, CNetDVSDevice::RecorderReply* reply)
{
    const auto d = device();
    return d ? d->SendRecorderUpgradeData(packageSize, blockNumber, block, length, reply) : kNetNotConnected;
}

int CNetIPCDevice::FinishRecorderUpgrade(CNetDVSDevice::RecorderReply* reply)
{
    const auto d = device();
    return d ? d->FinishRecorderUpgrade(reply) : kNetNotConnected;
}

int CNetIPCDevice::HttpRequest(const char* text, int length)
{
    const auto d = device();
    return d ? d->HttpRequest(text, length) : kNetNotConnected;
}

int CNetIPCDevice::HttpRequestWithBody(const char* head, int headLength, std::string* reply, int* replyLength,
                                       const char* body, int bodyLength)
{
    const auto d = device();
    return d ? d->HttpRequestWithBody(head, headLength, reply, replyLength, body, bodyLength)
             : kNetNotConnected;
}

void CNetIPCDevice::OnDeviceEvent(void* user, CNetDVSDevice* /*device*/, int event, int length,
                                  const void* data)
{
    if (user && event == CNetDVSDevice::kEventFrame)
        static_cast<CNetIPCDevice*>(user)->ForwardFrame(data, length);
}

void CNetIPCDevice::ForwardFrame(const void* data, int length)
{
    if (!m_preview.load())
        return;
    std::shared_ptr<AVPlayer> player;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied so that the player stays alive through inputFrame, which runs without the lock
        // and so cannot hold up SetPlayer or the forwards.
        player = m_player;
    }
    if (player)
        player->inputFrame(static_cast<const zyn::FrameDescriptor*>(data), length);
}
