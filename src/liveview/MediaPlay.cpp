/*
 * Plays containers of one stream: the caller's thread checks each one, hands sound straight to the
 * port's sound and queues a copy of the rest, and the port's own thread unwraps, decodes, draws
 * and reports them one by one. The calls at the end mostly check the port and store settings under
 * m_lock; the port's thread copies those settings for each picture, so a change shows from the
 * next picture on. Opening and closing are serialised by m_runLock, drawing and letting go of the
 * window by m_drawLock. Either of these is taken before m_lock, not after it.
 */
#include "liveview/MediaPlay.h"

#include "common/Event.h"
#include "common/Log.h"
#include "common/Thread.h"
#include "liveview/AVPlayer.h"
#include "liveview/MediaSound.h"
#include "liveview/ShflFrame.h"
#include "liveview/VideoD3DRender.h"
#include "liveview/VideoDecoder.h"
#include "liveview/VideoSurface.h"

#include <QSize>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

using zyn::CriticalSectionGuard;

namespace {

std::atomic<int> g_ports{0};

// Longest sleep on an empty queue, and so about the longest an idle loop takes to see a stop
// request without being woken.
constexpr int64_t kIdleWaitMs = 10;
constexpr int kAspectStretch = 1;
constexpr int kAspectKeep = 2;

struct CodecRow
{
    uint32_t fourCc;
    int decodeType;
};

// The codecs a stream's media information may name, with the decoders' types.
constexpr CodecRow kCodecs[] = {
    {zyn::makeFourCc('H', '2', '6', '4'), zyn::kDecodeTypeH264},
    {zyn::makeFourCc('H', 'E', 'V', 'C'), zyn::kDecodeTypeH265},
    {zyn::makeFourCc('M', 'J', 'P', 'G'), zyn::kDecodeTypeMjpeg},
};

// What the stream's latest media information announced.
struct StreamFormat
{
    int decodeType = -1; // -1: none yet
    uint16_t width = 0;
    uint16_t height = 0;
    bool operator==(const StreamFormat&) const = default;
};

// An unlisted codec gives the default format, whose decodeType of -1 makes recordOf drop frames
// until media information names a listed one.
StreamFormat formatFrom(const uint8_t* info)
{
    const uint32_t codec = zyn::mediaInfoCodec(info);
    const auto row = std::find_if(std::begin(kCodecs), std::end(kCodecs),
                                  [codec](const CodecRow& r) { return r.fourCc == codec; });
    if (row == std::end(kCodecs))
        return {};
    return {row->decodeType, zyn::mediaInfoWidth(info), zyn::mediaInfoHeight(info)};
}

// The law of a capture or encoding mode, which numbers the laws as audio media information does;
// false for a mode that names neither.
bool lawOfMode(int64_t mode, zyn::G711Law& law)
{
    if (mode != zyn::kShflAudioALaw && mode != zyn::kShflAudioMuLaw)
        return false;
    law = mode == zyn::kShflAudioMuLaw ? zyn::G711Law::MuLaw : zyn::G711Law::ALaw;
    return true;
}

// The display a picture is composed into: the picture's own size when the aspect fills, else the
// smallest rectangle of ratio x : y that holds it.
QSize displaySize(QSize picture, QSize aspect)
{
    // Example with a 1920 x 1080 picture in 4 : 3: 1920 * 3 = 5760 is at least 1080 * 4 = 4320, so
    // the width stays and the display is 1920 x 1440, with bars above and below. A 704 x 576
    // picture in 16 : 9 has 6336 against 9216, so the height stays and the display is 1024 x 576,
    // with bars at the sides.
    if (aspect.width() <= 0 || aspect.height() <= 0)
        return picture;
    const int64_t w = picture.width();
    const int64_t h = picture.height();
    // Cross-multiplying compares the two ratios without rounding, and 64 bits keep the products
    // from overflowing. The divisions below round down, so an extreme ratio could give a side of
    // 0; it is raised to 1.
    if (w * aspect.height() >= h * aspect.width())
        return {int(w), int(std::max<int64_t>(1, w * aspect.height() / aspect.width()))};
    return {int(std::max<int64_t>(1, h * aspect.width() / aspect.height())), int(h)};
}

} // namespace

