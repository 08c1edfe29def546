#pragma once

// The middle layer of the RTSP preview: cuts the interleaved bytes of the RTSP connection into
// RTP packets, queues them, and on a packet thread of its own turns them into whole frames for
// the media port below (`CVideoPlayProc::InputData`): H.264 access units in Annex B form from
// payload type 96, and G.711 audio frames (00 01 A0 00, then the samples) from types 0 and 8.
//
// Interleaved parsing (`feedInterleaved`): a frame is "$", a channel byte, a big-endian 16-bit
// length below 1512 and that many bytes. A frame split anywhere, its 4-byte header included, is
// carried over to the next read. At a frame boundary, bytes that begin with "RTSP" are handed to
// `onReplyBytes` (the RTSP client's reply handling) and anything else is skipped up to the next
// "$", so nothing loops and no stale bytes are queued. The queue keeps at most 4096 packets; a
// further one drops the oldest.
//
// Depacketising (`onRtpPacket`): packets under 14 bytes and RTCP (odd channels) are dropped;
// padding, the CSRC list and a header extension are taken off before the payload. An access unit
// is handed on when the first packet of the next timestamp arrives (whatever value the stream's
// clock starts at, 0 included), with media information when it holds an SPS; the first SPS after
// a start gives the port the picture size (1088 lines are reported as 1080). FU-A fragments are
// joined; single NAL units 1 to 23 pass whole; STAP-A and every other type are dropped (an
// H.264-only preview). An access unit that would grow past 8 MiB is dropped with the rest of its
// packets. The first audio packet after a start only sets the audio clock; audio payloads over
// 636 bytes are dropped.
//
// Stall watch (`watchFrames`): once the stream has handed on no frame (an access unit or an
// audio frame) for the limit, counted from the call or the last frame, the packet thread calls
// the stall listener, once per call. RTCP, replies and packets that make no frame do not count.
// startReceiving and stopReceiving end the watch.
//
// Threading: `feedInterleaved` runs on the link's receive thread and touches only the parser
// state and the queue (under its lock); `onRtpPacket` and the stall listener run on the packet
// thread. start, stop and watchFrames run on the controller's thread while no bytes are fed.

#include "common/Event.h"
#include "common/Thread.h"
#include "liveview/CVideoPlayProc.h"
#include "liveview/FrameDeadline.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class RtpReceiver : public CVideoPlayProc
{
public:
    static constexpr size_t kMaxFrameLength = 1511;
    static constexpr size_t kMaxQueuedPackets = 4096;
    static constexpr size_t kFrameStep = 307200;
    static constexpr size_t kMaxAccessUnit = 8u << 20;
    static constexpr size_t kMaxAudioPayload = 636;

    RtpReceiver();
    ~RtpReceiver() override;

    // Resets the parser and the assembly, opens the port's stream and starts the packet thread.
    void startReceiving();
    // Joins the packet thread and closes the port's stream.
    void stopReceiving();
    // Set before the first start: called on the packet thread when the watched stream stalls.
    void setStallListener(std::function<void()> listener);
    // Watches the running stream from now on for a gap of `limitMs` between frames (0: no watch).
    void watchFrames(int64_t limitMs);
    // True while a frame is incomplete at the end of these bytes.
    bool feedInterleaved(const uint8_t* bytes, size_t count);
    void onRtpPacket(const uint8_t* packet, size_t length, uint8_t channel);

    size_t queuedPackets() const;
    // Takes the oldest queued packet; false when none waits. The packet thread's only source.
    bool takeQueued(std::vector<uint8_t>& bytes, uint8_t& channel);
    // The access-unit buffer's size, which a frozen timestamp must not grow without end.
    size_t frameCapacity() const { return m_frame.size(); }

protected:
    // Bytes of an RTSP reply found between frames; `continued` when they follow bytes handed in
    // before. Returns how many belong to the reply: all of them when it may go on in the next
    // read (the next read is then offered first). Here: the bytes up to the next "$".
    virtual size_t onReplyBytes(const uint8_t* bytes, size_t count, bool continued);

private:
    struct Packet
    {
        std::vector<uint8_t> bytes;
        uint8_t channel = 0;
    };
    void packetLoop();
    void resetAssembly();
    // Parser steps; each returns the bytes it used.
    size_t feedReply(const uint8_t* bytes, size_t count);
    size_t feedBody(const uint8_t* bytes, size_t count);
    size_t feedHeader(const uint8_t* bytes, size_t count);
    size_t resync(const uint8_t* bytes, size_t count);
    void queuePacket();
    // Depacketiser steps.
    void onVideo(const uint8_t* payload, size_t length, uint32_t timestamp);
    void onAudio(const uint8_t* payload, size_t length, uint32_t timestamp);
    void appendNal(const uint8_t* payload, size_t length);
    void append(const uint8_t* bytes, size_t length);
    void appendStartCode(uint8_t nalHeader);

    // Parser state (receive thread).
    std::array<uint8_t, 4> m_header{};
    size_t m_carried = 0;
    bool m_inReply = false;
    std::vector<uint8_t> m_packet;
    size_t m_remaining = 0;
    bool m_inPacket = false;
    uint8_t m_channel = 0;

    mutable std::mutex m_queueLock;
    std::deque<Packet> m_queue;
    zyn::Event m_wake{false, false};
    std::function<void()> m_stalled; // set before the first start
    zyn::FrameDeadline m_frameDeadline;
    zyn::Thread m_packetThread{[this] { packetLoop(); }};

    // Assembly state (packet thread).
    std::vector<uint8_t> m_frame;
    size_t m_frameLength = 0;
    bool m_keyFrame = false;
    bool m_dropping = false;
    bool m_sizeKnown = false;
    // A stream's clock may start anywhere, 0 included: whether a packet came is kept apart.
    bool m_videoStarted = false;
    uint32_t m_lastVideoTimestamp = 0;
    int64_t m_videoClock = 0;
    bool m_audioStarted = false;
    uint32_t m_lastAudioTimestamp = 0;
    int64_t m_audioClock = 0;
    std::array<uint8_t, kMaxAudioPayload + 4> m_audio{};
};
