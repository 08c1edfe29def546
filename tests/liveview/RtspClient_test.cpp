// The RTSP client against a scripted peer on loopback: the digest, the SDP's tracks, the request
// texts and their order, the logins, replies split, long or mixed with interleaved data, the talk
// packets (dropped whole when the connection takes no more) and the end of the receive thread.

#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"
#include "../support/ScratchLog.h"
#include "ScriptedCamera.h"
#include "liveview/RtspClient.h"
#include "liveview/ShflFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

namespace zyn::test {
namespace {

// The realm and the nonce go into the scripted camera's challenge and into the first digest row,
// so changing either makes the expected response there and in the challenge test wrong.
constexpr const char* kRealm = "Zyn Camera";
constexpr const char* kNonce = "5d2f8a1c9e";
const std::string kVideoTrack = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
const std::string kAudioTrack = "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000/1\r\na=control:track2\r\n";

// The session lines come first and the track sections follow, as a line after an "m=" line belongs
// to that track.
std::string sdpOf(const std::string& tracks)
{
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Zyn\r\nt=0 0\r\n" + tracks;
}

// An RTP packet of payload type 96 on channel 0, interleaved.
std::string rtpFrame(uint16_t sequence)
{
    // Twelve header bytes and three of payload make a 15-byte packet, so the whole frame is 19
    // bytes long. The string is built from a list of characters because a literal would end at the
    // first zero byte.
    std::string packet = {'\x80', '\x60', char(sequence >> 8), char(sequence), 0, 0, 0, 9, 0, 0, 0, 1, 0x41,
                          1,      2};
    return std::string{'$', 0, 0, char(packet.size())} + packet;
}

// ---- digest -------------------------------------------------------------------------------------

struct DigestRow
{
    const char* name;
    const char* method;
    const char* user;
    const char* password;
    const char* realm;
    const char* nonce;
    const char* uri;
    const char* response; // from an independent MD5 tool
};
void PrintTo(const DigestRow& row, std::ostream* os)
{
    *os << row.name;
}

// The first row has the realm, nonce, login and address of the challenge test, which expects the
// same response on the wire. The second gives a check that does not depend on this program's own
// values.
const DigestRow kDigestRows[] = {
    {"camera describe", "DESCRIBE", "admin", "secret", kRealm, kNonce, "rtsp://127.0.0.1:554/profile1",
     "34d0cfe337d035c14cc3e2f691cc4c00"},
    {"classic example without qop", "GET", "Mufasa", "Circle Of Life", "testrealm@host.com",
     "dcd98b7102dd2f0e8b11d0f600bfb0c093", "/dir/index.html", "670fd8c2df070c60b045671b8b24ff02"},
};

class DigestTable : public testing::TestWithParam<DigestRow>
{};

TEST_P(DigestTable, GivesTheKnownAnswer)
{
    const DigestRow& r = GetParam();
    EXPECT_EQ(RtspClient::computeDigest(r.method, r.user, r.password, r.realm, r.nonce, r.uri), r.response);
}

INSTANTIATE_TEST_SUITE_P(Rows, DigestTable, testing::ValuesIn(kDigestRows), RowName());

// ---- SDP ----------------------------------------------------------------------------------------

struct SdpRow
{
    const char* name;
    std::string tracks;
    SdpTracks expected;
};
void PrintTo(const SdpRow& row, std::ostream* os)
{
    *os << row.name;
}

constexpr uint32_t kH264 = makeFourCc('H', '2', '6', '4');

std::string videoTrack(const char* encoding)
{
    return std::string("m=video 0 RTP/AVP 96\r\na=rtpmap:96 ") + encoding + "/90000\r\na=control:v\r\n";
}
std::string audioTrack(const char* encoding)
{
    return std::string("m=audio 0 RTP/AVP 8\r\na=rtpmap:8 ") + encoding + "/8000/2\r\na=control:a\r\n";
}

// The expected values are video, its control and codec, then audio, its control, codec and channel
// count. Names are compared with their case: "H265" gives HEVC, but "h265" falls back to H264 as a
// missing rtpmap does, and only the lower-case "pcmu" gives 1. The channel count is the last part
// of the rtpmap, so "/8000/2" gives 2. A track that is absent leaves false, an empty control and
// zeros.
const SdpRow kSdpRows[] = {
    {"video and audio", kVideoTrack + kAudioTrack, {true, "track1", kH264, true, "track2", 0, 1}},
    {"no audio", kVideoTrack, {true, "track1", kH264, false, "", 0, 0}},
    {"no video", kAudioTrack, {false, "", 0, true, "track2", 0, 1}},
    {"H265 gives HEVC", videoTrack("H265"), {true, "v", makeFourCc('H', 'E', 'V', 'C'), false, "", 0, 0}},
    {"JPEG gives MJPG", videoTrack("JPEG"), {true, "v", makeFourCc('M', 'J', 'P', 'G'), false, "", 0, 0}},
    {"another video name gives H264", videoTrack("h265"), {true, "v", kH264, false, "", 0, 0}},
    {"PCMA gives 0", audioTrack("PCMA"), {false, "", 0, true, "a", 0, 2}},
    {"pcma gives 0", audioTrack("pcma"), {false, "", 0, true, "a", 0, 2}},
    {"PCMU gives 0", audioTrack("PCMU"), {false, "", 0, true, "a", 0, 2}},
    {"pcmu gives 1", audioTrack("pcmu"), {false, "", 0, true, "a", 1, 2}},
    {"no rtpmap", "m=video 0 RTP/AVP 96\r\na=control:v\r\n", {true, "v", kH264, false, "", 0, 0}},
};

class SdpTable : public testing::TestWithParam<SdpRow>
{};

TEST_P(SdpTable, NamesTheTracks)
{
    const SdpTracks got = RtspClient::parseSdp(sdpOf(GetParam().tracks));
    const SdpTracks& want = GetParam().expected;
    // The fields are compared one by one so that a failure names the field that differs.
    EXPECT_EQ(got.video, want.video);
    EXPECT_EQ(got.videoControl, want.videoControl);
    EXPECT_EQ(got.videoCodec, want.videoCodec);
    EXPECT_EQ(got.audio, want.audio);
    EXPECT_EQ(got.audioControl, want.audioControl);
    EXPECT_EQ(got.audioCodec, want.audioCodec);
    EXPECT_EQ(got.audioChannels, want.audioChannels);
}

INSTANTIATE_TEST_SUITE_P(Rows, SdpTable, testing::ValuesIn(kSdpRows), RowName());

// ---- exchanges with a scripted camera -----------------------------------------------------------

// What the scripted camera does.
struct Camera
{
    // Tests fill this struct with designated initialisers, which must follow the order of
    // declaration, so moving a field can break them. Without changes the camera has two tracks and
    // accepts everything at once.
    std::string sdp = sdpOf(kVideoTrack + kAudioTrack);
    bool challenge = false; // 401 to a DESCRIBE without Authorization
    bool refuseAll = false; // 401 to every DESCRIBE
    bool answerPlay = true;
    bool answerTeardown = true;
    bool refuseTeardown = false; // 401 to the TEARDOWN
    // How the DESCRIBE reply and the PLAY reply are written (default: one write each).
    std::function<ScriptedCamera::Writes(const std::string&)> describeWrites{};
    std::function<ScriptedCamera::Writes(const std::string&)> playWrites{};
};

ScriptedCamera::Script cameraScript(const Camera& camera)
{
    const std::string session = "Session: 4242\r\n";
    // The script keeps its own copies of the camera and the session text, as it runs long after
    // the caller's temporary Camera is gone.
    return [=](const std::string& request) -> ScriptedCamera::Writes {
        const auto is = [&](const char* method) { return request.rfind(method, 0) == 0; };
        if (is("OPTIONS"))
            return {rtspReply(request, "200 OK", "Public: DESCRIBE, SETUP, PLAY, TEARDOWN\r\n")};
        if (is("DESCRIBE")) {
            const bool authorized = request.find("Authorization: Digest") != std::string::npos;
            // With `challenge`, a DESCRIBE that carries a digest header is let through whatever
            // its response is; the digest itself is checked by the tests. With `refuseAll` the
            // header makes no difference.
            if (camera.refuseAll || (camera.challenge && !authorized))
                return {rtspReply(request, "401 Unauthorized",
                                  "WWW-Authenticate: Digest realm=\"" + std::string(kRealm) + "\", nonce=\""
                                      + kNonce + "\"\r\n")};
            const std::string reply =
                rtspReply(request, "200 OK", "Content-Type: application/sdp\r\n", camera.sdp);
            return camera.describeWrites ? camera.describeWrites(reply) : ScriptedCamera::Writes{reply};
        }
        if (is("SETUP")) {
            // The channels the client asked for are sent back, for example "interleaved=2-3". The
            // request must contain that text: without it `at` is npos and substr() throws.
            const size_t at = request.find("interleaved=");
            return {rtspReply(request, "200 OK",
                              session + "Transport: RTP/AVP/TCP;unicast;"
                                  + request.substr(at, request.find("\r\n", at) - at) + "\r\n")};
        }
        // With answerPlay off, a PLAY falls through to the empty result at the end, which means
        // that nothing is written back.
        if (is("PLAY") && camera.answerPlay) {
            const std::string reply = rtspReply(request, "200 OK", session);
            return camera.playWrites ? camera.playWrites(reply) : ScriptedCamera::Writes{reply};
        }
        // The refusal is tested before answerTeardown, so it wins when both are set, and it
        // carries no session.
        if (is("TEARDOWN") && camera.refuseTeardown)
            return {rtspReply(request, "401 Unauthorized", "")};
        if (is("TEARDOWN") && camera.answerTeardown)
            return {rtspReply(request, "200 OK", session)};
        return {};
    };
}

class RtspExchange : public ScratchLog
{
protected:
    // The client is ended here, while the peer still exists. `peer` is declared after `client` and
    // would otherwise be destroyed first, under a client that may still be connected. Tests may
    // already have torn the client down, so both calls get repeated.
    void TearDown() override
    {
        client.teardown();
        client.close();
        ScratchLog::TearDown();
    }

