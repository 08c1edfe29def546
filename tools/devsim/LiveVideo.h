#pragma once

// The live video a simulated device sends once a client opens live stream 1 (command 0x201 with
// type 0, index 1): a generated test pattern, encoded by libavcodec, sent as 0x01000C01 frames.
//
// The pattern (4:2:0, limited range): four flat colour quadrants (kPatternQuadrants: top left, top
// right, bottom left, bottom right), a band of kFrameNumberBlocks blocks along the top that spell
// the frame number (most significant bit first, white 1, black 0; each block kBlockRows rows high
// and width / kFrameNumberBlocks wide, flat enough to survive compression), and a white bar that
// moves along a grey band at the bottom.
//
// Encoders: libx264 (preset ultrafast, tune zerolatency, SPS and PPS in front of every IDR),
// libx265 (headers repeated in front of every key frame) and mjpeg (every frame a key frame). No B
// frames; a key frame every `gop` frames and whenever one is asked for.
//
// Threading: LiveSender runs the encoder on a thread of its own and hands each packet to its sink
// there; the sink must not block (the fleet posts the packet to its event loop). The destructor
// stops and joins the thread, after which the sink is never called again. LiveFrameLog is
// thread-safe. The rest are plain values and functions.

#include "devsim/DataProtocol.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devsim {

enum class LiveCodec { H264, H265, Mjpeg };

// "h264", "h265", "mjpeg" (upper case accepted); false for another text.
bool parseLiveCodec(const std::string& text, LiveCodec* out);
const char* liveCodecName(LiveCodec codec);
// Lowers the codec library's log level (its own and the encoders' lines) to warnings and errors,
// once per process and only where it was more talkative: a sender prints nothing on success.
// Every encoder calls it before it first uses the library (which opens it: a fleet that never
// sends video never loads it); the once-only call orders the change before any encoder's line.
void quietCodecLogs();
// The codec byte of the frame information: 1 H.264, 3 H.265, 2 MJPEG.
uint8_t liveCodecWire(LiveCodec codec);

// Knobs of one device's live video.
struct LiveVideoKnobs
{
    int width = 320;
    int height = 240;
    int fps = 25;
    int gop = 25;
    bool audio = false; // a G.711 audio frame (kind 1) after each video frame
    uint32_t announcedWidth = 0; // not 0: the frame information announces this size instead
    uint32_t announcedHeight = 0;
};

struct PatternYuv
{
    uint8_t y;
    uint8_t u;
    uint8_t v;
};
extern const std::array<PatternYuv, 4> kPatternQuadrants;
inline constexpr int kFrameNumberBlocks = 16;
inline constexpr int kBlockRows = 16;
inline constexpr int kBarRows = 16;

// Paints frame `number` into three 4:2:0 planes of `width` x `height` (both even).
void paintPattern(uint8_t* y, int yStride, uint8_t* u, uint8_t* v, int cStride, int width, int height,
                  uint32_t number);
// The frame number spelled by the blocks of a picture, from a luma reader (x, y) -> 0..255 over a
// picture of `width` x `height` (any size: the blocks are found by proportion).
uint32_t readFrameNumber(const std::function<int(int x, int y)>& luma, int width, int height);

// One encoded frame.
struct EncodedLiveFrame
{
    std::string bytes;
    bool key = false;
};

// A libavcodec encoder of the pattern.
class LiveEncoder final
{
public:
    LiveEncoder();
    ~LiveEncoder();
    LiveEncoder(const LiveEncoder&) = delete;
    LiveEncoder& operator=(const LiveEncoder&) = delete;

    // False with a reason when the encoder is missing or refuses the settings.
    bool open(LiveCodec codec, const LiveVideoKnobs& knobs, std::string* error);
    // Encodes frame `number` (a key frame when asked); false when the encoder failed or held the
    // frame back (it never does with these settings).
    bool encode(uint32_t number, bool key, EncodedLiveFrame* out);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// What a sender hands its sink: the unframed 0x01000C01 packet and, for video, the frame number
// (audio frames carry the number of the video frame they follow and `video` false).
struct LivePacket
{
    std::string packet;
    uint32_t number = 0;
    bool video = true;
};

class LiveSender final
{
public:
    using Sink = std::function<void(LivePacket packet)>;

    // `profile` decides the enciphering of the digest modes.
    LiveSender(LiveCodec codec, const LiveVideoKnobs& knobs, const HelloProfile& profile, Sink sink);
    ~LiveSender();
    LiveSender(const LiveSender&) = delete;
    LiveSender& operator=(const LiveSender&) = delete;

    // Starts the thread (the encoder opens on it; when it cannot, the thread ends and logs why).
    void start();
    // The next frame is a key frame.
    void requestKeyFrame();

private:
    void run();
    bool waitUntil(std::chrono::steady_clock::time_point at);
    std::string videoPacket(const EncodedLiveFrame& frame, uint32_t number) const;
    std::string audioPacket(uint32_t number) const;

    const LiveCodec m_codec;
    const LiveVideoKnobs m_knobs;
    const HelloProfile m_profile;
    const Sink m_sink;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false; // guarded by m_mutex
    bool m_keyRequested = false; // guarded by m_mutex
    std::thread m_thread;
};

// When each video frame left a device, by frame number (steady-clock microseconds since the
// clock's epoch); the last kLimit frames per device.
struct LiveFrameSent
{
    uint32_t number = 0;
    int64_t sentUs = 0;
};

class LiveFrameLog final
{
public:
    static constexpr size_t kLimit = 100000;

    void record(int device, uint32_t number, int64_t sentUs);
    std::vector<LiveFrameSent> frames(int device) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::map<int, std::vector<LiveFrameSent>> m_frames;
};

// Steady-clock microseconds since the clock's epoch.
int64_t steadyMicros();

} // namespace devsim
