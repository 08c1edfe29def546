#pragma once

// The RTSP 1.0 client of the dome family's preview: one TCP connection (`RtspTcpLink`) carries the
// requests, the replies and the interleaved RTP of the stream, which the layers below depacketise
// (RtpReceiver) and decode into the preview's window (CVideoPlayProc).
//
// One preview: `connect` (credentials, host, port, window), `start` (OPTIONS, DESCRIBE, possibly a
// 401 and DESCRIBE again with a digest, SETUP for each track, PLAY), then `teardown` (TEARDOWN, the
// receiver stopped) and `close` (the link gone).
//
// - Requests: every URL is "rtsp://<host>:<port>/profile<profile>" (profile "1" for stream 1,
//   "_talk" for index 0); SETUP appends "/<track control>". CSeq counts up from 2 and, with the
//   realm, carries over from one preview to the next until a TEARDOWN's "200 OK" for the session
//   resets both. The Authorization line (Digest, MD5 without qop, lower-case hex, the uri always
//   the profile URL) is sent while a realm is known. Requests are UTF-8, at most 1024 bytes.
// - Both SETUPs (video on channels 0-1, audio on 2-3, or 0-1 without video) go out back to back;
//   the first confirmed one sends PLAY; a "200 OK" carrying the session while PLAY is pending
//   completes the start. The channels in SETUP replies are not compared with those asked for.
// - A second "401 Unauthorized" in one start ends it: `start` returns false at once (exactly two
//   DESCRIBEs go out, never a loop of failed logins).
// - Without a PLAY reply `start` still returns true after 3000 ms: true means the TCP connection
//   was made. The device closing or resetting the connection before the PLAY reply ends the start
//   at once: false.
// - A request goes out whole (RtspTcpLink::sendWhole): those of a start wait for room until the
//   start's 3000 ms are up; the TEARDOWN and its reply share one wait of teardown's `waitMs`
//   (kTeardownWaitMs, 500 ms, unless the caller gives another), which any answer to the TEARDOWN
//   ends, a refusal too (a reply carrying another request's CSeq is none). A TEARDOWN goes out
//   only over a link whose connection is up, and its reply is awaited only when it went out: a
//   teardown without a connection returns at once, whatever `waitMs`.
// - A start asked to cancel (its `cancelled` returns true) makes no connection when the cancel
//   came first, and otherwise stops waiting for PLAY's reply within kCancelPollMs: false. From
//   the cancel on, a reply sends no further request (only a TEARDOWN's reply is still handled);
//   `cancelled` is asked on the link's receive thread too.
// - Replies are collected up to "\r\n\r\n" plus their "Content-Length: ", across reads and
//   between interleaved frames, at most 64 KiB: a longer one ends the exchange (the receive
//   thread stops, nothing further is handled until the next start).
// - A reply's markers ("200 OK", "401 Unauthorized", "interleaved=") are found anywhere in it;
//   realm and nonce are read from 7 characters after their keywords up to the next double quote,
//   the Session value from 9 characters after "Session:" up to the line end.
//
// Talk channel: `startTalk` starts the port's audio capture (A-law for codec 0, else mu-law) with
// `sendTalkPacket` as its data callback, false when the port captures nothing (no audio input);
// each captured frame (a 4-byte header, then the samples) goes out as one interleaved RTP packet
// on channel 0 (payload type 8, marker set), whole or not at all: a packet the connection cannot
// take at once is dropped (counted, logged once a start), and one it took in part is finished
// before any later byte, so the requests after it stay framed. `stopTalk` returns once no frame
// is sent any more; teardown and destruction stop it. No operation of this system enables it.
//
// A lost link: when the link's receive thread ends by itself (the device closed the connection,
// a socket error, an exchange ended) the link-lost listener is called on that thread, as its last
// act; never for a link that close or connect ends.
//
// Threading: connect, start, teardown and close run on the play controller's thread; the reply
// handlers (and so every request after OPTIONS) on the link's receive thread. Members shared by
// both are guarded by one lock, never held while the link's thread is joined.
//
// Never done: logging the password or a digest.

#include "common/Event.h"
#include "liveview/RtpReceiver.h"
#include "liveview/RtspTcpLink.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zyn {

// The tracks an SDP body names.
struct SdpTracks
{
    bool video = false;
    std::string videoControl;
    uint32_t videoCodec = 0; // four-character code: "H264", "HEVC" or "MJPG"
    bool audio = false;
    std::string audioControl;
    int audioCodec = 0; // 0 A-law, 1 mu-law
    int audioChannels = 0;
};

