/*
 * Serves the device side of RTSP on one TCP connection, with media framed into the same byte
 * stream. parseRtspRequest cuts requests out of the receive buffer, answer() turns one into a
 * reply, and sendFrame() and sendReport() add media once PLAY has set m_playing. A track must have
 * been accepted by SETUP before PLAY succeeds. Replies and media all pass through queue(), which
 * keeps their order between m_ready, the bytes to write now, and m_pieces, the parts of split
 * replies that wait for releasePiece(). Both tracks share one SSRC and one packet count, but
 * number their packets separately.
 */
#include "devsim/Rtsp.h"

#include "platform/TextCore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace devsim {

namespace {

constexpr size_t kMaxHeadBytes = 16 * 1024;
constexpr size_t kMaxRtspBodyBytes = 64 * 1024;
constexpr uint8_t kVideoPayloadType = 96;
constexpr uint8_t kFuA = 28;
constexpr uint32_t kVideoClock = 90000;
constexpr uint32_t kAudioClock = 8000;

std::string trimmed(const std::string& s)
{
    // For a blank string both searches give npos, so b has to be tested before the length is worth
    // anything.
    const size_t b = s.find_first_not_of(" \t");
    const size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Takes the interleaved frames off the front (into `frames` when given); false while one is
// incomplete.
bool takeInterleaved(std::string& buffer, std::vector<RtspInterleaved>* frames)
{
    while (!buffer.empty() && buffer[0] == '$') {
        if (buffer.size() < 4)
            return false;
        // The casts to uint8_t matter where char is signed: a byte of 0x80 or more would otherwise
        // extend its sign into the sum. Bytes 05 78 give 5 * 256 + 120 = 1400.
        const size_t length = size_t(static_cast<uint8_t>(buffer[2])) << 8 | static_cast<uint8_t>(buffer[3]);
        // The partial frame stays in the buffer for the next call. Whole frames before it are
        // already erased and handed over, so a retry does not deliver them twice.
        if (buffer.size() < 4 + length)
            return false;
        if (frames)
            frames->push_back({static_cast<uint8_t>(buffer[1]), buffer.substr(4, length)});
        buffer.erase(0, 4 + length);
    }
    // Also true for an empty buffer: it means that no partial frame blocks the front, not that a
    // request is there.
    return true;
}

// One period of the audio track's 1 kHz tone at 8 kHz (amplitude 8000, sampled half a step off
// its zeros), G.711-coded: A-law and mu-law.
constexpr uint8_t kToneALaw[8] = {0x92, 0x89, 0x89, 0x92, 0x12, 0x09, 0x09, 0x12};
// Needs as many entries as kToneALaw, because sendFrame takes the size of that table as the
// modulus for both.
constexpr uint8_t kToneMuLaw[8] = {0xB7, 0xA2, 0xA2, 0xB7, 0x37, 0x22, 0x22, 0x37};

// Splits a head, passed without its closing blank line, into request line and headers. On failure
// req may be half filled, which is why parseRtspRequest passes a local one.
bool parseHead(const std::string& head, RtspRequest& req)
{
    const size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const size_t sp1 = line.find(' ');
    // The method ends at the first space and the version starts after the last, so a URL with
    // spaces in it stays whole. With a single space both positions are equal and the line is
    // refused.
    const size_t sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp1 == 0 || sp2 == sp1 || line.substr(sp2 + 1) != "RTSP/1.0")
        return false;
    req.method = line.substr(0, sp1);
    req.url = line.substr(sp1 + 1, sp2 - sp1 - 1);
    for (size_t pos = lineEnd + 2; pos < head.size();) {
        // The last header has no line end after it, so find gives npos and min() turns that into
        // the end of the head. pos then moves past the size and the loop stops.
        const size_t e = std::min(head.find("\r\n", pos), head.size());
        const std::string h = head.substr(pos, e - pos);
        const size_t colon = h.find(':');
        if (colon == std::string::npos)
            return false;
        req.headers.emplace_back(trimmed(h.substr(0, colon)), trimmed(h.substr(colon + 1)));
        pos = e + 2;
    }
    // Two spaces in a row after the method, with nothing between them, give an empty URL.
    return !req.url.empty();
}

const char* reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 454: return "Session Not Found";
    case 455: return "Method Not Valid in This State";
    case 461: return "Unsupported Transport";
    case 501: return "Not Implemented";
    default: return "Bad Request";
    }
}

