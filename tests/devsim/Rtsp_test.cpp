// devsim's RTSP port spoken by hand over a raw socket: the exchange up to PLAY with a Digest
// login, the pattern arriving as H.264 RTP that decodes, each knob, and the listener following the
// manufacturer value and the refuse, offline and reboot knobs.

#include "devsim/Rtsp.h"

#include "common/Digest.h"

#include "../support/Eventually.h"
#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PatternDecoder.h"
#include "../support/PeerReads.h"
#include "../support/PrivateNetns.h"

#include "platform/FdIo.h"
#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace zyn::test {
namespace {

// The port is also part of the URL that RtspPeer builds, and so of the uri that goes into the
// Digest answer.
constexpr uint16_t kRtspPort = 554;

// The Digest formula hashes the hex text of other hashes, so upper or lower case changes the
// result. RFC 2617 uses lower case.
std::string md5(const std::string& text)
{
    return md5HexOfString(text, true);
}

// The Digest answer without qop, written here from RFC 2617 rather than taken from devsim.
std::string digestAnswer(const std::string& method, const std::string& user, const std::string& password,
                         const std::string& realm, const std::string& nonce, const std::string& uri)
{
    // Three hashes: user:realm:password, then method:uri, then both joined around the nonce. Since
    // method and uri go in, an answer made for SETUP does not hold for DESCRIBE.
    return md5(md5(user + ":" + realm + ":" + password) + ":" + nonce + ":" + md5(method + ":" + uri));
}

// The text between `key` + `="` and the next quote.
std::string quoted(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key + "=\"");
    if (at == std::string::npos)
        return "";
    // The 2 steps over the equals sign and the opening quote: for nonce="ab" found at 0, the value
    // begins at 7. If the closing quote is missing, the rest of the text is returned.
    const size_t begin = at + key.size() + 2;
    return text.substr(begin, text.find('"', begin) - begin);
}

// The value of a header line "Name: value" of a reply.
std::string headerOf(const std::string& reply, const std::string& name)
{
    // The CR LF in front ties the name to the start of a line, so it cannot match inside another
    // header's value. The case of the name must match too. The 4 added below covers that CR LF,
    // the colon and the blank.
    const size_t at = reply.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "";
    const size_t begin = at + name.size() + 4;
    return reply.substr(begin, reply.find("\r\n", begin) - begin);
}

// One frame of the RTSP connection without its four leading bytes, which are '$', the channel and
// a two-byte length.
struct Interleaved
{
    int channel = -1;
    std::string packet;
};

// One RTP packet's fields.
struct Rtp
{
    int payloadType = -1;
    bool marker = false;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    int csrcCount = 0;
    bool extension = false;
    std::string payload;
};