    // Port 0 lets the system choose a free port, which url() and play() then read from the peer. A
    // fixed port is needed only where the address goes into a digest known in advance.
    void startPeer(const Camera& camera, uint16_t port = 0)
    {
        peer = std::make_unique<ScriptedCamera>(cameraScript(camera), "127.0.0.1", port);
        ASSERT_TRUE(peer->listening());
    }

    // The result says that the connection came up and the login was not refused. Whether PLAY was
    // confirmed is a separate question, answered by playConfirmed().
    bool play(int index = 1, const std::string& password = "secret")
    {
        client.connect("admin", password, "127.0.0.1", peer->port(), {});
        return client.start(index);
    }

    std::string url() const { return "rtsp://127.0.0.1:" + std::to_string(peer->port()) + "/profile1"; }

    RtspClient client;
    std::unique_ptr<ScriptedCamera> peer;
};

TEST_F(RtspExchange, SendsTheRequestsAsWrittenWithCSeqFromTwo)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // With one track PLAY is confirmed by its own answer, so the four requests have reached the
    // peer when start returns and can be compared without waiting. A second track would take that
    // certainty away.
    startPeer({.sdp = sdpOf(kVideoTrack)});
    ASSERT_TRUE(play());
    EXPECT_TRUE(client.playConfirmed());
    const std::vector<std::string> r = peer->requests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], "OPTIONS " + url() + " RTSP/1.0\r\nCSeq: 2\r\nUser-Agent: Corvane.Zyn\r\n\r\n");
    EXPECT_EQ(r[1],
              "DESCRIBE " + url()
                  + " RTSP/1.0\r\nCSeq: 3\r\nUser-Agent: Corvane.Zyn\r\nAccept: application/sdp\r\n\r\n");
    EXPECT_EQ(r[2], "SETUP " + url()
                        + "/track1 RTSP/1.0\r\nCSeq: 4\r\nUser-Agent: Corvane.Zyn\r\n"
                          "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
    // The session number comes from the SETUP reply and has to be repeated in PLAY and in
    // TEARDOWN.
    EXPECT_EQ(r[3], "PLAY " + url()
                        + " RTSP/1.0\r\nCSeq: 5\r\nUser-Agent: Corvane.Zyn\r\nSession: 4242\r\n"
                          "Range: npt=0.000-\r\n\r\n");
    client.teardown();
    ASSERT_TRUE(peer->waitRequests(5));
    EXPECT_EQ(peer->requests()[4],
              "TEARDOWN " + url()
                  + " RTSP/1.0\r\nCSeq: 6\r\nUser-Agent: Corvane.Zyn\r\nSession: 4242\r\n\r\n");
}

