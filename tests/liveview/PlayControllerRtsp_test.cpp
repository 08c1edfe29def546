// The play controller's RTSP road against a simulated dome camera: the pattern on the surface,
// the stop's TEARDOWN (awaited until its reply, or for the set wait when none comes), starts the
// decoder takes without an error, a refused password (and the stop's refused TEARDOWN), the
// device's misbehaviour, a close before PLAY's reply and mid-stream (state 8), two previews in a
// row (with and without the TEARDOWN's reply), a stop during the start and a release while the
// device says nothing.

#include "../support/NamedRows.h"
#include "PreviewFixture.h"
#include "liveview/MediaPlay.h"
#include "liveview/RtspClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

using namespace std::chrono_literals;

namespace zyn::test {
namespace {

class DomePreview : public LivePreview
{
protected:
    // One dome camera with these knobs, listening on its RTSP port, and the controller.
    void startDome(const devsim::RtspKnobs& knobs = {})
    {
        startDevices(fleetOptions({.count = 1}), [](DeviceInfo& r) { r.Manufacturery = "ZE_DIVU"; });
        makeDome(0, knobs);
    }

    std::vector<devsim::JournalEntry> rtspRequests(const char* method = nullptr) const
    {
        std::vector<devsim::JournalEntry> out;
        for (devsim::JournalEntry& e : fleet->journal())
            if (e.service == "rtsp" && (!method || e.method == method))
                out.push_back(std::move(e));
        return out;
    }

    // The decoder's error lines in the log (libavcodec's errors reach it through the kit's log).
    size_t decoderErrorLines() const
    {
        std::istringstream lines(logText());
        size_t count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line.find("[E]") != std::string::npos && line.find("HW265D_Log") != std::string::npos;
        return count;
    }

    static std::string header(const devsim::JournalEntry& e, const std::string& name)
    {
        for (const auto& [key, value] : e.headers)
            if (key == name)
                return value;
        return {};
    }
};

// The stop's TEARDOWN is awaited, and its reply ends the wait: the stop ends far below the wait
// set for it.
TEST_F(DomePreview, PlaysThePatternAndStopsWithATeardown)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    useTeardownWait(kLongTeardownWait);
    startDome();
    ASSERT_TRUE(controller->startAsync(mac(0)));
    ASSERT_TRUE(waitStates({3, 7, 9}));
    EXPECT_TRUE(controller->rtsp().playConfirmed());
    EXPECT_TRUE(waitPicture()) << "the pattern's quadrants on the surface";
    EXPECT_FALSE(logged(kTeardownAwaited));
    const auto begin = std::chrono::steady_clock::now();
    controller->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kStopBound) << "the reply ended the wait";
    EXPECT_TRUE(waitStates({3, 7, 9, 12}));
    EXPECT_TRUE(eventually([&] { return rtspRequests("TEARDOWN").size() == 1; }));
    EXPECT_TRUE(logged(kTeardownAwaited)) << "the TEARDOWN that went out is awaited";
    EXPECT_TRUE(rtspRequests("DESCRIBE").size() == 2) << "one challenge, then the digest devsim accepts";
}

// A TEARDOWN that gets no reply holds the stop for the whole wait set for it, no longer.
TEST_F(DomePreview, AStopWaitsOutTheSetWaitForAnUnansweredTeardown)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    constexpr auto kWait = 1500ms;
    useTeardownWait(kWait);
    startDome({.teardownUnanswered = true});
    ASSERT_TRUE(controller->startAsync(mac(0)));
    ASSERT_TRUE(waitStates({3, 7, 9}));
    const auto begin = std::chrono::steady_clock::now();
    controller->stop();
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, kWait);
    EXPECT_LT(took, kWait + kStopBound);
    EXPECT_TRUE(waitStates({3, 7, 9, 12}));
    EXPECT_TRUE(eventually([&] { return rtspRequests("TEARDOWN").size() == 1; }));
    EXPECT_TRUE(logged(kTeardownAwaited));
}

TEST_F(DomePreview, TheDecoderTakesEveryStartWithoutAnError)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDome();
    std::vector<int> states;
    for (int start = 0; start < 3; ++start) {
        ASSERT_TRUE(controller->startAsync(mac(0)));
        states.insert(states.end(), {3, 7, 9});
        ASSERT_TRUE(waitStates(states));
        EXPECT_TRUE(waitPicture());
        ASSERT_TRUE(controller->stopAsync());
        states.push_back(12);
        ASSERT_TRUE(waitStates(states));
    }
    EXPECT_EQ(decoderErrorLines(), 0u) << logText();
    // The count holds only while the decoder's errors carry the tag it looks for: an error sent
    // through libavcodec's log, whose route the decoder installed, is counted.
    av_log(nullptr, AV_LOG_ERROR, "an error of the decoder's log\n");
    EXPECT_EQ(decoderErrorLines(), 1u) << logText();
}

