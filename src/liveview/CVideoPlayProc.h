#pragma once

// The lowest layer of the RTSP preview: one media port (liveview/MediaPlay.h) that decodes the
// stream's frames and draws them into the preview's window. Frames are handed in by
// `InputData`, which wraps each one in an "SHFL" container (liveview/ShflFrame.h).
//
// - `open(window)` makes a new port for the window, destroying the port of an earlier preview
//   first; `start` opens the stream (and, with a window, plays into it, the picture kept 1 : 1
//   until `setVideoSize` lets it fill the window); `stop` ends drawing and closes the stream.
// - `InputData` writes one container: video frames carry media information (codec, size) when
//   `withMediaInfo` is set (key frames), audio frames always do. The container's time is the wall
//   clock at writing; the stream time given is not used.
// - Sound: `setVolume` stores the volume, hands it to the port and starts the port's sound (no
//   caller does, so the preview stays silent); `startAudioCapture` captures in the law of the
//   codec (0 A-law, else mu-law) and fails without an audio input. Audio frames name the law
//   `setAudioParams` gave in their media information.
// - `onDisplay` wraps each displayed picture in a `CDecodeFrameData` and passes it to the
//   observers; `onDraw` takes the draw lock and draws nothing.
//
// Threading: open, start and stop run on the play controller's message thread; `InputData` on
// the packet thread of the layer above, which runs only between start and stop; the callbacks
// on the port's thread, the capture callback on the port's audio thread. `setVideoSize` and
// `setAudioParams` run on the packet thread and the controller's thread respectively and touch
// only atomics. `stopDrawing` may run on any thread but the port's.

#include "common/Mutex.h"
#include "liveview/MediaPlay.h"
#include "liveview/Observable.h"
#include "liveview/PictureFormat.h"
#include "liveview/ShflFrame.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// An event the observers of the second list are told of (none is sent in this system).
struct event_notify_param
{
    int event = 0;
    int64_t value = 0;
};

class CVideoPlayProc : public CSyncObservable<CDecodeFrameData*>, public CObservable<event_notify_param>
{
public:
    static constexpr uint8_t kVideo = zyn::kShflVideo;
    static constexpr uint8_t kAudio = zyn::kShflAudio;

    using CSyncObservable<CDecodeFrameData*>::attach;
    using CSyncObservable<CDecodeFrameData*>::remove;
    using CObservable<event_notify_param>::attach;
    using CObservable<event_notify_param>::remove;

    CVideoPlayProc();
    ~CVideoPlayProc() override;

    // A new port for `window` (empty: decode without display). False when no port could be made.
    bool open(MEDIA_PLAY_WINDOW window);
    bool start();
    bool stop();
    // Ends drawing (the window is let go and cleared); the stream stays open until stop.
    void stopDrawing();
    virtual void setVideoSize(int width, int height);
    // codec 0 A-law, 1 mu-law.
    void setAudioParams(int codec, int channels);
    // Wraps `length` bytes in a container and hands it to the port. `time` (microseconds of the
    // stream clock) is not used. False without a port or when the port refuses the frame.
    virtual bool InputData(const uint8_t* bytes, size_t length, int64_t time, bool withMediaInfo,
                           uint8_t kind);
    bool startAudioCapture(int codec, MEDIA_PLAY_AUDIO_FUN callback, void* user);
    void stopAudioCapture();
    void setVolume(int volume);
    virtual void refresh();
    void setDisplayRegion(const QRect& rectangle);
    void clearDisplayRegion();
    void audioEncode(int64_t a, int64_t b, int64_t c, int64_t d);

    // The four-character code the video media information names ("H264", "HEVC" or "MJPG").
    void setVideoCodec(uint32_t fourCc) { m_videoCodec = fourCc; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    MEDIA_PLAY_PORT port() const { return m_port; }

    static void onDraw(int64_t value1, int64_t value2, void* user);
    static void onDisplay(int value, const MEDIA_PLAY_FRAME_INFO* frame,
                          const MEDIA_PLAY_PICTURE_INFO* picture, void* user);

private:
    zyn::ShflMediaInfo mediaInfo(uint8_t kind) const;

    std::atomic<int> m_width{1};
    std::atomic<int> m_height{1};
    MEDIA_PLAY_PORT m_port = nullptr;
    MEDIA_PLAY_WINDOW m_window;
    std::atomic<uint32_t> m_videoCodec{zyn::makeFourCc('H', '2', '6', '4')};
    std::atomic<int> m_audioCodec{0};
    std::atomic<int> m_audioChannels{0};
    int m_volume = 50;
    zyn::CriticalSection m_drawLock;
};