class RtspClient final : public RtpReceiver
{
public:
    // What was sent last; selects the reply handler.
    static constexpr int kOptions = 0;
    static constexpr int kDescribe = 1;
    static constexpr int kSetup = 2;
    static constexpr int kPlay = 3;
    static constexpr int kTeardown = 4;

    static constexpr uint32_t kConnectTimeoutMs = 1000;
    static constexpr int64_t kPlayWaitMs = 3000;
    static constexpr int64_t kTeardownWaitMs = 500;
    static constexpr int64_t kCancelPollMs = 10; // how often start asks its cancel
    static constexpr size_t kMaxReplyBytes = 64 * 1024;
    static constexpr size_t kMaxRequestBytes = 1024;
    static constexpr int kDefaultPort = 554;

    RtspClient();
    ~RtspClient() override;

    void connect(const std::string& user, const std::string& password, const std::string& host, int port,
                 MEDIA_PLAY_WINDOW window);
    // `cancelled`, asked before the connect and every few milliseconds while PLAY's reply is
    // awaited, ends the start at once (false) when it returns true.
    bool start(int index, const std::function<bool()>& cancelled = {});
    // Sends TEARDOWN and waits for its reply, both within `waitMs` (see above); always 0.
    int teardown(int64_t waitMs = kTeardownWaitMs);
    void close();
    void sendRequest(int state);
    // The link's callback; false when the exchange has ended.
    bool onReceive(const uint8_t* bytes, int count);

    // 32 lower-case hex digits of the RFC 2617 response without qop.
    static std::string computeDigest(const std::string& method, const std::string& user,
                                     const std::string& password, const std::string& realm,
                                     const std::string& nonce, const std::string& uri);
    static SdpTracks parseSdp(const std::string& text);

    bool startTalk(int codec);
    void stopTalk();
    void sendTalkPacket(const uint8_t* bytes, int count);
    // Talk packets dropped whole since the last start.
    size_t talkPacketsDropped() const;

    // Called on the link's receive thread when the link ends by itself; set before the first start.
    void setLinkLostListener(std::function<void()> listener);
    // True while the link's receive thread runs.
    bool receiving() const;
    // True when the last start saw PLAY confirmed (rather than waiting out its 3000 ms).
    bool playConfirmed() const;

protected:
    size_t onReplyBytes(const uint8_t* bytes, size_t count, bool continued) override;

private:
    // The wait for the reply of a TEARDOWN that went out, until `deadline`; logged, so a stop that
    // waited says so.
    void awaitTeardownReply(std::chrono::steady_clock::time_point deadline);
    // Under m_lock.
    void sendLocked(int state);
    void sendSetupsLocked();
    bool transmitLocked(const std::string& text); // true when it went out (or waits its turn)
    std::string requestLocked(int state, const std::string& control, int channel) const;
    std::string authorizationLocked() const;
    std::string uriLocked() const;
    void digestLocked(const char* method);
    void applyTracksLocked(const SdpTracks& tracks);
    // Reply handlers.
    void handleReply(const std::string& text);
    void onOptionsReply(const std::string& text);
    void onDescribeReply(const std::string& text);
    void onSetupReply(const std::string& text);
    void onPlayReply(const std::string& text);
    void onTeardownReply(const std::string& text);
    void endExchange();
    static void talkThunk(int value, const uint8_t* frame, int length, void* user);

    std::function<void()> m_linkLost; // set before the first start
    std::function<bool()> m_cancelled; // the cancel of the last start, under m_lock
    mutable std::mutex m_lock;
    int m_cseq = 1;
    int m_state = kTeardown;
    std::unique_ptr<RtspTcpLink> m_link;
    Event m_playDone{false, false};
    Event m_teardownDone{false, false};
    std::string m_baseUrl;
    std::string m_user;
    std::string m_password;
    std::string m_realm;
    std::string m_nonce;
    std::string m_digestResponse;
    std::string m_videoControl;
    std::string m_audioControl;
    std::string m_session;
    std::string m_profile = "1";
    int m_unauthorized = 0; // 401 replies in this start
    bool m_loginRefused = false;
    bool m_playAnswered = false; // PLAY confirmed in this start, even after its wait
    bool m_playConfirmed = false;
    bool m_talkEnabled = false;
    uint32_t m_talkBase = 0;
    uint16_t m_talkSequence = 0;
    size_t m_talkDropped = 0;
    std::chrono::steady_clock::time_point m_requestDeadline; // a request waits for room until then

    std::atomic<bool> m_linkEnded{false}; // the device ended this start's connection

    // Receive thread (reset by start before the link connects).
    bool m_continuing = false;
    bool m_exchangeEnded = false;
    std::string m_reply;
    size_t m_headEnd = 0; // where the body begins; 0 while "\r\n\r\n" has not come
    size_t m_replyLength = 0;
};

} // namespace zyn