// Reads in network byte order: the bytes 01 02 give 258. The cast is needed because char may be
// signed, and a byte of 0xFF would otherwise set all the higher bits. The caller makes sure that
// the bytes are there.
uint32_t big(const std::string& s, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

// Gives nothing for a packet shorter than the fixed 12-byte header, for a version other than 2, or
// when the optional parts reach past the end. The padding bit is not looked at, so padding would
// stay in the payload.
std::optional<Rtp> parseRtp(const std::string& p)
{
    if (p.size() < 12 || (static_cast<uint8_t>(p[0]) >> 6) != 2)
        return std::nullopt;
    Rtp r;
    r.csrcCount = p[0] & 0x0F;
    r.extension = (p[0] & 0x10) != 0;
    r.marker = (p[1] & 0x80) != 0;
    r.payloadType = p[1] & 0x7F;
    r.sequence = static_cast<uint16_t>(big(p, 2, 2));
    r.timestamp = big(p, 4, 4);
    // Each CSRC entry takes 4 bytes, so with two of them the next part starts at 20.
    size_t at = 12 + 4 * static_cast<size_t>(r.csrcCount);
    // The extension opens with 4 bytes, the last two of which count the 32-bit words that follow.
    // A count of 1 therefore skips 4 + 4 = 8 bytes.
    if (r.extension && p.size() >= at + 4)
        at += 4 + 4 * big(p, at + 2, 2);
    if (p.size() < at)
        return std::nullopt;
    r.payload = p.substr(at);
    return r;
}

// A client written in the test: requests with their CSeq, replies collected whole, interleaved
// frames read one at a time.
class RtspPeer
{
public:
    // Connects right away and only once. On failure the descriptor is left empty, so callers ask
    // connected() before anything else, and a new try needs a new peer.
    explicit RtspPeer(const std::string& address, uint16_t port = kRtspPort)
        : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
        , m_base("rtsp://" + address + ":" + std::to_string(port) + "/profile1")
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        if (connect(m_fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            m_fd.reset();
    }
    bool connected() const { return static_cast<bool>(m_fd); }
    int fd() const { return m_fd.get(); }
    const std::string& base() const { return m_base; }

    bool send(const std::string& method, const std::string& url, const std::string& lines = "")
    {
        // The counter starts at 1 and is raised before use, so the first request carries CSeq 2.
        // The extra header lines must each end in CR LF, because the last CR LF added here closes
        // the head.
        const std::string text =
            method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++m_cseq) + "\r\n" + lines + "\r\n";
        return platform::writeAll(m_fd.get(), text.data(), text.size());
    }
    // The next reply, head and body; "" when none came whole within `ms`.
    std::string reply(int ms = 3000)
    {
        // One deadline covers all the reads, so a reply that arrives in many pieces cannot stretch
        // the wait beyond ms.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // The search begins at the front of the buffer, where the reply has to start. Frames
            // still waiting there would end up in the returned text, so while a stream runs they
            // are taken out with frame first.
            const size_t head = m_in.find("\r\n\r\n");
            if (head != std::string::npos) {
                // Only the head is searched, so text in the body cannot pass for the header.
                // Without a Content-Length the reply has no body.
                const std::string length = headerOf(m_in.substr(0, head + 2), "Content-Length");
                const size_t total = head + 4 + (length.empty() ? 0 : std::stoul(length));
                if (m_in.size() >= total) {
                    std::string r = m_in.substr(0, total);
                    // Bytes after the reply stay in the buffer. They may be the first frames, sent
                    // together with the reply to PLAY, and frame finds them there.
                    m_in.erase(0, total);
                    return r;
                }
            }
            if (!fill(end))
                return "";
        }
    }
    // The request and its reply.
    std::string ask(const std::string& method, const std::string& url, const std::string& lines = "")
    {
        // "" means either that the request could not be written or that no whole reply came in
        // time.
        return send(method, url, lines) ? reply() : "";
    }
    // The Authorization line for `method` with the realm and nonce of `challenge`.
    std::string authorization(const std::string& method, const std::string& challenge,
                              const std::string& password = kFleetPassword, const std::string& uri = "") const
    {
        const std::string realm = quoted(challenge, "realm");
        const std::string nonce = quoted(challenge, "nonce");
        // The default is the stream's URL, even when the request itself goes to a track below it.
        // play signs its SETUP requests that way. The line returned ends in CR LF, so more header
        // lines can be added to it.
        const std::string u = uri.empty() ? m_base : uri;
        return "Authorization: Digest username=\"admin\", realm=\"" + realm + "\", nonce=\"" + nonce
               + "\", uri=\"" + u + "\", response=\""
               + digestAnswer(method, "admin", password, realm, nonce, u) + "\"\r\n";
    }
    // The next interleaved frame within `ms`; none on time-out or close.
    std::optional<Interleaved> frame(int ms = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Anything other than '$' at the front is left where it is, so reply can still take
            // it. The end of the streaming test depends on that.
            if (m_in.size() >= 4 && m_in[0] == '$') {
                // The length covers the packet alone, so a packet of 100 bytes takes 104 from the
                // buffer.
                const size_t length = big(m_in, 2, 2);
                if (m_in.size() >= 4 + length) {
                    Interleaved f{static_cast<uint8_t>(m_in[1]), m_in.substr(4, length)};
                    m_in.erase(0, 4 + length);
                    return f;
                }
            } else if (!m_in.empty()) {
                return std::nullopt; // a reply where a frame was due
            }
            if (!fill(end))
                return std::nullopt;
        }
    }
    // One read of what is there within `ms` (kept for the reads above); the bytes read.
    std::string readOnce(int ms = 3000)
    {
        // The new bytes are returned and also kept, so a call of reply afterwards still sees the
        // reply from its start. A time-out or a close gives "".
        const size_t before = m_in.size();
        fill(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
        return m_in.substr(before);
    }
    // OPTIONS, DESCRIBE (401, then with the answer), SETUP of each track offered and PLAY. The
    // SDP.
    std::string play()
    {
        // The reply to PLAY is left unread at the end. The caller has to take it with reply before
        // frame can work, or looks at the raw bytes with readOnce.
        ask("OPTIONS", m_base);
        const std::string challenge = ask("DESCRIBE", m_base);
        const std::string sdp = ask("DESCRIBE", m_base, authorization("DESCRIBE", challenge));
        int channel = 0;
        for (const char* track : {"track1", "track2"}) {
            // A track missing from the SDP is skipped without using up channels. With both tracks
            // the video gets 0-1 and the audio 2-3; with audio alone, the audio gets 0-1.
            if (sdp.find(std::string("a=control:") + track) == std::string::npos)
                continue;
            const std::string transport =
                "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(channel) + "-"
                + std::to_string(channel + 1) + "\r\n";
            // The id comes from the latest SETUP reply. The second SETUP sends no Session header
            // of its own.
            m_session = headerOf(
                ask("SETUP", m_base + "/" + track, authorization("SETUP", challenge) + transport), "Session");
            channel += 2;
        }
        m_challenge = challenge;
        send("PLAY", m_base, authorization("PLAY", challenge) + "Session: " + m_session + "\r\n");
        return sdp;
    }
    const std::string& session() const { return m_session; }
    const std::string& challenge() const { return m_challenge; }

private:
    // Makes one poll and one recv. A time-out, an error and a close by the other side all give
    // false, which ends the loops that call it.
    bool fill(std::chrono::steady_clock::time_point end)
    {
        // The cast cuts off fractions, so with less than a millisecond left the deadline counts as
        // reached and nothing more is read.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{m_fd.get(), POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1)
            return false;
        char buffer[65536];
        const ssize_t n = recv(m_fd.get(), buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        m_in.append(buffer, static_cast<size_t>(n));
        return true;
    }

    platform::UniqueFd m_fd;
    std::string m_base;
    // Bytes received but not yet taken. reply and frame both take from the front, so what one of
    // them reads too much is there for the other.
    std::string m_in;
    int m_cseq = 1;
    std::string m_session;
    // Kept by play so that a later request on the stream, such as TEARDOWN, can be signed with it.
    std::string m_challenge;
};

// Builds access units from the video packets of channel 0: single NAL units and FU-A fragments
// (Annex B, each NAL unit behind a start code).
class Reassembler
{
public:
    // The access unit the packet completes, or "".
    std::string add(const Rtp& r)
    {
        if (r.payload.empty())
            return "";
        // The low five bits hold the NAL unit type, and 28 marks an FU-A fragment. A packet of any
        // other type is taken as one whole NAL unit.
        const uint8_t type = r.payload[0] & 0x1F;
        if (type == 28 && r.payload.size() >= 2) {
            const uint8_t fu = static_cast<uint8_t>(r.payload[1]);
            // The first fragment has the top bit set. A fragmented unit does not carry its own
            // header byte, so that is put together again from the upper three bits of the first
            // byte and the type in the second: 0x7C and 0x85 give 0x60 | 0x05 = 0x65.
            if (fu & 0x80)
                m_au += std::string("\0\0\0\1", 4) + static_cast<char>((r.payload[0] & 0xE0) | (fu & 0x1F));
            m_au += r.payload.substr(2);
            ++fragments;
        } else {
            // The length 4 is needed because the start code begins with zero bytes, which would
            // otherwise end the string at once.
            m_au += std::string("\0\0\0\1", 4) + r.payload;
            types.push_back(type);
        }
        // The end bit lists a fragmented unit once, when it is complete, however many fragments it
        // came in.
        if (type == 28 && (r.payload[1] & 0x40))
            types.push_back(static_cast<uint8_t>(r.payload[1] & 0x1F));
        // The marker bit is set on the last packet of an access unit. The exchange hands over the
        // collected bytes and leaves the buffer empty for the next unit.
        return r.marker ? std::exchange(m_au, {}) : "";
    }
    std::vector<int> types; // NAL unit types in arrival order
    // Counts FU-A packets, not the NAL units they make up.
    int fragments = 0;

private:
    std::string m_au;
};

// Unlike the blocking connect of RtspPeer, this one waits at most ms, even when nothing answers at
// all. The result is empty on failure, and on success the socket is still non-blocking.
platform::UniqueFd rtspConnectWithin(const std::string& address, uint16_t port, int ms)
{
    platform::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return fd;
    pollfd p{fd.get(), POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // poll also reports a socket whose connect has failed as ready, so only SO_ERROR tells whether
    // the connection stands.
    if (errno != EINPROGRESS || poll(&p, 1, ms) != 1
        || getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        fd.reset();
    return fd;
}

// The manufacturer value is what makes a device open its RTSP port. The knobs are set before the
// fleet is returned, so they are in place before a test connects its first client.
std::unique_ptr<devsim::Fleet> domeFleet(const devsim::RtspKnobs& knobs = {})
{
    auto fleet = startFleet({.count = 1});
    fleet->modify(0, [](devsim::DeviceState& d) { d.manufacturer = "ZE_DIVU"; });
    fleet->setRtspKnobs(0, knobs);
    return fleet;
}

std::unique_ptr<RtspPeer> peerOf(const devsim::Fleet& fleet)
{
    std::unique_ptr<RtspPeer> peer;
    // Each round makes a new peer, because a peer tries to connect only in its constructor. After
    // 5 s the last one is returned even if it has no connection, so callers assert connected()
    // first.
    eventually([&] { return (peer = std::make_unique<RtspPeer>(fleet.device(0).loopback))->connected(); },
               5s);
    return peer;
}

// The entries keep the journal's order, so a test can compare the methods as a sequence.
std::vector<devsim::JournalEntry> rtspRequests(const devsim::Fleet& fleet)
{
    std::vector<devsim::JournalEntry> out;
    for (devsim::JournalEntry& e : fleet.journal())
        if (e.service == "rtsp")
            out.push_back(std::move(e));
    return out;
}

// The name is compared exactly, upper and lower case included.
bool hasHeader(const devsim::JournalEntry& e, const std::string& name)
{
    for (const auto& [key, value] : e.headers)
        if (key == name)
            return true;
    return false;
}

TEST(RtspServer, ALoginThenPlayStreamsThePatternAsH264AndTeardownEndsIt)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = domeFleet();
    auto peer = peerOf(*fleet);
    ASSERT_TRUE(peer->connected());

    const std::string options = peer->ask("OPTIONS", peer->base());
    EXPECT_EQ(options.rfind("RTSP/1.0 200 OK\r\nCSeq: 2\r\n", 0), 0u) << options;
    const std::string challenge = peer->ask("DESCRIBE", peer->base());
    EXPECT_EQ(challenge.rfind("RTSP/1.0 401 Unauthorized\r\n", 0), 0u) << challenge;
    EXPECT_NE(challenge.find("WWW-Authenticate: Digest realm=\""), std::string::npos) << challenge;
    EXPECT_FALSE(quoted(challenge, "nonce").empty());

    // play sends OPTIONS and DESCRIBE once more on the same connection, which is why the list at
    // the end of the test holds them twice.
    const std::string sdp = peer->play();
    EXPECT_NE(sdp.find("a=rtpmap:96 H264/90000\r\n"), std::string::npos) << sdp;
    EXPECT_NE(sdp.find("a=control:track1\r\n"), std::string::npos);
    EXPECT_NE(sdp.find("m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000/1\r\na=control:track2\r\n"),
              std::string::npos);
    ASSERT_FALSE(peer->session().empty());
    EXPECT_EQ(peer->session().find(';'), std::string::npos) << "one value, no parameters";
    // play has left this reply in the buffer, and it must be taken before the first call of frame.
    const std::string played = peer->reply();
    EXPECT_EQ(played.rfind("RTSP/1.0 200 OK\r\n", 0), 0u) << played;
    EXPECT_EQ(headerOf(played, "Session"), peer->session());

    PatternDecoder decoder("h264");
    Reassembler video;
    std::vector<int64_t> numbers;
    std::vector<uint32_t> stamps;
    int audio = 0;
    bool quadrants = true;
    // Audio and video share the connection, so the loop sorts the packets by channel until four
    // whole pictures are there.
    while (numbers.size() < 4) {
        const std::optional<Interleaved> f = peer->frame();
        ASSERT_TRUE(f);
        const std::optional<Rtp> r = parseRtp(f->packet);
        ASSERT_TRUE(r);
        // play set up the audio as the second track, on channels 2-3, and its RTP packets come on
        // the even one.
        if (f->channel == 2) {
            EXPECT_EQ(r->payloadType, 8);
            // One period of a 1 kHz tone at 8 kHz in A-law, running on from the frame before.
            static const uint8_t kTone[] = {0x92, 0x89, 0x89, 0x92, 0x12, 0x09, 0x09, 0x12};
            // A-law has one byte per sample, so 320 bytes at 8 kHz are 1/25 s. The timestamp
            // serves as the index into the tone, so the check works from any packet and also
            // notices a jump between two of them.
            std::string tone;
            for (uint32_t i = 0; i < 320; ++i)
                tone += static_cast<char>(kTone[(r->timestamp + i) % 8]);
            EXPECT_EQ(r->payload, tone) << "the A-law tone, 1/25 s";
            ++audio;
            continue;
        }
        // Whatever is not audio must be video here. A packet on one of the odd channels would fail
        // the test.
        ASSERT_EQ(f->channel, 0);
        EXPECT_EQ(r->payloadType, 96);
        const std::string au = video.add(*r);
        if (au.empty())
            continue;
        numbers.push_back(decoder.decode(au));
        stamps.push_back(r->timestamp);
        quadrants = quadrants && decoder.showsQuadrants();
    }
    EXPECT_TRUE(quadrants);
    EXPECT_GE(numbers[0], 0) << "the first access unit decodes on its own";
    for (size_t i = 1; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
        // 90000 / 25 = 3600. The subtraction is unsigned, so it also holds when the timestamp
        // wraps past its 32 bits.
        EXPECT_EQ(stamps[i] - stamps[i - 1], 3600u) << "90 kHz at 25 frames a second";
    }
    // Guards the iterators below, which take the first two entries. An SPS, a PPS and at least one
    // slice are expected by now.
    ASSERT_GE(video.types.size(), 3u);
    EXPECT_EQ(std::vector<int>(video.types.begin(), video.types.begin() + 2), (std::vector<int>{7, 8}))
        << "SPS and PPS open the stream";
    EXPECT_GE(audio, 2);

    ASSERT_TRUE(peer->send("TEARDOWN", peer->base(),
                           peer->authorization("TEARDOWN", peer->challenge()) + "Session: " + peer->session()
                               + "\r\n"));
    std::string teardown;
    // Frames sent before the device handled the request are still ahead of its reply. Each round
    // drops one, and when frame finds none, because a reply is in front or nothing came for 500
    // ms, reply is tried. The count keeps an unending stream from holding the test.
    for (int skipped = 0; teardown.empty() && skipped < 200; ++skipped)
        if (!peer->frame(500))
            teardown = peer->reply();
    EXPECT_EQ(teardown.rfind("RTSP/1.0 200 OK\r\n", 0), 0u) << teardown;
    EXPECT_EQ(headerOf(teardown, "Session"), peer->session());
    EXPECT_TRUE(eventually([&] { return fleet->liveSenderCount(0) == 0; }, 5s));

    // A plus sign marks a request that carried an Authorization header.
    std::vector<std::string> methods;
    for (const devsim::JournalEntry& e : rtspRequests(*fleet))
        methods.push_back(e.method + (hasHeader(e, "Authorization") ? "+" : ""));
    EXPECT_EQ(methods, (std::vector<std::string>{"OPTIONS", "DESCRIBE", "OPTIONS", "DESCRIBE", "DESCRIBE+",
                                                 "SETUP+", "SETUP+", "PLAY+", "TEARDOWN+"}));
}

// What a DESCRIBE with these credentials gets.
struct CredentialRow
{
    const char* name;
    // Called with the connected peer and the first 401 reply. It returns the header lines for the
    // second DESCRIBE, complete with CR LF, or "" for none.
    std::function<std::string(const RtspPeer& peer, const std::string& challenge)> lines;
    int status;
};
// GoogleTest finds this through the argument's namespace and prints the row's name in messages
// instead of its raw bytes.
void PrintTo(const CredentialRow& row, std::ostream* os)
{
    *os << row.name;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // Only the first match is replaced, and a text without one comes back unchanged.
    const size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

const CredentialRow kCredentialRows[] = {
    {"the right answer",
     [](const RtspPeer& p, const std::string& c) { return p.authorization("DESCRIBE", c); }, 200},
    {"none", [](const RtspPeer&, const std::string&) { return std::string(); }, 401},
    {"a wrong password",
     [](const RtspPeer& p, const std::string& c) { return p.authorization("DESCRIBE", c, "wrong"); }, 401},
    {"the answer for another method",
     [](const RtspPeer& p, const std::string& c) { return p.authorization("SETUP", c); }, 401},
    {"a nonce of its own",
     [](const RtspPeer& p, const std::string& c) {
         // The 0 goes in front of the nonce in the copied challenge. The answer is then worked out
         // correctly, but for a nonce that the device did not give out.
         return p.authorization("DESCRIBE", replaced(c, "nonce=\"", "nonce=\"0"));
     },
     401},
    {"a uri of another stream",
     [](const RtspPeer& p, const std::string& c) {
         // The answer is right for the uri it names, but that uri is not the one the request asks
         // for.
         return p.authorization("DESCRIBE", c, kFleetPassword, replaced(p.base(), "profile1", "profile2"));
     },
     401},
    {"Basic",
     [](const RtspPeer&, const std::string&) { return std::string("Authorization: Basic YWRtaW46eA==\r\n"); },
     401},
};

class CredentialTable : public testing::TestWithParam<CredentialRow>
{};

TEST_P(CredentialTable, DescribeChecksTheDigestAnswer)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = domeFleet();
    auto peer = peerOf(*fleet);
    ASSERT_TRUE(peer->connected());
    // Sent without credentials to get the challenge that the row then works with, on the same
    // connection.
    const std::string challenge = peer->ask("DESCRIBE", peer->base());
    const std::string reply = peer->ask("DESCRIBE", peer->base(), GetParam().lines(*peer, challenge));
    EXPECT_EQ(reply.rfind("RTSP/1.0 " + std::to_string(GetParam().status), 0), 0u) << reply;
    if (GetParam().status == 401) {
        EXPECT_EQ(quoted(reply, "nonce"), quoted(challenge, "nonce")) << "the challenge stays the same";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CredentialTable, testing::ValuesIn(kCredentialRows), RowName());

// A knob and what a client sees with it.
struct KnobRow
{
    const char* name;
    devsim::RtspKnobs knobs;
    // The fleet is passed along for rows that look into the journal or need the device's address.
    std::function<void(devsim::Fleet& fleet, RtspPeer& peer)> check;
};
void PrintTo(const KnobRow& row, std::ostream* os)
{
    *os << row.name;
}

// Starts from the default knobs, so a row names just the ones it changes and can still be written
// inside the table.
devsim::RtspKnobs knobs(const std::function<void(devsim::RtspKnobs&)>& set)
{
    devsim::RtspKnobs k;
    set(k);
    return k;
}

// The first interleaved packet after PLAY's reply.
Rtp firstPacket(RtspPeer& peer)
{
    // play leaves the reply to PLAY unread. Without the call of reply after it, frame would find
    // that reply in front and give nothing.
    peer.play();
    peer.reply();
    const std::optional<Interleaved> f = peer.frame();
    EXPECT_TRUE(f);
    // The function returns a value, so ASSERT macros cannot be used in it. After a failure it goes
    // on and returns an Rtp with its defaults, whose payload type is -1.
    const std::optional<Rtp> r = f ? parseRtp(f->packet) : std::nullopt;
    EXPECT_TRUE(r);
    return r ? *r : Rtp{};
}

// The DESCRIBE reply's body after the login.
std::string describeBody(RtspPeer& peer)
{
    const std::string challenge = peer.ask("DESCRIBE", peer.base());
    const std::string reply = peer.ask("DESCRIBE", peer.base(), peer.authorization("DESCRIBE", challenge));
    const size_t head = reply.find("\r\n\r\n");
    EXPECT_EQ(reply.rfind("RTSP/1.0 200 OK\r\n", 0), 0u) << reply.substr(0, 200);
    EXPECT_EQ(headerOf(reply, "Content-Length"), std::to_string(reply.size() - head - 4));
    return head == std::string::npos ? "" : reply.substr(head + 4);
}

const KnobRow kKnobRows[] = {
    {"split replies", knobs([](auto& k) { k.splitReplies = true; }),
     [](devsim::Fleet&, RtspPeer& peer) {
         // The pieces are 30 ms apart: a read that wakes with the first sees part of the reply.
         // A reader held up for longer finds them together, so a few replies are tried.
         bool split = false;
         for (int attempt = 0; attempt < 5 && !split; ++attempt) {
             ASSERT_TRUE(peer.send("OPTIONS", peer.base()));
             // The bytes stay in the peer's buffer, so the call of reply further down still gets
             // the whole reply and leaves the buffer empty for the next attempt.
             const std::string first = peer.readOnce();
             split = first.find("\r\n\r\n") == std::string::npos;
             EXPECT_EQ(peer.reply().rfind("RTSP/1.0 200 OK\r\n", 0), 0u);
         }
         EXPECT_TRUE(split);
         EXPECT_NE(describeBody(peer).find("m=video"), std::string::npos);
     }},
    {"split replies with a pause of their own", knobs([](auto& k) {
         k.splitReplies = true;
         k.splitPauseMs = 300;
     }),
     [](devsim::Fleet&, RtspPeer& peer) {
         // Three pieces, two pauses: the whole reply takes 600 ms at least.
         const auto sent = std::chrono::steady_clock::now();
         ASSERT_TRUE(peer.send("OPTIONS", peer.base()));
         EXPECT_EQ(peer.reply().rfind("RTSP/1.0 200 OK\r\n", 0), 0u);
         EXPECT_GE(std::chrono::steady_clock::now() - sent, 600ms);
     }},
    {"reply with data", knobs([](auto& k) { k.replyWithData = true; }),
     [](devsim::Fleet&, RtspPeer& peer) {
         peer.play();
         // Reply and first frame have to come out of a single read, so the raw bytes are looked at
         // here instead of calling reply and frame.
         const std::string first = peer.readOnce();
         const size_t end = first.find("\r\n\r\n");
         ASSERT_NE(end, std::string::npos);
         EXPECT_EQ(first.rfind("RTSP/1.0 200 OK\r\n", 0), 0u);
         // Also guards the next line, which looks at the byte after the blank line.
         ASSERT_GT(first.size(), end + 4) << "the reply came alone";
         EXPECT_EQ(first[end + 4], '$');
     }},
    {"csrc and extension", knobs([](auto& k) { k.csrcAndExtension = true; }),
     [](devsim::Fleet&, RtspPeer& peer) {
         const Rtp r = firstPacket(peer);
         EXPECT_EQ(r.csrcCount, 2);
         EXPECT_TRUE(r.extension);
         ASSERT_FALSE(r.payload.empty());
         // Type 7 is right at the front only because parseRtp has stepped over the two CSRC
         // entries and the extension.
         EXPECT_EQ(r.payload[0] & 0x1F, 7) << "the payload still starts with the SPS";
     }},
    {"no audio", knobs([](auto& k) { k.audio = false; }),
     [](devsim::Fleet& fleet, RtspPeer& peer) {
         const std::string sdp = peer.play();
         EXPECT_EQ(sdp.find("m=audio"), std::string::npos);
         EXPECT_NE(sdp.find("m=video"), std::string::npos);
         // play sets up only the tracks that the SDP offers, so a missing audio track leaves a
         // single SETUP in the journal.
         int setups = 0;
         for (const devsim::JournalEntry& e : rtspRequests(fleet))
             setups += e.method == "SETUP";
         EXPECT_EQ(setups, 1);
     }},
    {"no video", knobs([](auto& k) { k.video = false; }),
     [](devsim::Fleet&, RtspPeer& peer) {
         const std::string sdp = peer.play();
         EXPECT_EQ(sdp.find("m=video"), std::string::npos);
         peer.reply();
         const std::optional<Interleaved> f = peer.frame();
         ASSERT_TRUE(f);
         EXPECT_EQ(f->channel, 0) << "audio on the channels it was set up on";
         EXPECT_EQ(parseRtp(f->packet)->payloadType, 8);
     }},
    {"codec names", knobs([](auto& k) {
         // The names must show up in the SDP as written here, lower case included. The payload
         // type follows the audio codec: 0 for PCMU, where the default PCMA has 8.
         k.videoCodec = "H265";
         k.audioCodec = "pcmu";
     }),
     [](devsim::Fleet&, RtspPeer& peer) {
         const std::string sdp = describeBody(peer);
         EXPECT_NE(sdp.find("a=rtpmap:96 H265/90000\r\n"), std::string::npos) << sdp;
         EXPECT_NE(sdp.find("m=audio 0 RTP/AVP 0\r\na=rtpmap:0 pcmu/8000/1\r\n"), std::string::npos) << sdp;
     }},
    {"unauthorized forever", knobs([](auto& k) { k.unauthorizedForever = true; }),
     [](devsim::Fleet&, RtspPeer& peer) {
         const std::string challenge = peer.ask("DESCRIBE", peer.base());
         const std::string again =
             peer.ask("DESCRIBE", peer.base(), peer.authorization("DESCRIBE", challenge));
         EXPECT_EQ(again.rfind("RTSP/1.0 401 Unauthorized\r\n", 0), 0u) << again;
     }},
    {"no authentication", knobs([](auto& k) { k.noAuthentication = true; }),
     [](devsim::Fleet&, RtspPeer& peer) {
         const std::string reply = peer.ask("DESCRIBE", peer.base());
         EXPECT_EQ(reply.rfind("RTSP/1.0 200 OK\r\n", 0), 0u) << reply;
     }},
    {"padding beyond 2048 bytes", knobs([](auto& k) { k.replyPadding = 3000; }),
     [](devsim::Fleet& fleet, RtspPeer& peer) {
         // rtspSdp with default knobs gives the text without padding, so the difference must be
         // exactly the padding.
         EXPECT_EQ(describeBody(peer).size(), devsim::rtspSdp({}, fleet.device(0).loopback).size() + 3000);
     }},
    {"padding beyond 64 KiB", knobs([](auto& k) { k.replyPadding = 70000; }),
     [](devsim::Fleet& fleet, RtspPeer& peer) {
         // 70000 bytes are more than the peer's 64 KiB read buffer, so the reply has to be put
         // together from several reads.
         EXPECT_EQ(describeBody(peer).size(), devsim::rtspSdp({}, fleet.device(0).loopback).size() + 70000);
     }},
    {"close after packets", knobs([](auto& k) { k.closeAfterPackets = 5; }),
     [](devsim::Fleet&, RtspPeer& peer) {
         peer.play();
         peer.reply();
         int packets = 0;
         // Counts frames of all channels together, so the limit of 5 covers audio and video as
         // one.
         while (peer.frame())
             ++packets;
         EXPECT_EQ(packets, 5);
         // The loop above also ends when nothing comes for 3 s. This shows that the connection was
         // really closed.
         EXPECT_TRUE(seesEnd(peer.fd(), 3000));
     }},
    {"silent", knobs([](auto& k) { k.silent = true; }),
     [](devsim::Fleet& fleet, RtspPeer& peer) {
         ASSERT_TRUE(peer.send("OPTIONS", peer.base()));
         // The journal entry shows that the request has arrived. Only then does an empty read mean
         // silence and not a device that is still busy.
         EXPECT_TRUE(eventually([&] { return rtspRequests(fleet).size() == 1; }, 5s));
         EXPECT_EQ(peer.readOnce(200), "");
     }},
};

class KnobTable : public testing::TestWithParam<KnobRow>
{};

TEST_P(KnobTable, ClientSeesTheKnob)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // The knobs are set before the client connects, so they hold from its first request on.
    auto fleet = domeFleet(GetParam().knobs);
    auto peer = peerOf(*fleet);
    ASSERT_TRUE(peer->connected());
    // A failed ASSERT inside the check leaves only that function, so nothing that depends on its
    // success may follow here.
    GetParam().check(*fleet, *peer);
}

INSTANTIATE_TEST_SUITE_P(Rows, KnobTable, testing::ValuesIn(kKnobRows), RowName());

// A client keeps realm and nonce from one preview to the next: the answer still holds on a new
// connection.
TEST(RtspServer, TheChallengeHoldsOnALaterConnection)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = domeFleet();
    std::string challenge;
    {
        // The block ends the first peer, and with it the first connection, before the second one
        // is opened.
        auto first = peerOf(*fleet);
        ASSERT_TRUE(first->connected());
        challenge = first->ask("DESCRIBE", first->base());
    }
    auto second = peerOf(*fleet);
    ASSERT_TRUE(second->connected());
    const std::string reply =
        second->ask("DESCRIBE", second->base(), second->authorization("DESCRIBE", challenge));
    EXPECT_EQ(reply.rfind("RTSP/1.0 200 OK\r\n", 0), 0u) << reply;
}

TEST(RtspServer, OnlyDomeCamerasListen)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = startFleet({.count = 1});
    const std::string address = fleet->device(0).loopback;
    EXPECT_FALSE(RtspPeer(address).connected()) << "a plain camera has no RTSP port";
    EXPECT_EQ(fleet->rtspPortOf(0), 0);
    fleet->modify(0, [](devsim::DeviceState& d) { d.manufacturer = "ZE_DIVU"; });
    // One try without polling: the listener has to be up by the time modify returns, not some time
    // after.
    EXPECT_TRUE(RtspPeer(address).connected()) << "listening once modify returns";
    EXPECT_EQ(fleet->rtspPortOf(0), kRtspPort);
    fleet->modify(0, [](devsim::DeviceState& d) { d.manufacturer = "Zyn"; });
    EXPECT_FALSE(RtspPeer(address).connected()) << "closed once modify returns";
}