// The index selects the path: 0 asks for /profile_talk, while index 1, used by the other tests,
// asks for /profile1.
TEST_F(RtspExchange, StreamIndexZeroAsksForTheTalkProfile)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startPeer({});
    ASSERT_TRUE(play(0));
    ASSERT_TRUE(peer->waitRequests(1));
    EXPECT_EQ(peer->requests()[0].rfind("OPTIONS rtsp://127.0.0.1:" + std::to_string(peer->port())
                                            + "/profile_talk RTSP/1.0\r\n",
                                        0),
              0u);
}

// `setups` joins the control name and the channel pair with a space, and the test splits them
// there again. `answerPlay` is false where the start must be confirmed without an answer to PLAY.
struct SetupRow
{
    const char* name;
    std::string tracks;
    std::vector<std::string> setups; // "<control> <channels>" in the order sent
    bool answerPlay;
};
void PrintTo(const SetupRow& row, std::ostream* os)
{
    *os << row.name;
}

// Channel pairs are given out in the order of the SETUPs, not by kind: audio gets 2-3 behind video
// but 0-1 when it is alone.
const SetupRow kSetupRows[] = {
    // PLAY goes after the first SETUP reply; the second, carrying the session, completes the start.
    {"video and audio", kVideoTrack + kAudioTrack, {"track1 0-1", "track2 2-3"}, false},
    {"no audio", kVideoTrack, {"track1 0-1"}, true},
    {"no video", kAudioTrack, {"track2 0-1"}, true},
};