// The status line and CSeq of a reply, without the blank line that ends the head.
std::string headOf(int status, const RtspRequest& request)
{
    // The longest line, the one for 455, takes 45 characters and the terminator, so 64 is enough.
    // A longer reason text must still fit, since snprintf would cut off the line end.
    char line[64];
    std::snprintf(line, sizeof line, "RTSP/1.0 %d %s\r\n", status, reasonOf(status));
    return line + std::string("CSeq: ") + request.header("CSeq") + "\r\n";
}

bool muLaw(const RtspKnobs& knobs)
{
    // Any name other than PCMU counts as A-law. rtspSdp and sendFrame both ask here, so the
    // offered payload type and the coding of the samples agree.
    return zyn::platform::asciiLowerCopy(knobs.audioCodec) == "pcmu";
}

// The NAL units of an Annex B access unit, start codes removed.
std::vector<std::string> nalUnits(const std::string& au)
{
    std::vector<std::string> units;
    // The explicit length is needed: built from the literal alone, the string would end at its
    // first zero byte and be empty.
    size_t start = au.find(std::string("\0\0\1", 3));
    while (start != std::string::npos) {
        const size_t begin = start + 3;
        size_t next = au.find(std::string("\0\0\1", 3), begin);
        size_t end = next == std::string::npos ? au.size() : next;
        // A four-byte start code is found at its second zero, so its first one would stick to the
        // unit before. In 00 00 00 01 67 AA 00 00 00 01 the next match is at 7, and end steps back
        // to 6, leaving 67 AA. An H.264 NAL unit does not end in a zero byte itself, so no data is
        // lost.
        while (end > begin && au[end - 1] == '\0')
            --end;
        if (end > begin)
            units.push_back(au.substr(begin, end - begin));
        start = next;
    }
    return units;
}

// The payloads that carry one NAL unit: itself, or FU-A fragments.
std::vector<std::string> payloadsOf(const std::string& nal)
{
    if (nal.size() <= kRtpPayloadBytes)
        return {nal};
    std::vector<std::string> out;
    const uint8_t header = static_cast<uint8_t>(nal[0]);
    // The NAL header is spread over two bytes: the indicator keeps its top three bits and the FU
    // header its five type bits. For 0x65 the indicator is 0x7C, and the FU header is 0x85 on the
    // first fragment, 0x05 in the middle and 0x45 on the last.
    const char indicator = static_cast<char>((header & 0xE0) | kFuA);
    const size_t chunk = kRtpPayloadBytes - 2;
    // Starts at 1 because the receiver rebuilds the NAL header from the two FU bytes. A unit of
    // 3000 bytes is cut at 1, 1399 and 2797 into 1398, 1398 and 203 bytes. Units that get here
    // need at least two fragments, so the start and end bits never meet in one.
    for (size_t at = 1; at < nal.size(); at += chunk) {
        const bool first = at == 1;
        const bool last = at + chunk >= nal.size();
        const char fu = static_cast<char>((first ? 0x80 : 0) | (last ? 0x40 : 0) | (header & 0x1F));
        out.push_back(std::string{indicator, fu} + nal.substr(at, chunk));
    }
    return out;
}

// Appends the low `bytes` bytes of v, highest first; anything above them is dropped.
void putBig(std::string& s, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        s += static_cast<char>(v >> (8 * i));
}

} // namespace