TEST(RtspServer, TheDomesOptionMakesDomeCamerasThatListenFromTheStart)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    devsim::FleetOptions options = fleetOptions({.count = 3});
    // The values are device indexes counted from 0. Devices 0 and 2 stay plain cameras, and 0 is
    // checked below as the counterpart.
    options.domes = {1};
    std::string error;
    auto fleet = startFleet(options, &error);
    ASSERT_TRUE(fleet) << error;
    EXPECT_EQ(fleet->device(1).manufacturer, "ZE_DIVU");
    EXPECT_EQ(fleet->rtspPortOf(1), kRtspPort);
    EXPECT_TRUE(RtspPeer(fleet->device(1).loopback).connected());
    EXPECT_EQ(fleet->rtspPortOf(0), 0);
    EXPECT_FALSE(RtspPeer(fleet->device(0).loopback).connected());
}

// A knob that takes the device away, and how to bring it back.
struct AwayRow
{
    const char* name;
    // Called with true to take the device away and with false to bring it back, so both directions
    // of a row must undo each other.
    std::function<void(devsim::Fleet& fleet, bool on)> set;
};
void PrintTo(const AwayRow& row, std::ostream* os)
{
    *os << row.name;
}

// Refuse and offline are switches. The reboot takes a number instead: 600 keeps the device away
// for the rest of the test, and 0 ends the reboot.
const AwayRow kAwayRows[] = {
    {"refuse", [](devsim::Fleet& f, bool on) { f.setRefuse(0, on); }},
    {"offline", [](devsim::Fleet& f, bool on) { f.setOffline(0, on); }},
    {"reboot", [](devsim::Fleet& f, bool on) { f.reboot(0, on ? 600 : 0); }},
};

