/*
 * Carries live frames from the receiving thread to the renderer through one decoder per channel.
 * inputFrame checks and copies a frame, then queues it; the decode loop takes records from the
 * decoders and pushes pictures to the renderer, which the render loop presents. The two loops
 * share the stop flag and the renderer, and the decoder map links the receiving side to the decode
 * loop. start clears the flag before the threads run, and stop joins them before it releases what
 * they use.
 */
#include "liveview/AVPlayer.h"

#include "common/Log.h"
#include "liveview/VideoD3DRender.h"
#include "platform/ThreadId.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>
#include <utility>

using zyn::_decode_frameInfo;
using zyn::CriticalSectionGuard;
using zyn::FrameDescriptor;
using zyn::InputFrame;
using zyn::PictureFormat;

namespace {

constexpr auto kPassPause = std::chrono::milliseconds(10);

bool sideInRange(uint32_t side)
{
    return side > 0 && side <= static_cast<uint32_t>(zyn::kMaxPictureSide);
}

} // namespace

PictureFormat AVPlayer::announcedFormat(const InputFrame& record)
{
    PictureFormat format;
    format.width = record.width;
    format.height = record.height;
    format.planes = 1;
    format.bitCount = 16;
    return format;
}

// The threads are only created here and run from start() on. Their lambdas hold a plain `this`, so
// both loops must have ended before the object goes.
AVPlayer::AVPlayer()
    : m_renderer(std::make_shared<VideoD3DRender>())
    , m_decodeThread(std::make_shared<zyn::Thread>([this] { decodeLoop(); }))
    , m_renderThread(std::make_shared<zyn::Thread>([this] { renderLoop(); }))
{}

AVPlayer::~AVPlayer()
{
    // The qualified name states what happens anyway: during destruction a virtual call no longer
    // reaches a derived class's override.
    AVPlayer::stop();
}

AVPlayer& AVPlayer::setMaxQueuedFrames(int count)
{
    m_renderer->setMaxQueuedFrames(count);
    return *this;
}

AVPlayer& AVPlayer::setChannelCount(int count)
{
    // The decode loop reads this count anew on each pass, while the renderer receives it in
    // start().
    m_channelCount = count;
    return *this;
}

AVPlayer& AVPlayer::setDrawCallback(VideoRender::DrawCallback callback)
{
    m_renderer->setDrawCallback(std::move(callback));
    return *this;
}

AVPlayer& AVPlayer::setChannelDrawCallback(VideoRender::ChannelDrawCallback callback)
{
    m_renderer->setChannelDrawCallback(std::move(callback));
    return *this;
}

AVPlayer& AVPlayer::setFrameCallback(FrameCallback callback)
{
    std::lock_guard lock(m_callbackLock);
    m_frameCallback = std::move(callback);
    return *this;
}

bool AVPlayer::setDisplay(std::shared_ptr<zyn::VideoSurface> surface, const QRect& rect)
{
    {
        std::lock_guard lock(m_displayLock);
        m_surface = surface;
        m_displayRect = rect;
    }
    // Called after the block has released m_displayLock, so the renderer never runs under it. The
    // surface is moved only now because the member took its copy first.
    m_renderer->setDisplay(std::move(surface), rect);
    return true;
}

void AVPlayer::clearDisplay()
{
    m_renderer->clearDisplay();
}

AVPlayer& AVPlayer::start()
{
    std::lock_guard lock(m_runLock);
    // Must come before the threads start: a flag left over from stop() would end both loops at
    // once.
    m_stopFlag = false;
    m_frameDeadline.disarm();
    m_renderer->setChannelCount(m_channelCount);
    m_renderer->init();
    // A running thread refuses to start again, so a second start makes no second thread.
    m_decodeThread->start(0);
    m_renderThread->start(0);
    return *this;
}

