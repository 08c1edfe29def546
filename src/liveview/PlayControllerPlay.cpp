// The play controller's preview: start, play, stop and the device connection's events.
#include "liveview/PlayController.h"

#include "common/IniFile.h"
#include "common/TimedThread.h"
#include "liveview/AVPlayer.h"
#include "liveview/RtspClient.h"
#include "liveview/VideoSurface.h"
#include "platform/LogMacros.h"
#include "platform/TextCore.h"
#include "protocol/FrameRecords.h"
#include "protocol/NetDVSDevice.h"
#include "registry/DeviceManager.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace zyn {

namespace {

constexpr const char* kRtspManufacturer = "ZE_DIVU";

static_assert(PlayController::kDefaultTeardownWaitMs == RtspClient::kTeardownWaitMs,
              "a stop waits for a TEARDOWN's reply as long as the client does by default");

} // namespace

bool PlayController::start(const std::string& mac)
{
    return startAs(mac, ++m_requests);
}

bool PlayController::startAs(const std::string& mac, uint64_t start)
{
    stop();
    CriticalSectionGuard guard(&m_lock);
    m_stopRequested = false;
    ++m_preview; // after the stop, which joined every thread that reports a stall
    // A start still queued when the controller was released does nothing.
    if (m_released.load())
        return false;
    {
        std::lock_guard<std::mutex> small(m_smallLock);
        m_mac = mac;
        m_start = start;
    }
    // A later request was posted before this start began: it contacts no device.
    if (superseded())
        return endSuperseded();
    DeviceInfoPtr record = DeviceManager::instance().getDevice(mac);
    if (!record)
        ZYN_LOGW("not found device, mac: %s", mac.c_str());
    return play(record);
}

bool PlayController::play(const DeviceInfoPtr& record)
{
    if (!record) {
        setState(kStateConnectFailed);
        return false;
    }
    if (!platform::equalsIgnoreCase(record->productSeries, kDeviceTypeIpc)) {
        setState(kStateWrongType);
        return false;
    }
    if (record->activated == 0) {
        setState(kStateNotActivated);
        return false;
    }
    setState(kStateConnecting);
    m_stallMs = stallTimeoutMs();
    if (record->Manufacturery == kRtspManufacturer)
        return playRtsp(record);
    return playPrivate(record);
}

int PlayController::rtspPort()
{
    const int port = IniFile::programIni().getInt(kRtspPortKey, kDefaultRtspPort, "CONFIG");
    return port > 0 && port <= 0xFFFF ? port : kDefaultRtspPort;
}

int64_t PlayController::stallTimeoutMs()
{
    const int seconds = IniFile::programIni().getInt(kStallTimeoutKey, kDefaultStallTimeoutSeconds, "CONFIG");
    return int64_t{seconds > 0 ? seconds : kDefaultStallTimeoutSeconds} * 1000;
}

int64_t PlayController::teardownWaitMs()
{
    const int ms = IniFile::programIni().getInt(kTeardownWaitKey, kDefaultTeardownWaitMs, "CONFIG");
    return ms > 0 && ms <= kMaxTeardownWaitMs ? ms : kDefaultTeardownWaitMs;
}

bool PlayController::playRtsp(const DeviceInfoPtr& record)
{
    const int port = rtspPort();
    const std::string address = DeviceManager::getReachableIp(record, static_cast<uint16_t>(port), false);
    std::string user;
    std::string password;
    std::shared_ptr<VideoSurface> surface;
    {
        std::lock_guard<std::mutex> small(m_smallLock);
        user = m_user;
        password = m_password;
        surface = m_surface;
    }
    m_rtsp->connect(user, password, address, port, surface);
    setState(kStateConnected);
    const bool started = m_rtsp->start(m_streamIndex, [this] { return superseded(); });
    if (superseded())
        return endSuperseded();
    if (!started) {
        setState(kStateStreamFailed);
        return false;
    }
    setState(kStateStreamOpen);
    m_rtsp->watchFrames(m_stallMs);
    if (!m_rtsp->receiving()) // dropped before the stream was reported open
        onRtspLinkLost();
    return true;
}

bool PlayController::streamPlays() const
{
    const int state = m_state.load();
    return !m_stopRequested.load() && !superseded()
           && (state == kStateStreamOpen || state == kStateReceiving);
}

void PlayController::onRtspLinkLost()
{
    // As a lost link of the private road: only while the stream plays and no stop was asked.
    if (!streamPlays())
        return;
    ZYN_LOGW("rtsp connection lost, mac: %s", mac().c_str());
    m_rtsp->stopDrawing();
    setState(kStateStreamFailed);
}

void PlayController::onStreamStalled()
{
    const uint64_t preview = m_preview.load();
    post([this, preview] { endStalledStream(preview); });
}