class AwayTable : public testing::TestWithParam<AwayRow>
{};

TEST_P(AwayTable, TheRtspPortGoesAndComesBack)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = domeFleet();
    auto peer = peerOf(*fleet);
    ASSERT_TRUE(peer->connected());
    GetParam().set(*fleet, true);
    EXPECT_TRUE(seesEnd(peer->fd(), 5000)) << "the open connection is dropped";
    // A device that is away may leave the attempt without any answer, so the wait is limited to
    // 300 ms instead of using the blocking RtspPeer.
    EXPECT_FALSE(rtspConnectWithin(fleet->device(0).loopback, kRtspPort, 300));
    GetParam().set(*fleet, false);
    // The port may take a moment to come back, so this polls with a new peer in each round.
    EXPECT_TRUE(eventually([&] { return RtspPeer(fleet->device(0).loopback).connected(); }, 5s));
}

INSTANTIATE_TEST_SUITE_P(Rows, AwayTable, testing::ValuesIn(kAwayRows), RowName());

TEST(RtspServer, ATeardownFollowedByACloseIsServed)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = domeFleet();
    auto peer = peerOf(*fleet);
    ASSERT_TRUE(peer->connected());
    // No SETUP came before, so the session id means nothing to the device. What counts is that the
    // request reaches the journal, not what it is answered.
    ASSERT_TRUE(peer->send("TEARDOWN", peer->base(), "Session: 1\r\n"));
    // Closes only the sending side. The device may find the request and the end of the stream
    // together, and must still handle what it has received before it gives up the connection.
    shutdown(peer->fd(), SHUT_WR);
    EXPECT_TRUE(eventually(
        [&] {
            const auto requests = rtspRequests(*fleet);
            return requests.size() == 1 && requests[0].method == "TEARDOWN";
        },
        5s));
}