class SetupTable : public RtspExchange, public testing::WithParamInterface<SetupRow>
{};

TEST_P(SetupTable, SetsUpEachTrackThenPlays)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const SetupRow& row = GetParam();
    startPeer({.sdp = sdpOf(row.tracks), .answerPlay = row.answerPlay});
    ASSERT_TRUE(play());
    // In the two-track row the camera leaves PLAY unanswered, so this can hold only because the
    // second SETUP reply counts as the confirmation.
    EXPECT_TRUE(client.playConfirmed());
    const std::vector<std::string> setups = peer->requestsOf("SETUP");
    ASSERT_EQ(setups.size(), row.setups.size());
    for (size_t i = 0; i < setups.size(); ++i) {
        const std::string control = row.setups[i].substr(0, row.setups[i].find(' '));
        const std::string channels = row.setups[i].substr(row.setups[i].find(' ') + 1);
        EXPECT_EQ(setups[i].rfind("SETUP " + url() + "/" + control + " RTSP/1.0\r\n", 0), 0u) << setups[i];
        EXPECT_NE(setups[i].find("interleaved=" + channels + "\r\n"), std::string::npos) << setups[i];
    }
    // The start may end before PLAY reaches the peer (a SETUP reply confirmed it).
    ASSERT_TRUE(peer->waitRequests(3 + setups.size()));
    const std::vector<std::string> all = peer->requests();
    EXPECT_EQ(all.size(), 3 + setups.size()) << "one PLAY after the SETUPs";
    EXPECT_EQ(all.back().rfind("PLAY ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, SetupTable, testing::ValuesIn(kSetupRows), RowName());

// The client has a login from play(), but must keep it to itself as long as the camera does not
// ask. The six requests are OPTIONS, DESCRIBE, two SETUPs, PLAY and TEARDOWN.
TEST_F(RtspExchange, ADeviceThatAnswersAtOnceGetsNoAuthorization)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startPeer({});
    ASSERT_TRUE(play());
    client.teardown();
    ASSERT_TRUE(peer->waitRequests(6));
    for (const std::string& request : peer->requests())
        EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
}

TEST_F(RtspExchange, AChallengeIsAnsweredWithTheDigestOfTheProfileUrl)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // The port is fixed because it is part of the uri in the digest: the known response holds for
    // 554 alone.
    startPeer({.challenge = true}, 554);
    ASSERT_TRUE(play());
    EXPECT_TRUE(client.playConfirmed());
    ASSERT_TRUE(peer->waitRequests(6)); // PLAY may reach the peer after the start ended
    const std::vector<std::string> describes = peer->requestsOf("DESCRIBE");
    ASSERT_EQ(describes.size(), 2u);
    EXPECT_NE(describes[1].find("\r\nAuthorization: Digest username=\"admin\", realm=\"Zyn Camera\", "
                                "nonce=\"5d2f8a1c9e\", uri=\"rtsp://127.0.0.1:554/profile1\", "
                                "response=\"34d0cfe337d035c14cc3e2f691cc4c00\"\r\n"),
              std::string::npos)
        << describes[1];
    // Later requests carry the digest of their own method, over the same uri.
    for (const char* method : {"SETUP", "PLAY"}) {
        const std::vector<std::string> requests = peer->requestsOf(method);
        ASSERT_FALSE(requests.empty()) << method;
        // The method goes into the hash, so one response cannot serve two methods. The uri stays
        // that of the profile, even for a SETUP whose request line names a track. computeDigest()
        // may be used as the reference here because DigestTable checks it against known answers.
        const std::string digest = RtspClient::computeDigest(method, "admin", "secret", kRealm, kNonce,
                                                             "rtsp://127.0.0.1:554/profile1");
        for (const std::string& request : requests)
            EXPECT_NE(request.find("uri=\"rtsp://127.0.0.1:554/profile1\", response=\"" + digest + "\""),
                      std::string::npos)
                << request;
    }
}