// Members above m_thread are shared with the caller's threads under m_lock; the decoder, the
// renderer and the draw state belong to the port's thread while a stream is open.
struct MediaPlayPort
{
    MediaPlayPort() { ++g_ports; }
    ~MediaPlayPort()
    {
        // The thread must be joined here: members are destroyed in reverse order, so the decoder
        // and the renderer it uses would go before m_thread does.
        closeStream();
        --g_ports;
    }

    bool input(const uint8_t* data, uint32_t length);
    bool inputAudio(const CFrameDataEx& frame);
    bool openStream();
    void closeStream();
    void loop();
    bool takeNext(std::vector<uint8_t>& out);
    void handle(const std::vector<uint8_t>& bytes);
    bool recordOf(const CFrameDataEx& frame, zyn::InputFrame& record);
    void show(const zyn::_decode_frameInfo& picture);
    void placeTarget(const MEDIA_PLAY_WINDOW& window, QSize aspect);
    void report(const zyn::_decode_frameInfo& picture);

    std::mutex m_lock;
    std::deque<std::vector<uint8_t>> m_queue;
    size_t m_limit = kMediaPlayDefaultFrames;
    bool m_open = false;
    MEDIA_PLAY_WINDOW m_window;
    QSize m_aspect{0, 0};
    MEDIA_PLAY_DRAW_FUN m_draw = nullptr;
    void* m_drawUser = nullptr;
    MEDIA_PLAY_DISPLAY_FUN m_display = nullptr;
    void* m_displayUser = nullptr;
    zyn::Event m_wake{false, false};
    std::mutex m_runLock; // serialises open and close
    std::mutex m_drawLock; // held while a picture is drawn and while the window is let go
    zyn::PortSound m_sound; // has its own lock and thread

    zyn::Thread m_thread{[this] { loop(); }};
    VideoDecoder m_decoder;
    VideoD3DRender m_renderer;
    // Kept between key frames, because frames without media information are decoded by the last
    // one announced.
    StreamFormat m_format;
    // What the renderer's target was last placed for.
    MEDIA_PLAY_WINDOW m_placedWindow;
    // A stored aspect is (0, 0) or positive, so (-1, -1) matches none and forces the first picture
    // after opening to place the target.
    QSize m_placedAspect{-1, -1};
    QSize m_placedSize;
    // Counts decoded pictures, including those not drawn for want of a window.
    uint32_t m_pictures = 0;
};

// Sound skips the frame queue: its samples are decoded at once and held by the port's sound,
// which drops them unless the sound was started.
bool MediaPlayPort::inputAudio(const CFrameDataEx& frame)
{
    {
        // Held for the check only, so decoding the samples does not hold up the port's thread.
        std::lock_guard lock(m_lock);
        if (!m_open)
            return false;
    }
    const uint8_t* info = frame.getMediaInfo();
    // Missing media information, or one of another size, means A-law.
    const bool muLaw = info && frame.getMediaInfoSize() == zyn::kShflMediaInfoSize
                       && zyn::mediaInfoAudioFormat(info) == zyn::kShflAudioMuLaw;
    const uint8_t* payload = frame.getPayload();
    const size_t length = frame.getPayloadLength();
    constexpr size_t kHeader = zyn::PortSound::kFrameHeaderBytes;
    // A payload of 164 bytes gives 160 samples. One with nothing after the header adds no sound
    // but still counts as taken.
    if (payload && length > kHeader)
        m_sound.input(muLaw ? zyn::G711Law::MuLaw : zyn::G711Law::ALaw, payload + kHeader, length - kHeader);
    return true;
}

bool MediaPlayPort::input(const uint8_t* data, uint32_t length)
{
    if (!data)
        return false;
    if (const CFrameDataEx frame(data, length, false); frame.hasMagic() && frame.getKind() == zyn::kShflAudio)
        return inputAudio(frame);
    // Copied before m_lock is taken, so a large frame does not keep the port's thread waiting.
    std::vector<uint8_t> copy;
    try {
        copy.assign(data, data + length);
    } catch (const std::bad_alloc&) {
        ZYN_LOGW("no memory for a frame of %u bytes", length);
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        if (!m_open)
            return false;
        // A loop, since the limit may have been lowered meanwhile: with 12 waiting and a new limit
        // of 3, ten are dropped and the new one makes three.
        while (m_queue.size() >= m_limit)
            m_queue.pop_front();
        m_queue.push_back(std::move(copy));
    }
    m_wake.set();
    return true;
}

