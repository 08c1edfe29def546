/*
 * Drives one media port through a preview: open makes the port, start opens its stream and
 * registers the callbacks, InputData feeds it wrapped frames, and stop closes the stream but keeps
 * the port until the next open or the destructor. Size, codec and audio settings are atomics, so
 * they can be set while InputData reads them into the media information. Displayed pictures come
 * back through onDisplay, which finds the object by its user pointer and tells the observers.
 */
#include "liveview/CVideoPlayProc.h"

#include "common/Log.h"

#include <new>

namespace {

constexpr int kStreamOpenMode = 1;
constexpr int kQueuedFrames = 12;
// The number of a codec's law, as audio media information and the port's capture modes give it.
uint16_t audioFormatOf(int codec)
{
    return codec != 0 ? zyn::kShflAudioMuLaw : zyn::kShflAudioALaw;
}

} // namespace

CVideoPlayProc::CVideoPlayProc()
{
    MEDIA_PLAY_Initial();
}

CVideoPlayProc::~CVideoPlayProc()
{
    // The port has to go before Quit, which ends the use begun by the constructor's Initial.
    MEDIA_PLAY_DestroyPort(m_port);
    MEDIA_PLAY_Quit();
}

bool CVideoPlayProc::open(MEDIA_PLAY_WINDOW window)
{
    // Each preview opens a port of its own: the earlier one goes first rather than leaking.
    MEDIA_PLAY_DestroyPort(m_port);
    // Cleared at once, so a failure below leaves no handle to the destroyed port and InputData
    // refuses frames.
    m_port = nullptr;
    MEDIA_PLAY_PORT port = nullptr;
    if (!MEDIA_PLAY_CreatePort(&port))
        return false;
    // The port becomes m_port only after it takes the open mode; until then it has to be destroyed
    // here, as nothing else holds it.
    if (!MEDIA_PLAY_SetStreamOpenMode(port, kStreamOpenMode)) {
        MEDIA_PLAY_DestroyPort(port);
        return false;
    }
    m_port = port;
    m_window = std::move(window);
    // The earlier preview's audio law and channel count must not carry over; the video size and
    // codec stay until set again.
    m_audioCodec = 0;
    m_audioChannels = 0;
    return true;
}

bool CVideoPlayProc::start()
{
    MEDIA_PLAY_OpenStream(m_port, 0);
    MEDIA_PLAY_AdjustDISFrameNum(m_port, kQueuedFrames);
    // Without a window only playing and drawing are left out; onDisplay is still registered.
    if (m_window) {
        MEDIA_PLAY_Play(m_port, m_window);
        MEDIA_PLAY_SetAspectRatio(m_port, 1, 1);
        MEDIA_PLAY_SetDrawFun(m_port, &CVideoPlayProc::onDraw, this);
    }
    MEDIA_PLAY_SetDisplayCBFun(m_port, &CVideoPlayProc::onDisplay, this);
    return true;
}

bool CVideoPlayProc::stop()
{
    if (m_window)
        MEDIA_PLAY_Stop(m_port);
    MEDIA_PLAY_CloseStream(m_port);
    return true;
}

void CVideoPlayProc::stopDrawing()
{
    if (m_window)
        MEDIA_PLAY_Stop(m_port);
}

void CVideoPlayProc::setVideoSize(int width, int height)
{
    // Later video frames that carry media information name this size; before the first call it is
    // 1 x 1.
    m_width = width;
    m_height = height;
    MEDIA_PLAY_SetAspectRatio(m_port, 0, 0);
}

void CVideoPlayProc::setAudioParams(int codec, int channels)
{
    m_audioCodec = codec;
    m_audioChannels = channels;
}

zyn::ShflMediaInfo CVideoPlayProc::mediaInfo(uint8_t kind) const
{
    if (kind == kAudio)
        return zyn::audioMediaInfo(static_cast<uint16_t>(m_audioChannels.load()),
                                   audioFormatOf(m_audioCodec.load()));
    return zyn::videoMediaInfo(m_videoCodec, static_cast<uint16_t>(m_width.load()),
                               static_cast<uint16_t>(m_height.load()));
}

bool CVideoPlayProc::InputData(const uint8_t* bytes, size_t length, int64_t /*time*/, bool withMediaInfo,
                               uint8_t kind)
{
    if (!m_port || (!bytes && length > 0))
        return false;
    const zyn::ShflMediaInfo info = mediaInfo(kind);
    const bool carriesInfo = withMediaInfo || kind == kAudio;
    std::vector<uint8_t> frame;
    // The container is a new buffer for each frame, so running out of memory costs that one frame
    // instead of throwing into the packet thread.
    try {
        frame = zyn::buildShflFrame({bytes, length}, kind, carriesInfo ? &info : nullptr, zyn::shflTimeNow());
    } catch (const std::bad_alloc&) {
        ZYN_LOGW("no memory for a frame of %zu bytes", length);
        return false;
    }
    return MEDIA_PLAY_InputData(m_port, frame.data(), static_cast<uint32_t>(frame.size()));
}

bool CVideoPlayProc::startAudioCapture(int codec, MEDIA_PLAY_AUDIO_FUN callback, void* user)
{
    return MEDIA_PLAY_StartAudioCapture(m_port, callback, user, audioFormatOf(codec));
}

void CVideoPlayProc::stopAudioCapture()
{
    MEDIA_PLAY_StopAudioCapture(m_port);
}

void CVideoPlayProc::setVolume(int volume)
{
    m_volume = volume;
    MEDIA_PLAY_SetVolume(static_cast<uint16_t>(volume));
    MEDIA_PLAY_PlaySound(m_port);
}

void CVideoPlayProc::refresh()
{
    MEDIA_PLAY_RefreshPlay(m_port);
}

void CVideoPlayProc::setDisplayRegion(const QRect& rectangle)
{
    MEDIA_PLAY_SetDisplayRegion(m_port, 0, &rectangle, 0, true);
}

void CVideoPlayProc::clearDisplayRegion()
{
    MEDIA_PLAY_SetDisplayRegion(m_port, 0, nullptr, 0, false);
}

void CVideoPlayProc::audioEncode(int64_t a, int64_t b, int64_t c, int64_t d)
{
    MEDIA_PLAY_AudioEncode(m_port, a, b, c, d);
}

void CVideoPlayProc::onDraw(int64_t /*value1*/, int64_t /*value2*/, void* user)
{
    auto* self = static_cast<CVideoPlayProc*>(user);
    if (!self)
        return;
    zyn::CriticalSectionGuard guard(&self->m_drawLock);
}

void CVideoPlayProc::onDisplay(int /*value*/, const MEDIA_PLAY_FRAME_INFO* frame,
                               const MEDIA_PLAY_PICTURE_INFO* picture, void* user)
{
    auto* self = static_cast<CVideoPlayProc*>(user);
    if (!self || !frame || !frame->data || frame->length == 0)
        return;
    CDecodeFrameData shown(frame->data, frame->length, false); // borrowed for the callback's span
    if (frame->notPicture != 0) {
        shown.type = 3;
        return;
    }
    shown.type = 2;
    if (picture)
        std::copy(std::begin(picture->values), std::end(picture->values), shown.pictureValues.begin());
    // The object lives on this stack frame, so observers must not keep the pointer or the borrowed
    // bytes past the callback.
    self->CSyncObservable<CDecodeFrameData*>::notify(&shown);
}