TEST(RtspServer, ARequestThatIsNoRtspGets400AndTheConnectionCloses)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    auto fleet = domeFleet();
    auto peer = peerOf(*fleet);
    ASSERT_TRUE(peer->connected());
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_TRUE(platform::writeAll(peer->fd(), request.data(), request.size()));
    // The reply has no CSeq line, as the request had none to repeat.
    EXPECT_EQ(peer->reply(), "RTSP/1.0 400 Bad Request\r\n\r\n");
    EXPECT_TRUE(seesEnd(peer->fd(), 3000));
    // Text that does not parse as RTSP is answered but not entered in the journal.
    EXPECT_TRUE(rtspRequests(*fleet).empty());
}

// One request of a session: its method, what follows the stream's URL, whether it carries the
// right Digest answer, and one more header ("" for none).
struct Step
{
    const char* method;
    // Added to the request's URL only. The Digest answer is worked out for the stream's URL
    // without it.
    const char* tail;
    bool login;
    // "" and not null stands for no header, because the test looks at the first character.
    const char* header;
    const char* value;
};

// A session's requests and the status of the reply to the last.
struct ReplyRow
{
    const char* name;
    // All steps go to one session in this order. Each reply is checked for its CSeq, but only the
    // last one for its status.
    std::vector<Step> steps;
    int status;
};
void PrintTo(const ReplyRow& row, std::ostream* os)
{
    *os << row.name;
}