bool MediaPlayPort::openStream()
{
    // Held for the whole opening, so a close on another thread cannot run between setting the flag
    // and starting the thread.
    std::lock_guard run(m_runLock);
    {
        std::lock_guard lock(m_lock);
        if (m_open)
            return true;
        m_open = true;
    }
    // These belong to the port's thread, but none runs yet: closeStream joined the last one under
    // m_runLock. They must be reset before the start below.
    m_format = {};
    m_pictures = 0;
    m_placedAspect = {-1, -1};
    m_renderer.init();
    // Settled before the first decode, so the decoder gives pictures in a layout the renderer
    // takes.
    m_decoder.setAcceptsYuy2(m_renderer.supportsFormat(zyn::kFourCcYuy2));
    return m_thread.start(0);
}

// The order matters: first no more containers are let in, then the thread is joined, and only then
// are the renderer and the decoder it used released. Closing a port that is not open is allowed;
// the destructor does it after an explicit close.
void MediaPlayPort::closeStream()
{
    std::lock_guard run(m_runLock);
    {
        // Released before the join: the loop takes m_lock itself, and waiting for it with the lock
        // held would never end.
        std::lock_guard lock(m_lock);
        m_open = false;
        m_queue.clear();
    }
    m_thread.stop();
    m_sound.clear();
    m_renderer.release();
    m_decoder.close();
    m_decoder.clear();
    // Drops the thread's share of the window. m_window stays, so a reopened stream draws onto the
    // same window.
    m_placedWindow.reset();
}