void PlayController::endStalledStream(uint64_t preview)
{
    CriticalSectionGuard guard(&m_lock);
    if (preview != m_preview.load() || !streamPlays())
        return;
    ZYN_LOGW("no frame for %lld ms, stream ended, mac: %s", static_cast<long long>(m_stallMs), mac().c_str());
    m_endedWatch.reset();
    // The device keeps the connection open but sends nothing: close it here, asking it nothing.
    if (m_device) {
        m_device->Release();
    } else {
        m_rtsp->stopDrawing();
        m_rtsp->close();
        m_rtsp->stopReceiving();
    }
    m_player->stop();
    clearPicture();
    m_device.reset();
    setState(kStateStreamFailed);
}

void PlayController::watchEndedStream(uint64_t preview)
{
    CriticalSectionGuard guard(&m_lock);
    if (preview != m_preview.load() || !streamPlays() || m_endedWatch)
        return;
    // Fires after the bound and, should the end not have come, after each further bound.
    const auto bound =
        static_cast<uint32_t>(std::min<int64_t>(m_stallMs, std::numeric_limits<int32_t>::max()));
    m_endedWatch = std::make_unique<TimedThread>(
        bound, [this] { onStreamStalled(); }, bound, true);
    ZYN_LOGW("stream ended by the device, closing it after %lld ms, mac: %s",
             static_cast<long long>(m_stallMs), mac().c_str());
}

void PlayController::clearPicture()
{
    if (const std::shared_ptr<VideoSurface> surface = displaySurface())
        surface->clear();
}

bool PlayController::playPrivate(const DeviceInfoPtr& record)
{
    int result = -1;
    std::shared_ptr<CNetDVSDevice> device = connectDevice(record, &result);
    if (superseded()) // the connection, if one was made, closes with `device`
        return endSuperseded();
    if (!device) {
        setState(result == 1 ? kStateLoginRefused : kStateConnectFailed);
        return false;
    }
    setState(kStateConnected);
    m_player->stop();
    m_player->setChannelCount(1);
    m_player->start();
    const int streamIndex = m_streamIndex & 0xFF;
    if (superseded())
        return endSuperseded();
    const int opened = device->StartLiveStream(0, streamIndex);
    if (opened == 0)
        m_device = std::move(device); // a superseded start stops the stream it opened
    if (superseded())
        return endSuperseded();
    if (opened != 0) {
        setState(kStateStreamFailed);
        return false;
    }
    setState(kStateStreamOpen);
    m_player->watchFrames(m_stallMs);
    return true;
}

void PlayController::stop()
{
    CriticalSectionGuard guard(&m_lock);
    // Nothing played, or stopped already: nothing to do, nothing to report.
    const int state = m_state.load();
    if (state == kStateNone || state == kStateStopped)
        return;
    stopLocked();
}

bool PlayController::endSuperseded()
{
    stopLocked();
    return false;
}

void PlayController::stopLocked()
{
    m_stopRequested = true;
    m_rtsp->stopDrawing(); // the dome's pictures end here, not after the TEARDOWN's answer
    m_rtsp->teardown(teardownWaitMs());
    m_rtsp->close();
    if (m_device)
        m_device->StopLiveStream(0, m_streamIndex & 0xFF);
    m_player->stop();
    // The device object joins its receive thread: no frame event runs once it is gone.
    m_device.reset();
    m_endedWatch.reset();
    setState(kStateStopped);
}

int PlayController::onDeviceEvent(int event, const void* data, int length)
{
    if (event == CNetDVSDevice::kEventFrame) {
        if (m_player && !superseded()) { // a superseded preview shows nothing more
            setState(kStateReceiving);
            m_player->inputFrame(static_cast<const FrameDescriptor*>(data), length);
        }
    } else if (event == CNetDVSDevice::kEventStatus) {
        if (m_player)
            m_player->stop();
        if (!data) {
            setState(kStateStreamFailed);
        } else if (*static_cast<const int*>(data) == 19) {
            setState(kStateStreamError);
        } else if (streamPlays()) {
            // Nothing watches the stopped player's frames: the stream ends after the stall bound.
            const uint64_t preview = m_preview.load();
            post([this, preview] { watchEndedStream(preview); });
        }
    } else if (event == CNetDVSDevice::kEventLinkLost && streamPlays()) {
        // The device dropped the link of a playing stream: it has ended without a code. Only
        // while the stream plays: a stop closes the link itself, and a connect reports its own.
        if (m_player)
            m_player->stop();
        clearPicture();
        setState(kStateStreamFailed);
    }
    return 0;
}

int PlayController::onDeviceEvent(void* user, CNetDVSDevice* /*device*/, int event, int length,
                                  const void* data)
{
    if (!user)
        return 0;
    return static_cast<PlayController*>(user)->onDeviceEvent(event, data, length);
}

void PlayController::eventThunk(void* user, CNetDVSDevice* device, int event, int length, const void* data)
{
    onDeviceEvent(user, device, event, length, data);
}

} // namespace zyn
