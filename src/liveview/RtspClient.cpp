#include "liveview/RtspClient.h"

#include "common/Digest.h"
#include "common/Log.h"
#include "liveview/ShflFrame.h"
#include "protocol/SwlPublic.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace zyn {

namespace {

constexpr const char* kUserAgent = "User-Agent: Corvane.Zyn\r\n";
constexpr size_t kCredentialBytes = 128;
constexpr size_t kUriBytes = 256;
constexpr size_t kJoinedBytes = 256;
constexpr size_t kHostBytes = 128;
constexpr size_t kLinkHostBytes = 32;
constexpr uint8_t kTalkChannel = 0;
constexpr uint8_t kRtpVersion = 0x80;
constexpr uint8_t kTalkMarkerAndType = 0x88; // marker, payload type 8 (G.711 A-law)
constexpr size_t kTalkHeader = 4;
constexpr uint32_t kTalkTicksPerPacket = 3600;

struct CodecName
{
    const char* name;
    uint32_t fourCc;
};
const CodecName kVideoCodecs[] = {
    {"H264", makeFourCc('H', '2', '6', '4')},
    {"H265", makeFourCc('H', 'E', 'V', 'C')},
    {"JPEG", makeFourCc('M', 'J', 'P', 'G')},
};
struct AudioName
{
    const char* name;
    int codec;
};
const AudioName kAudioCodecs[] = {{"pcma", 0}, {"pcmu", 1}};

// At most `limit` bytes of UTF-8 text, never ending inside a character.
std::string clip(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

bool contains(const std::string& text, const char* marker)
{
    return text.find(marker) != std::string::npos;
}

// The text from `skip` characters after `marker` (searched from `from`) up to `end` or the end of
// the text; empty without the marker.
std::string textAfter(const std::string& text, const char* marker, size_t skip, const char* end,
                      size_t from = 0)
{
    const size_t at = text.find(marker, from);
    if (at == std::string::npos || at + skip > text.size())
        return {};
    const size_t begin = at + skip;
    const size_t stop = text.find(end, begin);
    return text.substr(begin, stop == std::string::npos ? std::string::npos : stop - begin);
}

// The number after a reply's "CSeq:", spaces before it skipped; none when absent or unreadable.
std::optional<int> replyCseq(const std::string& text)
{
    const std::string digits = textAfter(text, "CSeq:", 5, "\r\n");
    const size_t first = digits.find_first_not_of(' ');
    int value = 0;
    if (first == std::string::npos
        || std::from_chars(digits.data() + first, digits.data() + digits.size(), value).ec != std::errc{})
        return std::nullopt;
    return value;
}

// The encoding name of the first "a=rtpmap:" after `from`: between its space and the next "/".
// `slash` gets where that "/" is (npos without one).
std::string encodingName(const std::string& text, size_t from, size_t& slash)
{
    slash = std::string::npos;
    const size_t map = text.find("a=rtpmap:", from);
    const size_t space = map == std::string::npos ? map : text.find(' ', map);
    if (space == std::string::npos)
        return {};
    slash = text.find('/', space);
    if (slash == std::string::npos)
        return {};
    return text.substr(space + 1, slash - space - 1);
}

int leadingInt(const std::string& text)
{
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

size_t contentLength(const std::string& head)
{
    const std::string digits = textAfter(head, "Content-Length: ", 16, "\r\n");
    size_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A length too large to read counts as too large to take.
    return error == std::errc::result_out_of_range ? SIZE_MAX : value;
}

std::string md5Text(const std::string& text)
{
    const std::string joined = clip(text, kJoinedBytes);
    char hex[33] = {};
    md5HexUpperOrLower(joined.data(), joined.size(), hex, false);
    return hex;
}

// The dotted text of the host's first IPv4 address; the host itself when it does not resolve.
std::string dottedHost(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return host;
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    char text[16];
    return SWL_IPv4ToText(address->sin_addr.s_addr, text);
}

int64_t msUntil(std::chrono::steady_clock::time_point deadline)
{
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
}

uint32_t nowMicrosLow32()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

void putBe16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void putBe32(std::vector<uint8_t>& out, uint32_t value)
{
    putBe16(out, value >> 16);
    putBe16(out, value & 0xFFFF);
}

} // namespace

RtspClient::RtspClient() = default;

RtspClient::~RtspClient()
{
    stopTalk(); // the capture calls back into this object
    close();
    stopReceiving();
}

// ---- the preview --------------------------------------------------------------------------------

void RtspClient::connect(const std::string& user, const std::string& password, const std::string& host,
                         int port, MEDIA_PLAY_WINDOW window)
{
    close(); // a link of an earlier preview goes first
    const std::string dotted = dottedHost(clip(host, kHostBytes));
    {
        std::lock_guard lock(m_lock);
        m_user = user;
        m_password = password;
        m_baseUrl = "rtsp://" + dotted + ":" + std::to_string(port);
    }
    open(std::move(window));
    auto link = std::make_unique<RtspTcpLink>(clip(dotted, kLinkHostBytes), static_cast<uint16_t>(port));
    std::lock_guard lock(m_lock);
    m_link = std::move(link);
}

bool RtspClient::start(int index, const std::function<bool()>& cancelled)
{
    const auto isCancelled = [&cancelled] { return cancelled && cancelled(); };
    m_playDone.reset();
    startReceiving();
    m_continuing = false;
    m_exchangeEnded = false;
    m_reply.clear();
    m_headEnd = 0;
    m_replyLength = 0;
    RtspTcpLink* link = nullptr;
    {
        std::lock_guard lock(m_lock);
        link = m_link.get();
        m_unauthorized = 0;
        m_loginRefused = false;
        m_playAnswered = false;
        m_playConfirmed = false;
        m_talkDropped = 0;
        m_cancelled = cancelled;
    }
    m_linkEnded = false;
    // The device closing or resetting the connection ends the wait for PLAY's answer at once (an
    // exchange this side ended leaves it to its time).
    const auto ended = [this] {
        if (!m_exchangeEnded) {
            m_linkEnded = true;
            m_playDone.set();
        }
        if (m_linkLost)
            m_linkLost();
    };
    // The link is replaced only by connect and close, on this thread.
    if (!link || isCancelled()
        || !link->connect([this](const uint8_t* bytes, int count) { return onReceive(bytes, count); },
                          kConnectTimeoutMs, ended))
        return false;
    {
        std::lock_guard lock(m_lock);
        m_profile = index == 0 ? "_talk" : std::to_string(index);
        m_requestDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPlayWaitMs);
        sendLocked(kOptions);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPlayWaitMs);
    for (int64_t left = kPlayWaitMs; left > 0; left = msUntil(deadline)) {
        if (m_playDone.wait(std::min(left, kCancelPollMs)) == Event::kSignalled)
            break;
        if (isCancelled())
            return false;
    }
    std::lock_guard lock(m_lock);
    if (m_loginRefused || (!m_playAnswered && m_linkEnded))
        return false;
    m_playConfirmed = m_playAnswered;
    if (m_playConfirmed)
        m_talkBase = nowMicrosLow32();
    return true;
}

int RtspClient::teardown(int64_t waitMs)
{
    m_teardownDone.reset();
    // One deadline for the request's way out and its reply.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(0, waitMs));
    bool sent = false;
    {
        std::lock_guard lock(m_lock);
        digestLocked("TEARDOWN");
        m_requestDeadline = deadline;
        if (m_link && m_link->receiving()) {
            ++m_cseq;
            sent = transmitLocked(requestLocked(kTeardown, {}, 0));
        }
        m_state = kTeardown;
    }
    // Only a TEARDOWN that went out has a reply to wait for.
    if (sent)
        awaitTeardownReply(deadline);
    stopReceiving();
    bool talking = false;
    {
        std::lock_guard lock(m_lock);
        talking = std::exchange(m_talkEnabled, false);
    }
    // Outside the lock: the capture's callback takes it, and the stop waits for the callback.
    if (talking)
        stopTalk();
    return 0;
}

void RtspClient::awaitTeardownReply(std::chrono::steady_clock::time_point deadline)
{
    ZYN_LOGI("rtsp TEARDOWN sent, its reply awaited for up to %lld ms, %s",
             static_cast<long long>(msUntil(deadline)), m_baseUrl.c_str());
    m_teardownDone.wait(std::max<int64_t>(0, msUntil(deadline)));
}

void RtspClient::setLinkLostListener(std::function<void()> listener)
{
    m_linkLost = std::move(listener);
}

void RtspClient::close()
{
    m_playDone.set();
    m_teardownDone.set();
    std::unique_ptr<RtspTcpLink> link;
    {
        std::lock_guard lock(m_lock);
        link = std::move(m_link);
    }
    link.reset(); // joins the receive thread, whose handlers take m_lock
}

bool RtspClient::playConfirmed() const
{
    std::lock_guard lock(m_lock);
    return m_playConfirmed;
}

bool RtspClient::receiving() const
{
    std::lock_guard lock(m_lock);
    return m_link && m_link->receiving();
}

// ---- requests -----------------------------------------------------------------------------------

void RtspClient::sendRequest(int state)
{
    std::lock_guard lock(m_lock);
    sendLocked(state);
}

void RtspClient::sendLocked(int state)
{
    m_state = state;
    if (state == kSetup) {
        sendSetupsLocked();
        return;
    }
    if (state < kOptions || state > kTeardown)
        return;
    ++m_cseq;
    transmitLocked(requestLocked(state, {}, 0));
}

void RtspClient::sendSetupsLocked()
{
    // Video on 0-1, audio after it (or on 0-1 alone); each control then records its channels.
    int channel = 0;
    for (std::string* control : {&m_videoControl, &m_audioControl}) {
        if (control->empty())
            continue;
        ++m_cseq;
        transmitLocked(requestLocked(kSetup, *control, channel));
        *control += " " + std::to_string(channel) + "-" + std::to_string(channel + 1);
        channel += 2;
    }
}

std::string RtspClient::uriLocked() const
{
    return m_baseUrl + "/profile" + m_profile;
}

std::string RtspClient::authorizationLocked() const
{
    if (m_realm.empty())
        return {};
    return "Authorization: Digest username=\"" + m_user + "\", realm=\"" + m_realm + "\", nonce=\"" + m_nonce
           + "\", uri=\"" + uriLocked() + "\", response=\"" + m_digestResponse + "\"\r\n";
}

std::string RtspClient::requestLocked(int state, const std::string& control, int channel) const
{
    const std::string url = uriLocked();
    const std::string cseq = "CSeq: " + std::to_string(m_cseq) + "\r\n";
    switch (state) {
    case kOptions: return "OPTIONS " + url + " RTSP/1.0\r\n" + cseq + kUserAgent + "\r\n";
    case kDescribe:
        return "DESCRIBE " + url + " RTSP/1.0\r\n" + cseq + authorizationLocked() + kUserAgent
               + "Accept: application/sdp\r\n\r\n";
    case kSetup:
        return "SETUP " + url + "/" + control + " RTSP/1.0\r\n" + cseq + authorizationLocked() + kUserAgent
               + "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(channel) + "-"
               + std::to_string(channel + 1) + "\r\n\r\n";
    case kPlay:
        return "PLAY " + url + " RTSP/1.0\r\n" + cseq + authorizationLocked() + kUserAgent
               + "Session: " + m_session + "\r\nRange: npt=0.000-\r\n\r\n";
    default:
        return "TEARDOWN " + url + " RTSP/1.0\r\n" + cseq + authorizationLocked() + kUserAgent
               + "Session: " + m_session + "\r\n\r\n";
    }
}

bool RtspClient::transmitLocked(const std::string& text)
{
    if (!m_link)
        return false;
    const std::string bytes = clip(text, kMaxRequestBytes);
    if (m_link->sendWhole(bytes.data(), bytes.size(), m_requestDeadline))
        return true;
    ZYN_LOGW("rtsp request not sent: the connection took none of it in time, %s", m_baseUrl.c_str());
    return false;
}

void RtspClient::digestLocked(const char* method)
{
    m_digestResponse = computeDigest(method, m_user, m_password, m_realm, m_nonce, uriLocked());
}

std::string RtspClient::computeDigest(const std::string& method, const std::string& user,
                                      const std::string& password, const std::string& realm,
                                      const std::string& nonce, const std::string& uri)
{
    const std::string ha1 = md5Text(clip(user, kCredentialBytes) + ":" + clip(realm, kCredentialBytes) + ":"
                                    + clip(password, kCredentialBytes));
    const std::string ha2 = md5Text(method + ":" + clip(uri, kUriBytes));
    return md5Text(ha1 + ":" + clip(nonce, kCredentialBytes) + ":" + ha2);
}

// ---- replies ------------------------------------------------------------------------------------

bool RtspClient::onReceive(const uint8_t* bytes, int count)
{
    if (!bytes || count < 0)
        return !m_exchangeEnded;
    // Replies come through onReplyBytes wherever the parser meets them, first bytes included.
    m_continuing = feedInterleaved(bytes, static_cast<size_t>(count));
    return !m_exchangeEnded;
}

size_t RtspClient::onReplyBytes(const uint8_t* bytes, size_t count, bool continued)
{
    if (m_exchangeEnded)
        return count;
    if (!continued) {
        m_reply.clear();
        m_headEnd = 0;
    } else if (m_reply.empty()) {
        return 0; // the last reply ended with the last read: these bytes are not part of it
    }
    const size_t before = m_reply.size();
    m_reply.append(reinterpret_cast<const char*>(bytes), count);
    if (m_headEnd == 0) {
        const size_t blank = m_reply.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
        if (blank != std::string::npos) {
            m_headEnd = blank + 4;
            const size_t body = contentLength(m_reply.substr(0, m_headEnd));
            m_replyLength = body > kMaxReplyBytes ? SIZE_MAX : m_headEnd + body;
        }
    }
    const size_t known = m_headEnd == 0 ? m_reply.size() : m_replyLength;
    if (known > kMaxReplyBytes) {
        endExchange();
        return count;
    }
    if (m_headEnd == 0 || m_reply.size() < m_replyLength)
        return count; // the rest comes with the next read
    const size_t used = count - (m_reply.size() - m_replyLength);
    m_reply.resize(m_replyLength);
    const std::string reply = std::exchange(m_reply, {});
    m_headEnd = 0;
    handleReply(reply);
    return used;
}

void RtspClient::endExchange()
{
    ZYN_LOGW("rtsp reply over %zu bytes: exchange ended", kMaxReplyBytes);
    m_exchangeEnded = true;
    m_reply.clear();
    m_headEnd = 0;
}

void RtspClient::handleReply(const std::string& text)
{
    using Handler = void (RtspClient::*)(const std::string&);
    static constexpr Handler kHandlers[] = {&RtspClient::onOptionsReply, &RtspClient::onDescribeReply,
                                            &RtspClient::onSetupReply, &RtspClient::onPlayReply,
                                            &RtspClient::onTeardownReply};
    std::lock_guard lock(m_lock);
    // A start asked to cancel sends nothing more: only the TEARDOWN's answer is still taken.
    if (m_state != kTeardown && m_cancelled && m_cancelled())
        return;
    if (m_state >= kOptions && m_state <= kTeardown)
        (this->*kHandlers[m_state])(text);
}

void RtspClient::onOptionsReply(const std::string& text)
{
    if (contains(text, "200 OK"))
        sendLocked(kDescribe);
}

void RtspClient::onDescribeReply(const std::string& text)
{
    if (contains(text, "401 Unauthorized")) {
        if (++m_unauthorized >= 2) {
            // Refused again with a fresh digest: the credentials are wrong, asking again would loop.
            ZYN_LOGW("rtsp login refused, %s", m_baseUrl.c_str());
            m_loginRefused = true;
            m_playDone.set();
            return;
        }
        m_realm = textAfter(text, "realm", 7, "\"");
        m_nonce = textAfter(text, "nonce", 7, "\"");
        digestLocked("DESCRIBE");
        sendLocked(kDescribe);
        return;
    }
    if (!contains(text, "200 OK"))
        return;
    applyTracksLocked(parseSdp(text));
    digestLocked("SETUP");
    sendLocked(kSetup);
}

SdpTracks RtspClient::parseSdp(const std::string& text)
{
    SdpTracks tracks;
    size_t slash = std::string::npos;
    const size_t video = text.find("m=video");
    if (video != std::string::npos) {
        tracks.video = true;
        tracks.videoControl = textAfter(text, "a=control:", 10, "\r\n", video);
        const std::string name = encodingName(text, video, slash);
        tracks.videoCodec = kVideoCodecs[0].fourCc;
        for (const CodecName& codec : kVideoCodecs)
            if (name == codec.name)
                tracks.videoCodec = codec.fourCc;
    }
    const size_t audio = text.find("m=audio");
    if (audio != std::string::npos) {
        tracks.audio = true;
        tracks.audioControl = textAfter(text, "a=control:", 10, "\r\n", audio);
        const std::string name = encodingName(text, audio, slash);
        for (const AudioName& codec : kAudioCodecs)
            if (name == codec.name)
                tracks.audioCodec = codec.codec;
        // The channel count of a value such as "PCMA/8000/1": six characters after the "/".
        if (slash != std::string::npos && slash + 6 <= text.size())
            tracks.audioChannels =
                leadingInt(text.substr(slash + 6, text.find("\r\n", slash + 6) - (slash + 6)));
    }
    return tracks;
}

void RtspClient::applyTracksLocked(const SdpTracks& tracks)
{
    m_videoControl = tracks.videoControl;
    m_audioControl = tracks.audioControl;
    if (tracks.video)
        setVideoCodec(tracks.videoCodec);
    if (!tracks.audio)
        return;
    if (m_talkEnabled)
        startTalk(tracks.audioCodec);
    setAudioParams(tracks.audioCodec, tracks.audioChannels);
}

void RtspClient::onSetupReply(const std::string& text)
{
    if (!contains(text, "200 OK"))
        return;
    m_session = textAfter(text, "Session:", 9, "\r\n");
    // Every track asked for counts as set up by the first reply that names channels.
    if (contains(text, "interleaved=")) {
        m_videoControl.clear();
        m_audioControl.clear();
    }
    if (m_videoControl.empty() && m_audioControl.empty()) {
        digestLocked("PLAY");
        sendLocked(kPlay);
    }
}

void RtspClient::onPlayReply(const std::string& text)
{
    if (contains(text, "200 OK") && textAfter(text, "Session:", 9, "\r\n") == m_session) {
        m_playAnswered = true;
        m_playDone.set();
    }
}

void RtspClient::onTeardownReply(const std::string& text)
{
    // A late answer to an earlier request (a PLAY answered after start stopped waiting) carries
    // that request's CSeq: it is not the TEARDOWN's answer and must not start the count afresh.
    if (const std::optional<int> cseq = replyCseq(text); cseq && *cseq != m_cseq)
        return;
    // Only a confirmed session starts the next preview afresh; a refusal (a 401 after a refused
    // login) keeps the count and the realm, but any answer ends the stop's wait.
    if (contains(text, "200 OK") && textAfter(text, "Session:", 9, "\r\n") == m_session) {
        m_cseq = 1;
        m_realm.clear();
    }
    m_teardownDone.set();
}

// ---- talk channel -------------------------------------------------------------------------------

bool RtspClient::startTalk(int codec)
{
    return startAudioCapture(codec, &RtspClient::talkThunk, this);
}

void RtspClient::stopTalk()
{
    stopAudioCapture();
}

void RtspClient::talkThunk(int /*value*/, const uint8_t* frame, int length, void* user)
{
    if (user)
        static_cast<RtspClient*>(user)->sendTalkPacket(frame, length);
}

void RtspClient::sendTalkPacket(const uint8_t* bytes, int count)
{
    if (!bytes || count < static_cast<int>(kTalkHeader) || count + 8 > 0xFFFF)
        return;
    std::lock_guard lock(m_lock);
    if (!m_link)
        return;
    std::vector<uint8_t> packet{'$', kTalkChannel};
    putBe16(packet, static_cast<uint32_t>(count + 8));
    packet.push_back(kRtpVersion);
    packet.push_back(kTalkMarkerAndType);
    putBe16(packet, m_talkSequence);
    putBe32(packet, uint32_t(m_talkSequence) * kTalkTicksPerPacket + m_talkBase);
    putBe32(packet, m_talkBase);
    ++m_talkSequence; // a dropped packet keeps its number: the receiver sees the gap
    packet.insert(packet.end(), bytes + kTalkHeader, bytes + count);
    // Talk audio never waits for room: a packet the connection cannot take now is dropped whole.
    if (m_link->sendWhole(packet.data(), packet.size(), {}))
        return;
    if (m_talkDropped++ == 0)
        ZYN_LOGW("rtsp talk packets dropped: the connection takes no more, %s", m_baseUrl.c_str());
}

size_t RtspClient::talkPacketsDropped() const
{
    std::lock_guard lock(m_lock);
    return m_talkDropped;
}

} // namespace zyn
