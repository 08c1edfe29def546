#pragma once

// The live stream of a dome camera as devsim serves it: RTSP 1.0 on the device's RTSP port, the
// media interleaved on the same TCP connection ("$", channel, 16-bit big-endian length, packet).
//
// OPTIONS is answered at once. DESCRIBE, SETUP, PLAY and TEARDOWN want Digest credentials (MD5,
// no qop): a request without them, or with a wrong answer, gets 401 and
// `WWW-Authenticate: Digest realm="...", nonce="..."`. The answer is checked against the method of
// the request and the uri of the header, which must be the start of the request's URL (clients
// give the stream's URL for a track's SETUP too); with the fleet's wrong-password knob no answer
// is right. The nonce stays the same for the device's life. The SDP offers H.264 as "track1" (payload type
// 96) and G.711 as "track2" (8 for A-law, 0 for mu-law); SETUP takes the interleaved channels of its
// Transport header and gives one "Session: <id>" without parameters; PLAY starts the media on the
// channels set up: the device's live pattern (LiveVideo.h) as H.264 RTP (single NAL units, FU-A
// above kRtpPayloadBytes, the marker on an access unit's last packet, a 90 kHz clock), and after
// each video frame a frame of a 1 kHz tone (amplitude 8000, A-law or mu-law as the audio codec
// knob says) on the audio channel (8 kHz clock, the tone running on from frame to frame). Each
// PLAY starts an encoder of its own: the first access unit is a key frame with SPS and PPS, and
// both clocks start at 0 (a legal start a client must take like any other).
// Every request goes to the journal with service "rtsp" (method, URL, headers, body), and every
// interleaved packet the client sends (the talk channel) with method "RTP", path "channel <n>"
// and the packet as body.
//
// Threading: plain values and functions; the fleet keeps them on its loop thread.

#include "devsim/Http.h"

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace devsim {

// Misbehaviour and offer of a device's RTSP port.
struct RtspKnobs
{
    bool splitReplies = false; // each reply goes out in several small writes with pauses between
    int splitPauseMs = 0; // not 0: the pause between those writes, in place of kRtspPauseMs
    bool replyWithData = false; // the PLAY reply and the first "$" packets go out in one write
    bool csrcAndExtension = false; // RTP packets carry two CSRCs and a header extension
    bool video = true; // the SDP offers the video track
    bool audio = true; // the SDP offers the audio track
    std::string videoCodec = "H264"; // the rtpmap name of the video track (the stream stays H.264)
    std::string audioCodec = "PCMA"; // the rtpmap name of the audio track: PCMA or PCMU, any case
    bool unauthorizedForever = false; // every DESCRIBE gets 401
    bool noAuthentication = false; // no request asks for credentials
    // Extra bytes in DESCRIBE's SDP body: an attribute line of that length (at least 14 bytes).
    int replyPadding = 0;
    int closeAfterPackets = -1; // the connection closes after that many RTP packets; -1 never
    bool silent = false; // requests are read and journalled, nothing is answered
    bool teardownUnanswered = false; // TEARDOWN ends the session's tracks but gets no reply
};

inline constexpr size_t kRtpPayloadBytes = 1400;
inline constexpr int kRtspPauseMs = 30; // between the pieces of a split reply
inline constexpr const char* kRtspRealm = "Zyn Streaming";

struct RtspRequest
{
    std::string method;
    std::string url; // as sent, "rtsp://host:port/profile1/track1"
    HeaderList headers;
    std::string body;

    // First header of that name (case-insensitive), or "".
    std::string header(const std::string& name) const;
};

// One interleaved frame a client sent: its channel and packet.
struct RtspInterleaved
{
    uint8_t channel = 0;
    std::string packet;
};

// Takes one request off the front of `buffer` when it is complete; interleaved frames the client
// sends ("$" framing) are taken off on the way, into `frames` when given. Bad for a request line
// that is not RTSP/1.0 or a head over 16 KiB.
ParseResult parseRtspRequest(std::string& buffer, RtspRequest& out,
                             std::vector<RtspInterleaved>* frames = nullptr);

// The device facts a session needs.
struct RtspDevice
{
    std::string user;
    std::string password;
    std::string nonce; // the device's current Digest nonce
    std::string address; // where it serves, for the SDP
};

// The Digest answer (RFC 2617 without qop), 32 lower-case hex digits.
std::string rtspDigestResponse(const std::string& method, const std::string& user,
                               const std::string& password, const std::string& realm,
                               const std::string& nonce, const std::string& uri);

// The SDP a device with these knobs offers.
std::string rtspSdp(const RtspKnobs& knobs, const std::string& address);

// One connection's protocol state and pending output.
class RtspSession final
{
public:
    explicit RtspSession(std::string sessionId, uint32_t ssrc);

    // Answers one request (the reply waits in the output, see takeReady).
    void answer(const RtspRequest& request, const RtspDevice& device, const RtspKnobs& knobs);

    // Media: true between a PLAY and a TEARDOWN.
    bool playing() const { return m_playing; }
    // The interleaved RTP packets of one H.264 access unit (Annex B) of video frame `number`,
    // and the audio frame that follows it, for the tracks set up.
    void sendFrame(const std::string& accessUnit, uint32_t number, int fps, const RtspKnobs& knobs);
    // An RTCP sender report (no media) on the control channel of the video track (of the audio
    // track without video) at video frame `number`'s time; nothing while not playing.
    void sendReport(uint32_t number, int fps);
    // RTP packets sent so far.
    int packetsSent() const { return m_packets; }

    // Output: bytes to write now; pieces of split replies wait for releasePiece().
    std::string takeReady() { return std::exchange(m_ready, {}); }
    bool piecesWaiting() const { return !m_pieces.empty(); }
    // Moves the next piece (and the media queued behind it) to the ready bytes.
    void releasePiece();

private:
    struct Piece
    {
        std::string bytes;
        bool pause = false; // waits for its own releasePiece()
    };
    struct Track
    {
        bool setUp = false;
        int channel = 0;
        uint16_t sequence = 0;
    };

    bool authorized(const RtspRequest& request, const RtspDevice& device, const RtspKnobs& knobs) const;
    std::string reply(const RtspRequest& request, const RtspDevice& device, const RtspKnobs& knobs);
    std::string setup(const RtspRequest& request, const RtspKnobs& knobs);
    std::string play(const RtspRequest& request, const RtspKnobs& knobs);
    std::string rtp(Track& track, int payloadType, bool marker, uint32_t timestamp,
                    const std::string& payload, const RtspKnobs& knobs);
    void queue(std::string bytes, bool split);

    std::string m_sessionId;
    uint32_t m_ssrc = 0;
    Track m_video;
    Track m_audio;
    bool m_playing = false;
    std::string m_heldPlayReply; // replyWithData: the PLAY reply waits for the first media
    int m_packets = 0;
    std::string m_ready;
    std::deque<Piece> m_pieces;
};

} // namespace devsim