std::string RtspRequest::header(const std::string& name) const
{
    // The first match wins, and callers can't tell an absent header from an empty one.
    for (const auto& [key, value] : headers)
        if (zyn::platform::asciiLowerCopy(key) == zyn::platform::asciiLowerCopy(name))
            return value;
    return "";
}

// The request is erased from the buffer only on Complete. After Incomplete the caller appends more
// bytes and calls again, and the head is parsed anew. On Bad, `out` is untouched and the bytes
// remain. One call yields at most one request, so pipelined ones need repeated calls.
ParseResult parseRtspRequest(std::string& buffer, RtspRequest& out, std::vector<RtspInterleaved>* frames)
{
    if (!takeInterleaved(buffer, frames))
        return ParseResult::Incomplete;
    const size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos)
        return buffer.size() > kMaxHeadBytes ? ParseResult::Bad : ParseResult::Incomplete;
    RtspRequest req;
    // The size is tested here as well, because an oversized head may arrive together with its end
    // and so pass the check above.
    if (end > kMaxHeadBytes || !parseHead(buffer.substr(0, end), req))
        return ParseResult::Bad;
    const std::string cl = req.header("Content-Length");
    char* stop = nullptr;
    const unsigned long long length = cl.empty() ? 0 : std::strtoull(cl.c_str(), &stop, 10);
    // stop stays null without the header; otherwise it must have reached the end of the text, so
    // "12x" is refused. A number too large for strtoull comes back as the maximum and fails the
    // limit.
    if ((stop && *stop != '\0') || length > kMaxRtspBodyBytes)
        return ParseResult::Bad;
    if (buffer.size() < end + 4 + length)
        return ParseResult::Incomplete;
    req.body = buffer.substr(end + 4, length);
    buffer.erase(0, end + 4 + length);
    out = std::move(req);
    return ParseResult::Complete;
}

std::string rtspDigestResponse(const std::string& method, const std::string& user,
                               const std::string& password, const std::string& realm,
                               const std::string& nonce, const std::string& uri)
{
    // The method is part of the second hash, so an answer made for DESCRIBE does not fit SETUP.
    // The uri must be the text the client hashed, which authorized() takes from the client's
    // header.
    const std::string ha1 = md5Hex(user + ":" + realm + ":" + password);
    const std::string ha2 = md5Hex(method + ":" + uri);
    return md5Hex(ha1 + ":" + nonce + ":" + ha2);
}

std::string rtspSdp(const RtspKnobs& knobs, const std::string& address)
{
    std::string sdp =
        "v=0\r\no=- 1 1 IN IP4 " + address + "\r\ns=Live\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\n";
    if (knobs.replyPadding > 0) {
        constexpr int kLineBytes = 14; // "a=x-padding:" and the line end
        // A padding of 100 gives 12 + 86 + 2 bytes. Values from 1 to 13 still give the bare line
        // of 14. It stands before the first m= line, so it belongs to the session and not to a
        // track.
        sdp += "a=x-padding:"
               + std::string(static_cast<size_t>(std::max(0, knobs.replyPadding - kLineBytes)), 'x') + "\r\n";
    }
    // The number 96 must stay equal to kVideoPayloadType, and the control names must match the URL
    // endings that setup() looks for.
    if (knobs.video)
        sdp += "m=video 0 RTP/AVP 96\r\na=rtpmap:96 " + knobs.videoCodec
               + "/90000\r\na=fmtp:96 packetization-mode=1\r\na=control:track1\r\n";
    if (knobs.audio) {
        const char* type = muLaw(knobs) ? "0" : "8";
        sdp += std::string("m=audio 0 RTP/AVP ") + type + "\r\na=rtpmap:" + type + " " + knobs.audioCodec
               + "/8000/1\r\na=control:track2\r\n";
    }
    return sdp;
}

RtspSession::RtspSession(std::string sessionId, uint32_t ssrc)
    : m_sessionId(std::move(sessionId))
    , m_ssrc(ssrc)
{}