bool MediaPlayPort::takeNext(std::vector<uint8_t>& out)
{
    std::lock_guard lock(m_lock);
    if (m_queue.empty())
        return false;
    out = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

void MediaPlayPort::loop()
{
    std::vector<uint8_t> bytes;
    // The stop request is checked between containers, so closing waits for the one in hand but not
    // for the queue.
    while (!m_thread.isStopRequested()) {
        if (takeNext(bytes))
            handle(bytes);
        else
            m_wake.wait(kIdleWaitMs);
    }
}

bool MediaPlayPort::recordOf(const CFrameDataEx& frame, zyn::InputFrame& record)
{
    if (!frame.hasMagic() || frame.getKind() != zyn::kShflVideo)
        return false; // sound went to the port's sound on input
    // Carrying media information is what marks a key frame, even when its size is wrong and it is
    // ignored below.
    const bool key = frame.hasMediaInfo();
    if (const uint8_t* info = key ? frame.getMediaInfo() : nullptr;
        info && frame.getMediaInfoSize() == zyn::kShflMediaInfoSize) {
        const StreamFormat next = formatFrom(info);
        // Key frames repeat the media information, so the codec is closed only when codec or size
        // really changed.
        if (!(next == m_format))
            m_decoder.close(); // the next picture opens the codec for the new format
        m_format = next;
    }
    const uint8_t* payload = frame.getPayload();
    if (m_format.decodeType < 0 || !payload)
        return false;
    zyn::FrameDescriptor descriptor;
    descriptor.dataKind = zyn::kFrameKindVideo;
    descriptor.keyFrame = key ? 1 : 0;
    descriptor.codec = static_cast<uint32_t>(m_format.decodeType);
    descriptor.width = m_format.width;
    descriptor.height = m_format.height;
    // This copy can throw std::bad_alloc, which handle catches so that only this frame is lost.
    descriptor.frame.assign(payload, payload + frame.getPayloadLength());
    descriptor.frameLength = static_cast<uint32_t>(descriptor.frame.size());
    return AVPlayer::recordFrom(descriptor, record);
}

void MediaPlayPort::handle(const std::vector<uint8_t>& bytes)
{
    const CFrameDataEx frame(bytes.data(), bytes.size(), false);
    zyn::InputFrame record;
    zyn::_decode_frameInfo picture;
    try {
        if (!recordOf(frame, record))
            return;
    } catch (const std::bad_alloc&) {
        ZYN_LOGW("no memory for a frame of %zu bytes", bytes.size());
        return;
    }
    // There is no codec before the first picture and after a format change.
    if (!m_decoder.codec())
        m_decoder.setInputFormat(AVPlayer::announcedFormat(record)); // the size the codec opens for
    if (!m_decoder.decodeRecord(record, picture))
        return;
    ++m_pictures;
    show(picture);
    report(picture);
}

void MediaPlayPort::placeTarget(const MEDIA_PLAY_WINDOW& window, QSize aspect)
{
    const zyn::PictureFormat format = m_decoder.outputFormat();
    const QSize size(format.width, format.height);
    // Placing rebuilds the channel, so it is done only when window, aspect or picture size differs
    // from the last time.
    if (window == m_placedWindow && aspect == m_placedAspect && size == m_placedSize)
        return;
    m_renderer.removeChannel(0);
    m_renderer.setDisplay(window, QRect(QPoint(0, 0), displaySize(size, aspect)));
    m_renderer.setChannelFormat(0, format);
    // A null aspect is (0, 0): the picture is stretched over a display of its own size. Otherwise
    // it keeps its ratio inside the larger display from displaySize.
    if (const auto target = m_renderer.findChannel(0))
        target->setAspectMode(aspect.isNull() ? kAspectStretch : kAspectKeep);
    m_placedWindow = window;
    m_placedAspect = aspect;
    m_placedSize = size;
}

void MediaPlayPort::show(const zyn::_decode_frameInfo& picture)
{
    // Held through the draw callback too, so MEDIA_PLAY_Stop waits for the picture in progress.
    // Calling it from that callback would lock this mutex twice on one thread.
    std::lock_guard drawing(m_drawLock);
    MEDIA_PLAY_WINDOW window;
    QSize aspect;
    MEDIA_PLAY_DRAW_FUN draw = nullptr;
    void* user = nullptr;
    {
        // Copied out so that drawing runs without m_lock, and callers can go on queueing and
        // changing settings.
        std::lock_guard lock(m_lock);
        window = m_window;
        aspect = m_aspect;
        draw = m_draw;
        user = m_drawUser;
    }
    if (!window) {
        // Forgetting the window makes the target be placed afresh even if the same window comes
        // back.
        m_placedWindow.reset();
        return;
    }
    placeTarget(window, aspect);
    m_renderer.pushFrame(0, picture);
    m_renderer.present();
    if (draw)
        draw(0, 0, user);
}

void MediaPlayPort::report(const zyn::_decode_frameInfo& picture)
{
    MEDIA_PLAY_DISPLAY_FUN display = nullptr;
    void* user = nullptr;
    {
        // Callback and user data are read together, so a callback never gets the user data of
        // another.
        std::lock_guard lock(m_lock);
        display = m_display;
        user = m_displayUser;
    }
    if (!display)
        return;
    const zyn::PictureFormat format = m_decoder.outputFormat();
    MEDIA_PLAY_FRAME_INFO frame;
    // Points into the picture of the current handle call, so the callback must copy what it wants
    // to keep.
    frame.data = picture.data.data();
    frame.length = static_cast<uint32_t>(picture.data.size());
    frame.width = static_cast<uint32_t>(picture.width);
    frame.height = static_cast<uint32_t>(picture.height);
    MEDIA_PLAY_PICTURE_INFO info;
    // At 1920 pixels, 16 bits each give 3840 bytes per row and 24 bits give 5760.
    const uint32_t rowBytes = static_cast<uint32_t>(picture.width) * format.bitCount / 8;
    const uint32_t values[5] = {frame.width, frame.height, rowBytes, format.compression, m_pictures};
    std::copy(std::begin(values), std::end(values), info.values);
    display(0, &frame, &info, user);
}

// ---- the calls ----------------------------------------------------------------------------------

bool MEDIA_PLAY_Initial()
{
    return true;
}

bool MEDIA_PLAY_Quit()
{
    return true;
}

bool MEDIA_PLAY_CreatePort(MEDIA_PLAY_PORT* port)
{
    if (!port)
        return false;
    *port = new (std::nothrow) MediaPlayPort;
    return *port != nullptr;
}

bool MEDIA_PLAY_SetStreamOpenMode(MEDIA_PLAY_PORT port, int /*mode*/)
{
    return port != nullptr;
}

bool MEDIA_PLAY_DestroyPort(MEDIA_PLAY_PORT port)
{
    delete port;
    return port != nullptr;
}

bool MEDIA_PLAY_OpenStream(MEDIA_PLAY_PORT port, int /*bufferSize*/)
{
    return port && port->openStream();
}

bool MEDIA_PLAY_AdjustDISFrameNum(MEDIA_PLAY_PORT port, int frames)
{
    if (!port)
        return false;
    std::lock_guard lock(port->m_lock);
    // The floor of 1 is needed by the dropping loop in input, which with a limit of 0 would go on
    // popping an empty queue. Containers over a lowered limit go when the next one arrives.
    port->m_limit = static_cast<size_t>(std::max(1, frames));
    return true;
}

bool MEDIA_PLAY_Play(MEDIA_PLAY_PORT port, MEDIA_PLAY_WINDOW window)
{
    if (!port)
        return false;
    std::lock_guard lock(port->m_lock);
    port->m_window = std::move(window);
    return true;
}

bool MEDIA_PLAY_SetAspectRatio(MEDIA_PLAY_PORT port, int x, int y)
{
    if (!port)
        return false;
    std::lock_guard lock(port->m_lock);
    // If either number is not positive, both become 0, which means fill.
    port->m_aspect = x > 0 && y > 0 ? QSize(x, y) : QSize(0, 0);
    return true;
}

bool MEDIA_PLAY_SetDrawFun(MEDIA_PLAY_PORT port, MEDIA_PLAY_DRAW_FUN draw, void* user)
{
    if (!port)
        return false;
    std::lock_guard lock(port->m_lock);
    port->m_draw = draw;
    port->m_drawUser = user;
    return true;
}

bool MEDIA_PLAY_SetDisplayCBFun(MEDIA_PLAY_PORT port, MEDIA_PLAY_DISPLAY_FUN display, void* user)
{
    if (!port)
        return false;
    std::lock_guard lock(port->m_lock);
    port->m_display = display;
    port->m_displayUser = user;
    return true;
}

bool MEDIA_PLAY_InputData(MEDIA_PLAY_PORT port, const uint8_t* data, uint32_t length)
{
    return port && port->input(data, length);
}

bool MEDIA_PLAY_Stop(MEDIA_PLAY_PORT port)
{
    if (!port)
        return false;
    std::lock_guard drawing(port->m_drawLock); // no picture is drawn after the window is cleared
    MEDIA_PLAY_WINDOW window;
    {
        std::lock_guard lock(port->m_lock);
        // Swapped out so that the window is cleared without m_lock. The stream stays open: later
        // pictures are still decoded and reported.
        window.swap(port->m_window);
    }
    if (window)
        window->clear();
    return true;
}

bool MEDIA_PLAY_CloseStream(MEDIA_PLAY_PORT port)
{
    if (!port)
        return false;
    port->closeStream();
    return true;
}

bool MEDIA_PLAY_SetVolume(uint16_t volume)
{
    zyn::PortSound::setVolume(volume);
    return true;
}

bool MEDIA_PLAY_PlaySound(MEDIA_PLAY_PORT port)
{
    if (!port)
        return false;
    port->m_sound.startPlaying();
    return true;
}

bool MEDIA_PLAY_RefreshPlay(MEDIA_PLAY_PORT port)
{
    return port != nullptr;
}

bool MEDIA_PLAY_SetDisplayRegion(MEDIA_PLAY_PORT port, int /*region*/, const QRect* /*rect*/, int /*window*/,
                                 bool /*enable*/)
{
    return port != nullptr;
}

bool MEDIA_PLAY_StartAudioCapture(MEDIA_PLAY_PORT port, MEDIA_PLAY_AUDIO_FUN callback, void* user, int mode)
{
    zyn::G711Law law = zyn::G711Law::ALaw;
    return port && lawOfMode(mode, law) && port->m_sound.startCapture(law, callback, user);
}

bool MEDIA_PLAY_StopAudioCapture(MEDIA_PLAY_PORT port)
{
    if (!port)
        return false;
    port->m_sound.stopCapture();
    return true;
}

bool MEDIA_PLAY_AudioEncode(MEDIA_PLAY_PORT port, int64_t samples, int64_t count, int64_t bytes, int64_t mode)
{
    zyn::G711Law law = zyn::G711Law::ALaw;
    // A count of 0 passes and encodes nothing.
    if (!port || samples == 0 || bytes == 0 || count < 0 || !lawOfMode(mode, law))
        return false;
    // The caller answers for both buffers: 160 samples read 320 bytes and write 160.
    zyn::encodeG711(law, reinterpret_cast<const int16_t*>(samples), static_cast<size_t>(count),
                    reinterpret_cast<uint8_t*>(bytes));
    return true;
}

size_t MEDIA_PLAY_HeldSamples(MEDIA_PLAY_PORT port)
{
    return port ? port->m_sound.heldSamples() : 0;
}

int MEDIA_PLAY_PortCount()
{
    return g_ports.load();
}