// The first DESCRIBE goes out without a login and the second with the digest. A refusal of that
// one is final: no third attempt, no SETUP, and start reports false well before the wait for PLAY
// would run out.
TEST_F(RtspExchange, ASecondRefusalEndsTheStartAtOnce)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startPeer({.refuseAll = true});
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(play(1, "wrong"));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(RtspClient::kPlayWaitMs))
        << "no wait for a PLAY that cannot come";
    EXPECT_EQ(peer->requestsOf("DESCRIBE").size(), 2u);
    EXPECT_TRUE(peer->requestsOf("SETUP").empty());
}

TEST_F(RtspExchange, ATeardownReplyStartsTheNextPreviewAfreshElseTheCountGoesOn)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startPeer({.challenge = true});
    ASSERT_TRUE(play());
    client.teardown();
    client.close();
    ASSERT_TRUE(play());
    const std::vector<std::string> r = peer->requests();
    // The peer's list runs on over both connections, so r[7] and r[8] are the OPTIONS and the
    // first DESCRIBE of the second preview. That DESCRIBE must go out without a digest, which
    // shows that the realm was forgotten together with the count.
    ASSERT_GE(r.size(), 9u);
    // First preview: OPTIONS, DESCRIBE (refused), DESCRIBE, 2 SETUPs, PLAY, TEARDOWN (CSeq 2 to 8).
    EXPECT_EQ(cseqOf(r[6]), 8) << r[6];
    EXPECT_EQ(cseqOf(r[7]), 2) << r[7];
    EXPECT_EQ(r[8].find("Authorization"), std::string::npos) << r[8];

    // A TEARDOWN left unanswered keeps the count and the realm.
    peer->hangUp();
    // The connection has to be gone before the TEARDOWN, or the camera could still answer it and
    // the count would start again.
    ASSERT_TRUE(eventually([&] { return peer->connectionEnded(); }));
    client.teardown();
    client.close();
    // The peer's list is not cleared between previews, so `before` is the index of the next
    // OPTIONS and `before + 1` that of its DESCRIBE.
    const size_t before = peer->requests().size();
    ASSERT_TRUE(play());
    const std::vector<std::string> again = peer->requests();
    ASSERT_GT(again.size(), before + 1);
    // An exact number is not asked for; more than 2 is enough to show that the count went on.
    EXPECT_GT(cseqOf(again[before]), 2) << again[before];
    EXPECT_NE(again[before + 1].find("Authorization: Digest"), std::string::npos) << again[before + 1];
}

// A refused TEARDOWN ends the wait as any answer does, far below a long wait, but it confirms no
// session: the next preview carries the count and the realm on.
TEST_F(RtspExchange, ARefusedTeardownEndsTheWaitAndKeepsTheCount)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startPeer({.challenge = true, .refuseTeardown = true});
    ASSERT_TRUE(play());
    const auto begin = std::chrono::steady_clock::now();
    // The wait of 20 s is far above the 10 s limit checked next, so a client that ignored the
    // refusal and waited to the end would fail clearly, even on a slow machine.
    client.teardown(20000);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10)) << "the refusal ended it";
    client.close();
    const size_t before = peer->requests().size();
    ASSERT_TRUE(play());
    const std::vector<std::string> again = peer->requests();
    ASSERT_GT(again.size(), before + 1);
    // The challenge adds one DESCRIBE, so the first preview used CSeq 2 to 8 and the next one
    // starts at 9. Starting at 2 would mean that the refusal was taken for a confirmation.
    EXPECT_EQ(cseqOf(again[before]), 9) << "after the TEARDOWN's 8: " << again[before];
    EXPECT_NE(again[before + 1].find("Authorization: Digest"), std::string::npos) << again[before + 1];
}