bool RtspSession::authorized(const RtspRequest& request, const RtspDevice& device,
                             const RtspKnobs& knobs) const
{
    if (knobs.noAuthentication)
        return true;
    const std::string value = request.header("Authorization");
    // Without a device password nobody gets in, whatever answer is sent. The prefix takes 7
    // characters, the space included.
    if (device.password.empty() || zyn::platform::asciiLowerCopy(value.substr(0, 7)) != "digest ")
        return false;
    auto p = parseAuthParams(value.substr(7));
    const std::string& uri = p["uri"];
    // The answer is computed over the header's uri rather than the request's URL, since a client
    // may have hashed the shorter stream address when it sets up a track.
    return p["username"] == device.user && p["realm"] == kRtspRealm && p["nonce"] == device.nonce
           && !uri.empty() && request.url.compare(0, uri.size(), uri) == 0
           && constantTimeEquals(p["response"],
                                 rtspDigestResponse(request.method, device.user, device.password, kRtspRealm,
                                                    device.nonce, uri));
}

void RtspSession::answer(const RtspRequest& request, const RtspDevice& device, const RtspKnobs& knobs)
{
    if (knobs.silent)
        return;
    // Runs before the teardownUnanswered test so that the tracks end even though the reply is then
    // dropped. With the silent knob it does not run at all, and the session state stays as it was.
    std::string text = reply(request, device, knobs);
    if (knobs.teardownUnanswered && request.method == "TEARDOWN")
        return;
    // The text is empty when play() holds its reply back for the first media.
    if (!text.empty())
        queue(std::move(text), knobs.splitReplies);
}

// The order of the checks decides the status: an unknown method gets 501 even without credentials,
// and wrong credentials give 401 before track or session is looked at.
std::string RtspSession::reply(const RtspRequest& request, const RtspDevice& device, const RtspKnobs& knobs)
{
    const std::string& m = request.method;
    if (m == "OPTIONS")
        return headOf(200, request) + "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n";
    if (m != "DESCRIBE" && m != "SETUP" && m != "PLAY" && m != "TEARDOWN")
        return headOf(501, request) + "\r\n";
    // For DESCRIBE, unauthorizedForever wins over noAuthentication.
    if ((m == "DESCRIBE" && knobs.unauthorizedForever) || !authorized(request, device, knobs))
        return headOf(401, request) + "WWW-Authenticate: Digest realm=\"" + kRtspRealm + "\", nonce=\""
               + device.nonce + "\"\r\n\r\n";
    if (m == "DESCRIBE") {
        const std::string sdp = rtspSdp(knobs, device.address);
        return headOf(200, request) + "Content-Base: " + request.url
               + "/\r\nContent-Type: application/sdp\r\n" + "Content-Length: " + std::to_string(sdp.size())
               + "\r\n\r\n" + sdp;
    }
    if (m == "SETUP")
        return setup(request, knobs);
    // SETUP is handled above this check because its reply is what tells the client the session id.
    if (request.header("Session") != m_sessionId)
        return headOf(454, request) + "\r\n";
    if (m == "PLAY")
        return play(request, knobs);
    // TEARDOWN: the session's tracks end (a PLAY reply still held goes first).
    m_playing = false;
    m_video.setUp = false;
    m_audio.setUp = false;
    // The held PLAY reply goes in front so that replies keep the order of their requests. Sequence
    // numbers and the packet count are not reset and run on after a new SETUP.
    return std::exchange(m_heldPlayReply, {}) + headOf(200, request) + "Session: " + m_sessionId + "\r\n\r\n";
}