AVPlayer& AVPlayer::stop()
{
    // Tested before the lock is taken: a loop that joined its own thread would wait for itself.
    if (onPlayerThread()) {
        ZYN_LOGE("the player cannot be stopped from its own threads");
        return *this;
    }
    std::lock_guard lock(m_runLock);
    // Set before the joins, since the loops end only when they see this flag. Each may first
    // finish its current step and its 10 ms sleep.
    m_stopFlag = true;
    m_renderThread->join(0);
    m_decodeThread->join(0);
    m_frameDeadline.disarm();
    // Comes after both joins, so neither loop can still be presenting or pushing a picture.
    m_renderer->release();
    std::map<int, std::shared_ptr<VideoDecoder>> dropped;
    {
        CriticalSectionGuard guard(&m_decodersLock);
        dropped.swap(m_decoders);
    }
    return *this; // `dropped` closes the decoders here, outside the map's lock
}

AVPlayer& AVPlayer::setStallListener(std::function<void()> listener)
{
    m_stalled = std::move(listener);
    return *this;
}

void AVPlayer::watchFrames(int64_t limitMs)
{
    m_frameDeadline.arm(limitMs);
}

bool AVPlayer::onPlayerThread() const
{
    // A loop that is not running reports id 0, so on a stopped player an outside thread matches
    // neither.
    const int32_t self = zyn::platform::currentThreadId();
    return self == m_decodeThread->threadId() || self == m_renderThread->threadId();
}

AVPlayer& AVPlayer::reserved()
{
    return *this;
}

AVPlayer& AVPlayer::setSplitViewAll(bool on)
{
    m_renderer->setSplitViewAll(on);
    return *this;
}

AVPlayer& AVPlayer::setSplitView(int channel, bool on)
{
    m_renderer->setSplitView(channel, on);
    return *this;
}

// Looks a decoder up without making one. The returned shared pointer keeps the decoder alive after
// the lock is released, even if stop() empties the map meanwhile.
std::shared_ptr<VideoDecoder> AVPlayer::findDecoder(int channel)
{
    CriticalSectionGuard guard(&m_decodersLock);
    const auto it = m_decoders.find(channel);
    return it == m_decoders.end() ? nullptr : it->second;
}

void AVPlayer::setInputFormat(int channel, const PictureFormat& format)
{
    if (const auto decoder = findDecoder(channel))
        decoder->setInputFormat(format);
}

bool AVPlayer::getInputFormat(int channel, PictureFormat& format)
{
    const auto decoder = findDecoder(channel);
    if (!decoder)
        return false;
    format = decoder->inputFormat();
    return format.width != 0 && format.height != 0;
}

bool AVPlayer::getOutputSize(int channel, QRect& out)
{
    const auto decoder = findDecoder(channel);
    if (!decoder)
        return false;
    const PictureFormat format = decoder->outputFormat();
    out = QRect(0, 0, format.width, format.height);
    return format.width != 0 && format.height != 0;
}

bool AVPlayer::getChannelRect(int channel, QRect& out)
{
    return m_renderer->getChannelRect(channel, out);
}

std::shared_ptr<VideoDecoder> AVPlayer::getDecoder(int channel)
{
    CriticalSectionGuard guard(&m_decodersLock);
    // operator[] adds an empty entry for a new channel, filled below under the same lock. The
    // receiving and decode threads can both ask first, and this way they get the same decoder. The
    // reference must not be used outside the lock.
    std::shared_ptr<VideoDecoder>& entry = m_decoders[channel];
    if (!entry) {
        entry = std::make_shared<VideoDecoder>();
        entry->setAcceptsYuy2(m_renderer->supportsFormat(zyn::kFourCcYuy2));
    }
    return entry;
}

bool AVPlayer::recordFrom(const FrameDescriptor& d, InputFrame& record)
{
    const bool video = d.dataKind == zyn::kFrameKindVideo;
    // Only video is tested, because audio uses these fields for other numbers. The test is on the
    // unsigned values, so a huge side is refused before the casts to int32_t below.
    if (video && (!sideInRange(d.width) || !sideInRange(d.height)))
        return false;
    record.channel = static_cast<uint8_t>(d.channel & 0xFF);
    record.kind = video ? zyn::kFramePicture : zyn::kFrameRaw; // audio is copied through, never decoded
    record.keyFrame = static_cast<uint8_t>(d.keyFrame & 0xFF);
    record.passA = d.word24;
    record.passB = d.word28;
    record.timestamp = d.timestampUs;
    record.reserved = d.byte2;
    record.decodeType = static_cast<int32_t>(d.codec);
    record.width = static_cast<int32_t>(d.width); // audio carries other numbers here: never a size
    record.height = static_cast<int32_t>(d.height);
    // The stated length is not relied on alone: a frame that states 5000 bytes but holds 1200 is
    // copied as 1200. The copy also lets the record outlive the descriptor.
    const size_t length = std::min<size_t>(d.frameLength, d.frame.size());
    record.payload.assign(d.frame.begin(), d.frame.begin() + static_cast<std::ptrdiff_t>(length));
    return true;
}