// A PLAY answered only after start stopped waiting, into the TEARDOWN's wait, while the TEARDOWN
// itself goes unanswered: the late answer carries the PLAY's CSeq, so it is not the TEARDOWN's and
// the next preview's count goes on. (Should the machine be slow enough for the answer to land
// before the TEARDOWN is sent, it is the PLAY's answer anyway: the case then passes vacuously.)
TEST_F(RtspExchange, ALatePlayAnswerIsNotTakenForTheTeardownsAnswer)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // The gate is shared because the camera's script keeps a copy of the lambda; both copies and
    // the opener thread must see the same flag. It stays open afterwards, so the second preview's
    // PLAY is answered without delay.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    // One track: the PLAY is confirmed by its own answer only (with two, the second SETUP's does).
    startPeer(
        {.sdp = sdpOf(kVideoTrack), .answerTeardown = false, .playWrites = [gate](const std::string& reply) {
             // The limit of 30 s lets the script end even if the test stops early and the gate is
             // not opened.
             eventually([&] { return gate->load(); }, std::chrono::seconds(30));
             return ScriptedCamera::Writes{reply};
         }});
    ASSERT_TRUE(play());
    ASSERT_FALSE(client.playConfirmed()) << "start waits its time out";
    std::thread opener([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // inside the TEARDOWN's 500 ms
        gate->store(true);
    });
    client.teardown();
    // The thread is joined before the next ASSERT, since leaving the test with a joinable
    // std::thread would end the program.
    opener.join();
    client.close();
    ASSERT_TRUE(peer->waitRequests(5)); // OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN (CSeq 2 to 6)
    const size_t before = peer->requests().size();
    ASSERT_TRUE(play());
    ASSERT_TRUE(peer->waitRequests(before + 1));
    // The late answer carries the PLAY's CSeq 5 and the TEARDOWN had 6, so the next request is 7.
    // Had the answer been taken for the TEARDOWN's, the count would be back at 2.
    EXPECT_EQ(cseqOf(peer->requests()[before]), 7) << peer->requests()[before];
}

// ---- replies ------------------------------------------------------------------------------------

// Cuts a text into writes at the given offsets.
ScriptedCamera::Writes cut(const std::string& text, std::vector<size_t> at)
{
    // The offsets must rise and stay within the text. There is one write more than there are
    // offsets: {9, 22} gives the bytes 0 to 8, 9 to 21 and the rest.
    ScriptedCamera::Writes writes;
    size_t from = 0;
    for (size_t to : at) {
        writes.push_back(text.substr(from, to - from));
        from = to;
    }
    writes.push_back(text.substr(from));
    return writes;
}

// An SDP whose DESCRIBE reply (to CSeq 3) is `total` bytes long, padded with an attribute.
std::string paddedSdp(size_t total)
{
    // The length is signed because a round may have to take padding away again. `total` must be
    // larger than the reply without padding.
    std::ptrdiff_t pad = 0;
    std::string body;
    // One round is not enough if the reply states the body's length in digits. The unpadded body
    // has 182 bytes; padded for a total of 6000 the length has four digits instead of three, the
    // reply is one byte too long, and the next round takes that byte off. The later rounds then
    // change nothing.
    for (int round = 0; round < 4; ++round) {
        body = sdpOf(kVideoTrack + kAudioTrack) + "a=x-pad:" + std::string(static_cast<size_t>(pad), 'p')
               + "\r\n";
        const size_t size =
            rtspReply("CSeq: 3\r\n", "200 OK", "Content-Type: application/sdp\r\n", body).size();
        pad += static_cast<std::ptrdiff_t>(total) - static_cast<std::ptrdiff_t>(size);
    }
    return body;
}

struct ReplyRow
{
    const char* name;
    Camera camera;
    bool plays; // SETUP and PLAY follow and PLAY is confirmed
};
void PrintTo(const ReplyRow& row, std::ostream* os)
{
    *os << row.name;
}