std::string RtspSession::setup(const RtspRequest& request, const RtspKnobs& knobs)
{
    const auto endsWith = [&](const char* tail) {
        const std::string t = tail;
        return request.url.size() >= t.size()
               && request.url.compare(request.url.size() - t.size(), t.size(), t) == 0;
    };
    // A track whose knob is off is treated like an unknown one and gets 404, in line with the SDP
    // that leaves it out.
    Track* track = knobs.video && endsWith("/track1")   ? &m_video
                   : knobs.audio && endsWith("/track2") ? &m_audio
                                                        : nullptr;
    if (!track)
        return headOf(404, request) + "\r\n";
    const std::string transport = request.header("Transport");
    const size_t at = transport.find("interleaved=");
    int first = -1;
    int second = -1;
    // Both numbers must be present, but only the first is used: "interleaved=2-5" is answered with
    // 2-3. The limit of 254 leaves room for first + 1, the control channel, in one byte.
    if (at == std::string::npos
        || std::sscanf(transport.c_str() + at, "interleaved=%d-%d", &first, &second) != 2 || first < 0
        || first > 254)
        return headOf(461, request) + "\r\n";
    // Reached only after the transport is accepted, so a refused SETUP leaves an earlier one in
    // force, while a repeated one moves the track to its new channel.
    track->setUp = true;
    track->channel = first;
    return headOf(200, request) + "Session: " + m_sessionId
           + "\r\nTransport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(first) + "-"
           + std::to_string(first + 1) + "\r\n\r\n";
}

std::string RtspSession::play(const RtspRequest& request, const RtspKnobs& knobs)
{
    if (!m_video.setUp && !m_audio.setUp)
        return headOf(455, request) + "\r\n";
    m_playing = true;
    std::string text = headOf(200, request) + "Session: " + m_sessionId + "\r\nRange: npt=0.000-\r\n\r\n";
    if (!knobs.replyWithData)
        return text;
    // m_playing is already true here, so the next sendFrame() can pick the reply up; a TEARDOWN
    // that comes first takes it instead.
    m_heldPlayReply = std::move(text);
    return "";
}

std::string RtspSession::rtp(Track& track, int payloadType, bool marker, uint32_t timestamp,
                             const std::string& payload, const RtspKnobs& knobs)
{
    std::string p;
    // Version 2 in the top two bits; the knob adds the extension flag and a CSRC count of 2, which
    // makes 0x92. The payload then starts at byte 28 instead of 12.
    p += static_cast<char>(0x80 | (knobs.csrcAndExtension ? 0x10 | 2 : 0));
    p += static_cast<char>((marker ? 0x80 : 0) | payloadType);
    // The 16-bit counter wraps from 65535 to 0, as RTP expects.
    putBig(p, track.sequence++, 2);
    putBig(p, timestamp, 4);
    putBig(p, m_ssrc, 4);
    if (knobs.csrcAndExtension) {
        putBig(p, 0x11111111, 4);
        putBig(p, 0x22222222, 4);
        putBig(p, 0xBEDE0001, 4); // one-byte header extensions, one word of them
        putBig(p, 0x10AB0000, 4);
    }
    p += payload;
    std::string framed{'$', static_cast<char>(track.channel)};
    // The length covers the packet without the four framing bytes.
    putBig(framed, static_cast<uint32_t>(p.size()), 2);
    ++m_packets;
    return framed + p;
}