bool AVPlayer::inputFrame(const FrameDescriptor* descriptor, int /*length*/)
{
    if (!descriptor)
        return false;
    // Noted before the size check, so a picture dropped below still counts as a sign of life for
    // the stall watch.
    m_frameDeadline.noteFrame();
    InputFrame record;
    try {
        if (!recordFrom(*descriptor, record)) {
            ZYN_LOGD("picture of %u x %u dropped", descriptor->width, descriptor->height);
            return false;
        }
    } catch (const std::bad_alloc&) {
        ZYN_LOGW("no memory for a frame of %zu bytes", descriptor->frame.size());
        return false;
    }
    // Makes the channel's decoder if needed. The format calls and queueFrame below only look it up
    // and would do nothing for a new channel.
    getDecoder(record.channel);
    PictureFormat format;
    // getInputFormat is false while a side is 0, so the announced size is set only then. If the
    // decoder already has 1920 x 1080, a later 1280 x 720 picture does not replace it here.
    if (record.kind == zyn::kFramePicture && !getInputFormat(record.channel, format))
        setInputFormat(record.channel, announcedFormat(record));
    return queueFrame(record.channel, record);
}

bool AVPlayer::queueFrame(int channel, const InputFrame& record)
{
    const auto decoder = findDecoder(channel);
    return decoder && decoder->push(record);
}

void AVPlayer::decodeLoop()
{
    // Local to the loop, so each new decode thread begins with every channel's first-picture mark
    // set and announces the formats to the renderer again.
    std::map<int, ChannelPass> passes;
    while (!m_stopFlag) {
        const int count = m_channelCount;
        // Takes at most one record per channel, so a busy channel cannot hold up the others. With
        // the 10 ms pause, a channel gets at most about 100 records a second, audio included.
        for (int channel = 0; channel < count && !m_stopFlag; ++channel)
            decodeOne(channel, passes[channel]);
        // Checked once per pass, so a stall is noticed only after the channels' decoding is done.
        // The listener runs on this thread and delays decoding until it returns.
        if (m_frameDeadline.expiredOnce() && m_stalled)
            m_stalled();
        std::this_thread::sleep_for(kPassPause);
    }
}

void AVPlayer::decodeOne(int channel, ChannelPass& pass)
{
    const auto decoder = getDecoder(channel);
    _decode_frameInfo& picture = pass.picture;
    if (!decoder || !decoder->decodeNext(picture) || picture.kind != zyn::kFramePicture)
        return; // copied-through records (audio) end here
    if (pass.firstPicture) {
        pass.firstPicture = false;
        // Must precede the first pushFrame, since the format creates the render target that the
        // picture needs.
        m_renderer->setChannelFormat(channel, decoder->outputFormat());
    }
    m_renderer->pushFrame(channel, picture);
    if (picture.keyFrame != 1)
        return;
    // Copied under the lock and called outside it, so the callback may itself call
    // setFrameCallback without deadlock.
    FrameCallback callback;
    {
        std::lock_guard lock(m_callbackLock);
        callback = m_frameCallback;
    }
    // The data pointer refers to the channel's reused picture buffer, which the next decode fills
    // again; a receiver that keeps the picture must copy it before returning.
    if (callback)
        callback(channel, picture.width, picture.height, picture.data.data(), picture.data.size());
}

// Runs apart from decoding, so a slow decode does not stop pictures already pushed from being
// presented.
void AVPlayer::renderLoop()
{
    while (!m_stopFlag) {
        m_renderer->present();
        std::this_thread::sleep_for(kPassPause);
    }
}
