#pragma once

// The player pipeline: turns the live frames of a device connection into pictures on one
// surface. Each frame descriptor becomes an input record queued to its channel's decoder; a
// decode thread decodes one record per channel per pass and pushes pictures to the renderer; a
// render thread presents the renderer's channels. Both threads sleep 10 ms per pass.
//
// - `inputFrame`: a video descriptor whose width or height is not in 1 .. kMaxPictureSide is
//   dropped (false) before it sets a format or reaches a decoder; the first sized picture of a
//   channel (or the first after a format without size) sets the decoder's input format. Other
//   data kinds (audio) are queued as raw records that are copied through, never decoded, and
//   dropped by the decode loop. Every frame goes to the decoder of its channel, made on demand;
//   channels at or beyond the channel count are queued (bounded) but never decoded.
// - The first picture of a channel after `start` gives the renderer the decoder's output format,
//   which creates the channel's render target.
// - `start` on a running player starts no second thread; `stop` on a stopped one returns at once.
//   `stop` joins both threads, releases the renderer and drops every decoder, so the next start
//   waits for a key frame again.
// - Setters that return the player return it so that calls chain.
// - Stall watch (`watchFrames`): once no frame was put in (`inputFrame` with a descriptor, used or
//   not) for the limit, counted from the call or the last frame, the decode thread calls the
//   stall listener, once per call. `start` and `stop` end the watch.
//
// Threading: `start` and `stop` run on the caller's thread (never a player thread: `stop` joins
// them and refuses there) and are serialised by one lock; `inputFrame` runs on the connection's
// receiving thread; `setDisplay` on the GUI thread. The decoder map has its own lock; decoders
// and the renderer guard themselves. The stall listener is set before the first start and runs
// on the decode thread; `watchFrames` runs on the thread that starts and stops the player.

#include "common/Mutex.h"
#include "common/Thread.h"
#include "liveview/FrameDeadline.h"
#include "liveview/PlayerFrames.h"
#include "liveview/PictureFormat.h"
#include "liveview/VideoDecoder.h"
#include "liveview/VideoRender.h"
#include "protocol/FrameRecords.h"

#include <QRect>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class AVPlayer
{
public:
    // (channel, width, height, picture bytes, size): called on the decode thread with each decoded
    // key-frame picture.
    using FrameCallback = std::function<void(int, int, int, const uint8_t*, size_t)>;

    AVPlayer();
    virtual ~AVPlayer();
    AVPlayer(const AVPlayer&) = delete;
    AVPlayer& operator=(const AVPlayer&) = delete;

    virtual AVPlayer& setMaxQueuedFrames(int count);
    virtual AVPlayer& setChannelCount(int count);
    virtual AVPlayer& setDrawCallback(VideoRender::DrawCallback callback);
    virtual AVPlayer& setChannelDrawCallback(VideoRender::ChannelDrawCallback callback);
    virtual AVPlayer& setFrameCallback(FrameCallback callback);
    // Stores the surface and the display rectangle and hands them to the renderer. True.
    virtual bool setDisplay(std::shared_ptr<zyn::VideoSurface> surface, const QRect& rect);
    virtual void clearDisplay();
    virtual AVPlayer& start();
    virtual AVPlayer& stop();
    // Set before the first start (see the stall watch above).
    AVPlayer& setStallListener(std::function<void()> listener);
    // Watches the running player from now on for a gap of `limitMs` between frames (0: no watch).
    void watchFrames(int64_t limitMs);
    virtual AVPlayer& reserved();
    virtual AVPlayer& setSplitViewAll(bool on);
    virtual AVPlayer& setSplitView(int channel, bool on);
    // Copies `format` into the channel's decoder as its input format; nothing without decoder.
    virtual void setInputFormat(int channel, const zyn::PictureFormat& format);
    // The decoder's input format; true when it has a width and a height, false without decoder.
    virtual bool getInputFormat(int channel, zyn::PictureFormat& format);
    // (0, 0, width, height) of the decoder's output format; true when both are non-zero.
    virtual bool getOutputSize(int channel, QRect& out);
    virtual bool getChannelRect(int channel, QRect& out);
    // Queues one live frame; false for a null descriptor, a picture without a usable size, or
    // when the copy cannot be made. `length` is not used.
    virtual bool inputFrame(const zyn::FrameDescriptor* descriptor, int length);
    // Queues a copy of `record` to the channel's decoder; false without decoder.
    virtual bool queueFrame(int channel, const zyn::InputFrame& record);
    // The channel's decoder, made on first use (it produces YUY2 when the renderer takes it).
    virtual std::shared_ptr<VideoDecoder> getDecoder(int channel);

    // The input record of a live frame; false for a picture whose width or height is not in
    // 1 .. kMaxPictureSide (the device's numbers size every picture buffer).
    static bool recordFrom(const zyn::FrameDescriptor& descriptor, zyn::InputFrame& record);
    // The input format a channel's first sized picture gives its decoder.
    static zyn::PictureFormat announcedFormat(const zyn::InputFrame& record);

    int channelCount() const { return m_channelCount; }
    // The renderer, for inspection (tests, benchmarks).
    const std::shared_ptr<VideoRender>& renderer() const { return m_renderer; }
    // Thread ids of the running loops (0 when not running).
    int32_t decodeThreadId() const { return m_decodeThread->threadId(); }
    int32_t renderThreadId() const { return m_renderThread->threadId(); }

private:
    // What the decode loop keeps for a channel between passes: the pending first-picture mark and
    // the decoded record, whose picture buffer each decode fills again.
    struct ChannelPass
    {
        bool firstPicture = true;
        zyn::_decode_frameInfo picture;
    };

    void decodeLoop();
    void renderLoop();
    // Decodes one record of `channel` into its pass.
    void decodeOne(int channel, ChannelPass& pass);
    std::shared_ptr<VideoDecoder> findDecoder(int channel);
    bool onPlayerThread() const;

    std::shared_ptr<zyn::VideoSurface> m_surface; // guarded by m_displayLock
    QRect m_displayRect; // guarded by m_displayLock
    std::mutex m_displayLock;
    std::atomic<int> m_channelCount{1};
    std::shared_ptr<VideoRender> m_renderer;
    FrameCallback m_frameCallback; // guarded by m_callbackLock
    std::mutex m_callbackLock;
    std::function<void()> m_stalled; // set before the first start
    zyn::FrameDeadline m_frameDeadline;
    zyn::CriticalSection m_decodersLock;
    std::map<int, std::shared_ptr<VideoDecoder>> m_decoders; // guarded by m_decodersLock
    std::shared_ptr<zyn::Thread> m_decodeThread;
    std::shared_ptr<zyn::Thread> m_renderThread;
    std::atomic<bool> m_stopFlag{false};
    std::mutex m_runLock; // serialises start and stop
};