void RtspSession::sendFrame(const std::string& accessUnit, uint32_t number, int fps, const RtspKnobs& knobs)
{
    if (!m_playing)
        return;
    // Asked before each packet, so the limit can cut a frame in the middle. A negative limit means
    // none.
    const auto room = [&] { return knobs.closeAfterPackets < 0 || m_packets < knobs.closeAfterPackets; };
    fps = std::max(1, fps);
    // Taken first, so the reply stands ahead of the media in the same string.
    std::string out = std::exchange(m_heldPlayReply, {});
    if (m_video.setUp) {
        // The payloads of all NAL units are gathered first, because the marker belongs on the last
        // packet of the whole access unit and not of each unit.
        std::vector<std::string> payloads;
        for (const std::string& nal : nalUnits(accessUnit))
            for (std::string& payload : payloadsOf(nal))
                payloads.push_back(std::move(payload));
        // The product needs 64 bits: it outgrows 32 from frame 47722 on. Frame 3 at 25 fps gives
        // 10800. Working from the frame number keeps rounding from adding up.
        const uint32_t timestamp = static_cast<uint32_t>(uint64_t(number) * kVideoClock / uint64_t(fps));
        for (size_t i = 0; i < payloads.size() && room(); ++i)
            out += rtp(m_video, kVideoPayloadType, i + 1 == payloads.size(), timestamp, payloads[i], knobs);
    }
    if (m_audio.setUp && room()) {
        const uint32_t samples = kAudioClock / static_cast<uint32_t>(fps);
        const uint8_t* period = muLaw(knobs) ? kToneMuLaw : kToneALaw;
        std::string tone(samples, '\0');
        for (uint32_t i = 0; i < samples; ++i) // the tone goes on from the last frame's sample
            tone[i] = static_cast<char>(period[(number * samples + i) % std::size(kToneALaw)]);
        out += rtp(m_audio, muLaw(knobs) ? 0 : 8, true, number * samples, tone, knobs);
    }
    queue(std::move(out), false);
}

void RtspSession::sendReport(uint32_t number, int fps)
{
    const Track& track = m_video.setUp ? m_video : m_audio;
    if (!m_playing || !track.setUp)
        return;
    constexpr uint8_t kSenderReport = 200;
    // Must match what follows: the whole report is 28 bytes, 7 words, of which the first is not
    // counted.
    constexpr uint32_t kReportWords = 6; // the length field: 32-bit words after the first
    std::string report{static_cast<char>(0x80), static_cast<char>(kSenderReport)};
    putBig(report, kReportWords, 2);
    putBig(report, m_ssrc, 4);
    putBig(report, number, 4); // NTP time: seconds
    putBig(report, 0, 4); // and fraction
    putBig(report, static_cast<uint32_t>(uint64_t(number) * kVideoClock / uint64_t(std::max(1, fps))), 4);
    putBig(report, static_cast<uint32_t>(m_packets), 4);
    putBig(report, 0, 4); // octets
    std::string framed{'$', static_cast<char>(track.channel + 1)};
    putBig(framed, static_cast<uint32_t>(report.size()), 2);
    queue(framed + report, false);
}

void RtspSession::queue(std::string bytes, bool split)
{
    if (bytes.empty())
        return;
    if (!split) {
        // While pieces of a split reply wait, new bytes must line up behind them, or media would
        // land in the middle of the reply. Without a pause of their own they leave together with
        // the piece before them.
        if (m_pieces.empty())
            m_ready += bytes;
        else
            m_pieces.push_back({std::move(bytes), false});
        return;
    }
    // Three pieces (fewer for a very short reply): the first goes now unless earlier pieces still
    // wait, the others each after a pause.
    const bool nothingWaits = m_pieces.empty();
    // At least 1, so that the loop moves on for one or two bytes. A reply of 100 bytes becomes 33,
    // 33 and 34, the last piece taking the remainder.
    const size_t third = std::max<size_t>(1, bytes.size() / 3);
    for (size_t k = 0, at = 0; k < 3 && at < bytes.size(); ++k, at += third)
        m_pieces.push_back({bytes.substr(at, k == 2 ? std::string::npos : third), k > 0 || !nothingWaits});
    // Sends the first piece at once and stops at the second, which has its pause set. Between
    // calls a waiting queue therefore starts with a paused piece.
    if (nothingWaits)
        releasePiece();
}

void RtspSession::releasePiece()
{
    if (m_pieces.empty())
        return;
    // The front piece goes whatever its flag, since this call is the end of its pause. With B, C
    // and then media waiting, one call releases B and the next releases C and the media.
    m_ready += m_pieces.front().bytes;
    m_pieces.pop_front();
    while (!m_pieces.empty() && !m_pieces.front().pause) {
        m_ready += m_pieces.front().bytes;
        m_pieces.pop_front();
    }
}

} // namespace devsim