const Step kSetup{"SETUP", "/track1", true, "Transport", "RTP/AVP/TCP;unicast;interleaved=0-1"};
// S1 is the id that the test gives its session.
const Step kPlay{"PLAY", "", true, "Session", "S1"};
const Step kTeardown{"TEARDOWN", "", true, "Session", "S1"};

// An order that is wrong gets 455 even with the right id, as for PLAY before SETUP or after
// TEARDOWN. A wrong id gets 454, here with the session set up first so that the order is not at
// fault.
const ReplyRow kReplyRows[] = {
    {"OPTIONS needs no login", {{"OPTIONS", "", false, "", ""}}, 200},
    {"SETUP without credentials",
     {{"SETUP", "/track1", false, "Transport", "RTP/AVP/TCP;interleaved=0-1"}},
     401},
    {"SETUP with them", {kSetup}, 200},
    {"SETUP of an unknown track",
     {{"SETUP", "/track9", true, "Transport", "RTP/AVP/TCP;interleaved=0-1"}},
     404},
    {"SETUP without interleaved channels",
     {{"SETUP", "/track1", true, "Transport", "RTP/AVP;unicast;client_port=5000-5001"}},
     461},
    {"PLAY of another session", {kSetup, {"PLAY", "", true, "Session", "S2"}}, 454},
    {"PLAY before any SETUP", {kPlay}, 455},
    {"PLAY without credentials", {kSetup, {"PLAY", "", false, "Session", "S1"}}, 401},
    {"TEARDOWN of the session", {kSetup, kPlay, kTeardown}, 200},
    {"PLAY after TEARDOWN", {kSetup, kTeardown, kPlay}, 455},
    {"a method it does not speak", {{"GET_PARAMETER", "", true, "Session", "S1"}}, 501},
};