TEST_F(DomePreview, AWrongPasswordIsTriedTwiceThenTheStreamFails)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDome();
    controller->setPassword("not-the-password");
    ASSERT_TRUE(controller->startAsync(mac(0)));
    ASSERT_TRUE(waitStates({3, 7, 8}));
    EXPECT_EQ(rtspRequests("DESCRIBE").size(), 2u);
    EXPECT_TRUE(rtspRequests("SETUP").empty());
}

// After the refused start the stop's TEARDOWN is refused too (401, the digest is still wrong):
// that answer ends the wait as well, far below the wait set for it.
TEST_F(DomePreview, ARefusedTeardownEndsTheStopsWait)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    useTeardownWait(kLongTeardownWait);
    startDome();
    controller->setPassword("not-the-password");
    ASSERT_TRUE(controller->startAsync(mac(0)));
    ASSERT_TRUE(waitStates({3, 7, 8}));
    const auto begin = std::chrono::steady_clock::now();
    controller->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kStopBound) << "the refusal ended the wait";
    EXPECT_TRUE(waitStates({3, 7, 8, 12}));
    EXPECT_TRUE(eventually([&] { return rtspRequests("TEARDOWN").size() == 1; }));
    EXPECT_TRUE(logged(kTeardownAwaited)) << "the TEARDOWN went out and was awaited";
}

struct KnobRow
{
    const char* name;
    devsim::RtspKnobs knobs;
};
void PrintTo(const KnobRow& row, std::ostream* os)
{
    *os << row.name;
}

const KnobRow kKnobRows[] = {
    {"replies split across writes", {.splitReplies = true}},
    {"the PLAY reply and media in one write", {.replyWithData = true}},
    {"packets with CSRCs and an extension", {.csrcAndExtension = true}},
    {"no audio track", {.audio = false}},
    {"a DESCRIBE reply over 2048 bytes", {.replyPadding = 5000}},
};

class DomeKnobTable : public DomePreview, public testing::WithParamInterface<KnobRow>
{};

TEST_P(DomeKnobTable, StillShowsThePattern)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDome(GetParam().knobs);
    ASSERT_TRUE(controller->startAsync(mac(0)));
    ASSERT_TRUE(waitStates({3, 7, 9}));
    EXPECT_TRUE(controller->rtsp().playConfirmed());
    EXPECT_TRUE(waitPicture());
}

INSTANTIATE_TEST_SUITE_P(Rows, DomeKnobTable, testing::ValuesIn(kKnobRows), RowName());

TEST_F(DomePreview, ACloseBeforePlaysReplyEndsTheStartAtOnce)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDome({.closeAfterPackets = 0}); // the connection closes behind the first reply
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(controller->startAsync(mac(0)));
    ASSERT_TRUE(waitStates({3, 7, 8}));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(RtspClient::kPlayWaitMs))
        << "not after the whole wait for PLAY's reply";
    EXPECT_TRUE(rtspRequests("PLAY").empty());
}

// The connection the device closed takes no TEARDOWN: the stop after it waits for no reply (the
// wait set for one is far longer than the stop may take).
TEST_F(DomePreview, ACloseMidStreamShowsTheStreamFailedAndClearsThePicture)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    useTeardownWait(kLongTeardownWait);
    startDome({.closeAfterPackets = 40});
    ASSERT_TRUE(controller->startAsync(mac(0)));
    ASSERT_TRUE(waitStates({3, 7, 9, 8}));
    EXPECT_FALSE(controller->rtsp().receiving());
    EXPECT_FALSE(surface->hasPicture()) << "no frozen picture";
    const auto begin = std::chrono::steady_clock::now();
    controller->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kStopBound);
    EXPECT_FALSE(logged(kTeardownAwaited));
    EXPECT_TRUE(waitStates({3, 7, 9, 8, 12}));
}