// The first row cuts inside the status line, the headers, the SDP and before the last line end. In
// the row cut inside a frame, the frame is 19 bytes long, so the offsets 9 and 22 leave one write
// that holds the rest of the frame and the first three bytes of the reply. The two size rows mark
// the limit: 65536 bytes are accepted and 65537 are not.
const ReplyRow kReplyRows[] = {
    {"split across writes",
     {.describeWrites =
          [](const std::string& r) {
              return cut(r, {3, 20, r.size() - 30, r.size() - 2});
          }},
     true},
    {"longer than 2048 bytes", {.sdp = paddedSdp(6000)}, true},
    {"of 64 KiB exactly", {.sdp = paddedSdp(64 * 1024)}, true},
    {"followed by interleaved data in the same write",
     {.playWrites =
          [](const std::string& r) { return ScriptedCamera::Writes{r + rtpFrame(1) + rtpFrame(2)}; }},
     true},
    {"after interleaved data in the same write",
     {.playWrites =
          [](const std::string& r) { return ScriptedCamera::Writes{rtpFrame(1) + r + rtpFrame(2)}; }},
     true},
    {"after interleaved data cut inside a frame",
     {.playWrites =
          [](const std::string& r) {
              return cut(rtpFrame(1) + r, {9, 20 + 2});
          }},
     true},
    {"over 64 KiB", {.sdp = paddedSdp(64 * 1024 + 1)}, false},
};

class ReplyTable : public RtspExchange, public testing::WithParamInterface<ReplyRow>
{};

TEST_P(ReplyTable, IsCollectedWhole)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const ReplyRow& row = GetParam();
    startPeer(row.camera);
    ASSERT_TRUE(play()) << "true means connected, even when nothing plays";
    EXPECT_EQ(client.playConfirmed(), row.plays);
    // The camera offers two tracks in these rows, so an accepted SDP gives two SETUPs, and a reply
    // that is too long gives none.
    EXPECT_EQ(peer->requestsOf("SETUP").size(), row.plays ? 2u : 0u);
    if (!row.plays) {
        EXPECT_TRUE(eventually([&] { return !client.receiving(); })) << "the exchange ended";
        return;
    }
    // Whatever came between, the TEARDOWN reply is still seen: the next preview starts afresh.
    client.teardown();
    client.close();
    const size_t before = peer->requests().size();
    ASSERT_TRUE(play());
    // A count of 2 shows that the TEARDOWN's answer was recognised. Bytes left over from the
    // interleaved data would have hidden it, and the count would have gone on.
    EXPECT_EQ(cseqOf(peer->requests().at(before)), 2);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplyTable, testing::ValuesIn(kReplyRows), RowName());

// ---- the connection -----------------------------------------------------------------------------

TEST_F(RtspExchange, TalkFramesGoOutAsInterleavedALawPackets)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startPeer({});
    ASSERT_TRUE(play());
    // The first four bytes stand for the encoder's header, the last five are the samples. What
    // goes out is 4 + 12 + 5 = 21 bytes with a stated length of 17.
    const uint8_t frame[] = {0xAA, 0xBB, 0xCC, 0xDD, 1, 2, 3, 4, 5};
    client.sendTalkPacket(frame, sizeof frame);
    client.sendTalkPacket(frame, sizeof frame);
    ASSERT_TRUE(eventually([&] { return peer->frames().size() == 2; }));
    const std::vector<std::string> f = peer->frames();
    // The cast through uint8_t keeps bytes above 127 from turning negative where char is signed.
    const auto byte = [](const std::string& s, size_t i) { return static_cast<uint8_t>(s[i]); };
    const auto be32 = [&](const std::string& s, size_t i) {
        return uint32_t(byte(s, i)) << 24 | uint32_t(byte(s, i + 1)) << 16 | uint32_t(byte(s, i + 2)) << 8
               | byte(s, i + 3);
    };
    for (size_t n = 0; n < 2; ++n) {
        ASSERT_EQ(f[n].size(), 4u + 12 + 5);
        EXPECT_EQ(f[n].substr(0, 4), std::string({'$', 0, 0, 17}));
        EXPECT_EQ(byte(f[n], 4), 0x80);
        // 0x88 is the marker bit together with payload type 8, which is A-law.
        EXPECT_EQ(byte(f[n], 5), 0x88);
        EXPECT_EQ(f[n].substr(16), std::string({1, 2, 3, 4, 5})) << "the encoder's 4-byte header is left out";
    }
    EXPECT_EQ(byte(f[1], 7) - byte(f[0], 7), 1) << "sequence";
    EXPECT_EQ(be32(f[1], 8) - be32(f[0], 8), 3600u) << "timestamp";
    EXPECT_EQ(be32(f[1], 12), be32(f[0], 12)) << "SSRC";
    // The timestamp counts 3600 per sequence number from a base equal to the SSRC. The sum is
    // unsigned and wraps like the timestamp, so a base near the top of the range passes too.
    EXPECT_EQ(be32(f[0], 8), be32(f[0], 12) + 3600 * byte(f[0], 7)) << "timestamp over the base";
}