class ReplyTable : public testing::TestWithParam<ReplyRow>
{};

TEST_P(ReplyTable, TheLastRequestGetsItsStatus)
{
    const std::string base = "rtsp://127.0.0.10:554/profile1";
    const devsim::RtspDevice device{"admin", "pw", "n0nce", "127.0.0.10"};
    // The session is used without a socket: answer queues its output and takeReady hands it over.
    devsim::RtspSession session("S1", 1);
    std::string reply;
    int cseq = 1;
    for (const Step& step : GetParam().steps) {
        devsim::RtspRequest r{step.method, base + step.tail, {{"CSeq", std::to_string(++cseq)}}, ""};
        // The answer is worked out by the test's own digestAnswer, so a mistake in devsim's
        // formula cannot cancel itself out.
        if (step.login)
            r.headers.emplace_back(
                "Authorization",
                std::string("Digest username=\"admin\", realm=\"") + devsim::kRtspRealm
                    + "\", nonce=\"n0nce\", uri=\"" + base + "\", response=\""
                    + digestAnswer(step.method, "admin", "pw", devsim::kRtspRealm, "n0nce", base) + "\"");
        if (*step.header)
            r.headers.emplace_back(step.header, step.value);
        session.answer(r, device, {});
        // Taken after each step, so the text holds the reply to that step alone. Nothing calls
        // sendFrame here, so no frames are mixed in.
        reply = session.takeReady();
        EXPECT_NE(reply.find("\r\nCSeq: " + std::to_string(cseq) + "\r\n"), std::string::npos) << reply;
    }
    EXPECT_EQ(reply.rfind("RTSP/1.0 " + std::to_string(GetParam().status) + " ", 0), 0u) << reply;
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplyTable, testing::ValuesIn(kReplyRows), RowName());