TEST_F(DomePreview, TwoPreviewsLeaveOnePortAndTheSecondStartsAfresh)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDome();
    ASSERT_TRUE(controller->startAsync(mac(0)));
    std::vector<int> states = {3, 7, 9};
    ASSERT_TRUE(waitStates(states));
    // The count and the realm start afresh only when the TEARDOWN's reply arrives within the
    // client's wait (kTeardownWaitMs). On a loaded machine it can come later, and the next preview
    // then rightly carries both over (the case below): such a round shows nothing, so another
    // preview follows, at most three in all; a client that never starts afresh fails the third.
    constexpr size_t kRounds = 3;
    for (size_t round = 1; round <= kRounds; ++round) {
        ASSERT_TRUE(controller->startAsync(mac(0)));
        states.insert(states.end(), {12, 3, 7, 9});
        ASSERT_TRUE(waitStates(states));
        EXPECT_TRUE(waitPicture());
        EXPECT_EQ(MEDIA_PLAY_PortCount(), 1);
        const std::vector<devsim::JournalEntry> options = rtspRequests("OPTIONS");
        ASSERT_EQ(options.size(), round + 1);
        const bool afresh = header(options.back(), "CSeq") == "2";
        if (!afresh && round < kRounds) {
            std::fprintf(stderr, "round %zu: the TEARDOWN reply came after the client's wait\n", round);
            continue;
        }
        EXPECT_TRUE(afresh) << "the TEARDOWN reply reset the count";
        // This preview's first DESCRIBE: the challenge it gets back means the realm was cleared too.
        const std::vector<devsim::JournalEntry> describes = rtspRequests("DESCRIBE");
        ASSERT_GE(describes.size(), 2u);
        EXPECT_EQ(header(describes[describes.size() - 2], "Authorization"), "") << "and the realm";
        break;
    }
}

TEST_F(DomePreview, AnUnansweredTeardownCarriesTheCountAndTheRealmToTheNextPreview)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDome({.teardownUnanswered = true});
    ASSERT_TRUE(controller->startAsync(mac(0)));
    ASSERT_TRUE(waitStates({3, 7, 9}));
    ASSERT_TRUE(controller->startAsync(mac(0)));
    ASSERT_TRUE(waitStates({3, 7, 9, 12, 3, 7, 9}));
    EXPECT_TRUE(waitPicture());
    const std::vector<devsim::JournalEntry> teardowns = rtspRequests("TEARDOWN");
    const std::vector<devsim::JournalEntry> options = rtspRequests("OPTIONS");
    ASSERT_EQ(teardowns.size(), 1u);
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(header(options[1], "CSeq"), std::to_string(std::stoi(header(teardowns[0], "CSeq")) + 1));
    const std::vector<devsim::JournalEntry> describes = rtspRequests("DESCRIBE");
    // The second preview's first DESCRIBE carries the realm's last digest (the TEARDOWN's, which the
    // device refuses for a DESCRIBE), then a fresh one.
    ASSERT_EQ(describes.size(), 4u);
    EXPECT_NE(header(describes[2], "Authorization"), "") << "the realm carried over";
}

// A stop posted while a dome's start is under way (its replies come slowly, in pieces) cuts it
// short: no SETUP or PLAY goes out after the cut, and the start does not wait out its wait for
// PLAY's reply; it ends in the stop.
TEST_F(DomePreview, AStopDuringTheStartSendsNoFurtherRequest)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDome({.splitReplies = true});
    const uint64_t start = controller->startAsync(mac(0));
    ASSERT_NE(start, 0u);
    ASSERT_TRUE(eventually([&] { return !rtspRequests("DESCRIBE").empty(); }));
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(controller->stopAsync());
    ASSERT_TRUE(waitStates({3, 7, 12}));
    EXPECT_LT(std::chrono::steady_clock::now() - begin,
              std::chrono::milliseconds(RtspClient::kPlayWaitMs) - 1s)
        << "not after the wait for PLAY's reply";
    EXPECT_EQ(recorder.starts().back(), start);
    EXPECT_FALSE(
        eventually([&] { return !rtspRequests("SETUP").empty() || !rtspRequests("PLAY").empty(); }, 1s))
        << "the exchange goes no further";
}

TEST_F(DomePreview, ReleaseWhileTheDeviceSaysNothingEndsWithinOneAttempt)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDome({.silent = true});
    ASSERT_TRUE(controller->startAsync(mac(0)));
    ASSERT_TRUE(eventually([&] { return !rtspRequests("OPTIONS").empty(); }));
    const auto begin = std::chrono::steady_clock::now();
    controller->setStateListener({});
    controller->release();
    const auto took = std::chrono::steady_clock::now() - begin;
    // The start waits out its PLAY wait once, then the stop its TEARDOWN wait; generous margin.
    EXPECT_LT(took, std::chrono::milliseconds(RtspClient::kPlayWaitMs + RtspClient::kTeardownWaitMs) + 3s);
    EXPECT_EQ(rtspRequests("OPTIONS").size(), 1u) << "no second attempt";
}

} // namespace
} // namespace zyn::test