TEST_F(RtspExchange, TalkPacketsTheConnectionCannotTakeAreDroppedWholeAndTheTeardownStaysFramed)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startPeer({});
    ASSERT_TRUE(play());
    // While the peer does not read, the socket buffers on both sides fill up, and from then on the
    // client has to drop packets.
    peer->holdReading(true);
    // Large packets fill the socket buffers soon; each carries the low byte of its number throughout.
    constexpr size_t kSamples = 60000;
    constexpr size_t kDrops = 3;
    constexpr size_t kMaxPackets = 2000;
    std::vector<uint8_t> frame(4 + kSamples);
    size_t sent = 0;
    // The number of packets is limited so that a connection that keeps taking data fails the test
    // instead of running on. 2000 packets are about 120 MB.
    for (; sent < kMaxPackets && client.talkPacketsDropped() < kDrops; ++sent) {
        // The fill lets a receiver of the frame check it byte by byte: a piece of another packet
        // inside it would show as a different value.
        std::fill(frame.begin() + 4, frame.end(), static_cast<uint8_t>(sent));
        client.sendTalkPacket(frame.data(), static_cast<int>(frame.size()));
    }
    ASSERT_EQ(client.talkPacketsDropped(), kDrops) << "the socket never filled";
    const size_t taken = sent - kDrops;
    peer->holdReading(false);
    // All but a packet whose end may still wait in the client for its next write.
    ASSERT_TRUE(eventually([&] { return peer->frameCount() + 1 >= taken; }));
    // The TEARDOWN has to go out behind the rest of a packet that was sent in part. If it were
    // written in between, the peer could neither complete that frame nor find the request.
    client.teardown();
    EXPECT_TRUE(eventually([&] { return peer->requestsOf("TEARDOWN").size() == 1; }));

    const std::vector<std::string> frames = peer->frames();
    // The number must now be exact: packets that were taken arrive complete, and the dropped ones
    // leave no bytes behind.
    ASSERT_EQ(frames.size(), taken);
    int last = -1;
    for (const std::string& f : frames) {
        ASSERT_EQ(f.size(), 4 + 12 + kSamples);
        // The length is 12 + 60000 = 60012, which still fits the 16 bits of the frame header.
        ASSERT_EQ(f.substr(0, 4), std::string({'$', 0, char((12 + kSamples) >> 8), char(12 + kSamples)}));
        // Sequence numbers may have gaps where a packet was dropped, so they are only required to
        // rise. The low byte must equal the fill, which ties the header to its own samples.
        const int number = static_cast<uint8_t>(f[6]) << 8 | static_cast<uint8_t>(f[7]);
        EXPECT_GT(number, last) << "in order";
        last = number;
        EXPECT_EQ(f.find_first_not_of(static_cast<char>(number), 16), std::string::npos)
            << "packet " << number << " whole and alone";
    }
    // Three packets were dropped, but the log must hold a single line about it.
    std::istringstream lines(logText());
    size_t warnings = 0;
    for (std::string line; std::getline(lines, line);)
        warnings += line.find("talk packets dropped") != std::string::npos;
    EXPECT_EQ(warnings, 1u) << "logged once";
}

TEST_F(RtspExchange, APeerThatClosesEndsTheReceiveThread)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startPeer({});
    ASSERT_TRUE(play());
    EXPECT_TRUE(client.receiving());
    peer->hangUp();
    // The receive thread notices the closed connection in its own time, so the end is polled for.
    EXPECT_TRUE(eventually([&] { return !client.receiving(); }));
}

TEST_F(RtspExchange, NoListenerMeansNoStart)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // A peer is started only to learn a port number. Once it is destroyed, nothing listens there
    // and the connection is refused.
    startPeer({});
    const uint16_t port = peer->port();
    peer.reset();
    client.connect("admin", "secret", "127.0.0.1", port, {});
    EXPECT_FALSE(client.start(1));
}

} // namespace
} // namespace zyn::test