TEST(RtspSession, LongNalUnitsGoAsFuAFragments)
{
    devsim::RtspSession session("1", 7);
    devsim::RtspRequest setup{
        "SETUP", "rtsp://h/profile1/track1", {{"CSeq", "3"}, {"Transport", "interleaved=4-5"}}, ""};
    devsim::RtspRequest play{"PLAY", "rtsp://h/profile1", {{"CSeq", "4"}, {"Session", "1"}}, ""};
    devsim::RtspKnobs k;
    // Without authentication the requests need no Digest header, and an empty device is enough.
    k.noAuthentication = true;
    k.audio = false;
    session.answer(setup, {}, k);
    session.answer(play, {}, k);
    // Drops the replies to SETUP and PLAY, so that what is taken later starts with the first
    // frame.
    session.takeReady();
    // The filler byte is not zero, so no start code can appear inside the NAL unit and split it.
    std::string nal(5000, '\x42');
    nal[0] = 0x65; // an IDR slice
    const std::string sps("\x67\x42\x00\x1E", 4);
    // The first start code has four bytes and the second three, and both must be recognised.
    // Picture 2 at 25 a second gives the timestamp 2 * 90000 / 25 = 7200.
    session.sendFrame(std::string("\0\0\0\1", 4) + sps + std::string("\0\0\1", 3) + nal, 2, 25, k);
    std::string wire = session.takeReady();
    Reassembler video;
    std::string au;
    std::vector<size_t> sizes;
    while (wire.size() >= 4 && wire[0] == '$') {
        EXPECT_EQ(wire[1], 4);
        const size_t length = big(wire, 2, 2);
        const std::optional<Rtp> r = parseRtp(wire.substr(4, length));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->timestamp, 7200u);
        sizes.push_back(r->payload.size());
        au += video.add(*r);
        wire.erase(0, 4 + length);
    }
    EXPECT_EQ(wire, "");
    // The Reassembler always writes four-byte start codes, so the second one comes back longer
    // than it went in.
    EXPECT_EQ(au, std::string("\0\0\0\1", 4) + sps + std::string("\0\0\0\1", 4) + nal);
    // The header byte travels in the FU-A bytes, so the other 4999 bytes are spread over four
    // fragments. With the SPS in a packet of its own that makes the 5 packets expected below.
    EXPECT_EQ(video.fragments, 4);
    EXPECT_EQ(video.types, (std::vector<int>{7, 5}));
    for (const size_t size : sizes)
        EXPECT_LE(size, devsim::kRtpPayloadBytes);
    EXPECT_EQ(session.packetsSent(), 5);
}

TEST(RtspSession, InterleavedFramesFromTheClientAreSkipped)
{
    // A frame on channel 0 with 3 bytes, a request, and the first two bytes of another frame. The
    // length 7 is given because the frame contains zero bytes.
    std::string in =
        std::string("$\0\0\3abc", 7) + "OPTIONS rtsp://h/profile1 RTSP/1.0\r\nCSeq: 2\r\n\r\n$\1";
    devsim::RtspRequest request;
    ASSERT_EQ(devsim::parseRtspRequest(in, request), devsim::ParseResult::Complete);
    EXPECT_EQ(request.method, "OPTIONS");
    EXPECT_EQ(request.header("cseq"), "2");
    // The first call took the frame and the request out of the text. The two bytes left are the
    // start of a frame, so more input is awaited and nothing is refused.
    EXPECT_EQ(devsim::parseRtspRequest(in, request), devsim::ParseResult::Incomplete);
    std::string http = "GET / HTTP/1.1\r\n\r\n";
    EXPECT_EQ(devsim::parseRtspRequest(http, request), devsim::ParseResult::Bad);
}

} // namespace
} // namespace zyn::test
