// The play controller's states against simulated devices: the record checks, the connect and
// login outcomes, a second start of the same device (each start's states carry its own token), a
// stop before any start, a stop posted right after a start, a stop of a stopped controller (which
// waits for no TEARDOWN's reply, whatever wait is set for one), a stop during a connect to a
// device that never says hello, a start superseded before it began (no connection), a new start
// after the device dropped the link or ended the stream with a status, and a stream that stalls
// with its connection open, on either road, or that the device ends with a status and then silence.

#include "../support/Listener.h"
#include "../support/NamedRows.h"
#include "../support/StallRows.h"
#include "PreviewFixture.h"
#include "liveview/RtspClient.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace zyn::test {
namespace {

constexpr uint32_t kStatesLoginCommand = 0x101;
constexpr uint32_t kOpenStream = 0x201;
const char* const kUnknownMac = "02:5A:00:00:FF:FF";

struct StateRow
{
    const char* name;
    std::function<void(DeviceInfo&)> tweak;
    std::vector<int> states;
    const char* logLine = nullptr; // must appear in the log ("%s" stands for the MAC)
    bool wrongPassword = false;
    bool refuse = false;
    bool unknownMac = false;
    bool dome = false; // the simulated device serves RTSP as a dome camera
};
void PrintTo(const StateRow& row, std::ostream* os)
{
    *os << row.name;
}

const auto kDomeRecord = [](DeviceInfo& r) { r.Manufacturery = "ZE_DIVU"; };

const StateRow kStateRows[] = {
    {"no record", {}, {4}, "not found device, mac: %s", false, false, true},
    {"recorder", [](DeviceInfo& r) { r.productSeries = "Zyn_NVR"; }, {1}},
    {"recorder with the dome maker",
     [](DeviceInfo& r) {
         r.productSeries = "Zyn_NVR";
         r.Manufacturery = "ZE_DIVU";
     },
     {1}},
    {"not activated", [](DeviceInfo& r) { r.activated = 0; }, {2}},
    {"wrong password", {}, {3, 5}, nullptr, true},
    {"refused port", {}, {3, 4}, nullptr, false, true},
    {"success", {}, {3, 7, 9, 11}},
    {"type in lower case passes", [](DeviceInfo& r) { r.productSeries = "zyn_ipc"; }, {3, 7, 9, 11}},
    {"dome maker in lower case takes the private road",
     [](DeviceInfo& r) { r.Manufacturery = "ze_divu"; },
     {3, 7, 9, 11}},
    {"dome maker without an RTSP listener", kDomeRecord, {3, 7, 8}},
    {"dome camera plays over RTSP", kDomeRecord, {3, 7, 9}, nullptr, false, false, false, true},
    {"dome camera refusing the password", kDomeRecord, {3, 7, 8}, nullptr, true, false, false, true},
    {"dome camera refusing connections", kDomeRecord, {3, 7, 8}, nullptr, false, true, false, true},
};

class StateTable : public LivePreview, public testing::WithParamInterface<StateRow>
{};

TEST_P(StateTable, ReportsTheStatesOfOneStart)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const StateRow& row = GetParam();
    startDevices(fleetOptions({.count = 1}), row.tweak);
    if (row.dome)
        makeDome(0);
    if (row.wrongPassword)
        controller->setPassword("not-the-password");
    if (row.refuse)
        fleet->setRefuse(0, true);
    const std::string target = row.unknownMac ? kUnknownMac : mac(0);
    ASSERT_TRUE(controller->startAsync(target));
    EXPECT_TRUE(waitStates(row.states));
    for (const std::string& m : recorder.macs())
        EXPECT_EQ(m, target);
    if (row.logLine) {
        char line[128];
        std::snprintf(line, sizeof line, row.logLine, target.c_str());
        EXPECT_TRUE(logged(line)) << line;
    }
    if (row.wrongPassword && !row.dome) {
        EXPECT_EQ(commandsSent(0, kStatesLoginCommand), 1u) << "a refused password is tried once";
    }
    if (row.states.back() != 11) {
        EXPECT_EQ(commandsSent(0, kOpenStream), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, StateTable, testing::ValuesIn(kStateRows), RowName());

TEST_F(LivePreview, TheSameDeviceStartedTwiceIsStoppedFirst)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices();
    const uint64_t first = controller->startAsync(mac(0));
    ASSERT_TRUE(waitStates({3, 7, 9, 11}));
    const uint64_t second = controller->startAsync(mac(0));
    EXPECT_TRUE(waitStates({3, 7, 9, 11, 12, 3, 7, 9, 11}));
    EXPECT_NE(first, second);
    // The stop of the first preview is the first start's: the second start's states begin at 3.
    EXPECT_EQ(recorder.starts(),
              (std::vector<uint64_t>{first, first, first, first, first, second, second, second, second}));
    EXPECT_TRUE(eventually([&] { return commandsSent(0, 0x202) == 1; })) << "the old stream was closed";
    EXPECT_TRUE(eventually([&] { return fleet->liveSenderCount(0) == 1; }));
}

// A stop posted right after a start supersedes it before it contacts the device: no login and
// no stream request; the start reports the stop as its outcome, with its token, and the stop itself
// finds nothing to do. A later start plays.
TEST_F(LivePreview, AStopPostedRightAfterAStartCutsItShortBeforeAnyLogin)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices();
    std::vector<uint64_t> cut;
    for (int pair = 0; pair < 5; ++pair) {
        cut.push_back(controller->startAsync(mac(0)));
        ASSERT_NE(cut.back(), 0u);
        ASSERT_TRUE(controller->stopAsync());
    }
    const uint64_t last = controller->startAsync(mac(0));
    ASSERT_TRUE(eventually([&] { return !recorder.states().empty() && recorder.states().back() == 11; }))
        << statesText(recorder.states());
    EXPECT_EQ(commandsSent(0, kStatesLoginCommand), 1u) << "only the last start logged in";
    EXPECT_EQ(commandsSent(0, kOpenStream), 1u);
    const std::vector<int> states = recorder.states();
    const std::vector<uint64_t> starts = recorder.starts();
    ASSERT_GE(states.size(), 4u + cut.size());
    const size_t played = states.size() - 4;
    EXPECT_EQ(
        statesText(std::vector<int>(states.begin() + static_cast<std::ptrdiff_t>(played), states.end())),
        "3, 7, 9, 11");
    EXPECT_EQ(std::vector<uint64_t>(starts.begin() + static_cast<std::ptrdiff_t>(played), starts.end()),
              std::vector<uint64_t>(4, last));
    // Each start cut short ends in the stop, with its own token (connecting at most before it).
    std::vector<uint64_t> stopped;
    for (size_t i = 0; i < played; ++i) {
        EXPECT_TRUE(states[i] == 12 || states[i] == 3) << statesText(states);
        if (states[i] == 12)
            stopped.push_back(starts[i]);
    }
    EXPECT_EQ(stopped, cut);
}

// A stop of a controller that plays nothing waits for nothing: after a dome start that found no
// RTSP listener, the stop sends no TEARDOWN and so waits for no answer (the wait set for it is far
// longer than the stop may take); a second stop finds the controller stopped and reports nothing.
TEST_F(LivePreview, AStopOfAnIdleControllerDoesNotWait)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    useTeardownWait(kLongTeardownWait);
    startDevices(fleetOptions({.count = 1}), [](DeviceInfo& r) { r.Manufacturery = "ZE_DIVU"; });
    ASSERT_TRUE(controller->startAsync(mac(0)));
    ASSERT_TRUE(waitStates({3, 7, 8}));
    for (int stop = 0; stop < 2; ++stop) {
        SCOPED_TRACE(stop);
        const auto begin = std::chrono::steady_clock::now();
        controller->stop();
        EXPECT_LT(std::chrono::steady_clock::now() - begin, kStopBound)
            << "no TEARDOWN went out, so none is awaited";
        EXPECT_FALSE(logged(kTeardownAwaited));
        EXPECT_EQ(statesText(recorder.states()), "3, 7, 8, 12");
    }
}

// The window's close releases the controller: a private-road preview that plays has no RTSP
// connection, so the release waits for no TEARDOWN's answer (the wait set for it is far longer
// than the release may take).
TEST_F(LivePreview, AReleaseOfAPlayingPrivatePreviewWaitsForNoTeardown)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    useTeardownWait(kLongTeardownWait);
    startDevices();
    ASSERT_TRUE(controller->startAsync(mac(0)));
    ASSERT_TRUE(waitStates({3, 7, 9, 11}));
    const auto begin = std::chrono::steady_clock::now();
    controller->release();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, kStopBound);
    EXPECT_FALSE(logged(kTeardownAwaited));
    EXPECT_EQ(statesText(recorder.states()), "3, 7, 9, 11, 12");
    EXPECT_TRUE(eventually([&] { return commandsSent(0, 0x202) == 1; })) << "the stream was stopped";
}

// [CONFIG] RtspTeardownWaitMs: a stop's wait for a TEARDOWN's reply, 500 ms unless set within
// 1 ms to 60 s.
struct TeardownWaitRow
{
    const char* name;
    std::optional<int> setting;
    int64_t ms;
};
void PrintTo(const TeardownWaitRow& row, std::ostream* os)
{
    *os << row.name;
}
const TeardownWaitRow kTeardownWaitRows[] = {
    {"unset", std::nullopt, 500},     {"zero", 0, 500},
    {"negative", -20, 500},           {"one", 1, 1},
    {"twenty seconds", 20000, 20000}, {"the most", 60000, 60000},
    {"above the most", 60001, 500},
};

class TeardownWaitTable : public LivePreview, public testing::WithParamInterface<TeardownWaitRow>
{};

TEST_P(TeardownWaitTable, ComesFromTheSetting)
{
    const TeardownWaitRow& row = GetParam();
    if (row.setting)
        useSettings({{PlayController::kTeardownWaitKey, *row.setting}});
    else
        useSettings({});
    EXPECT_EQ(PlayController::teardownWaitMs(), row.ms);
}

INSTANTIATE_TEST_SUITE_P(Rows, TeardownWaitTable, testing::ValuesIn(kTeardownWaitRows), RowName());

TEST_F(LivePreview, StopBeforeAnyStartCallsNothing)
{
    makeController();
    controller->stop();
    ASSERT_TRUE(controller->stopAsync());
    controller->release();
    EXPECT_EQ(controller->state(), -1);
    EXPECT_TRUE(recorder.states().empty());
    EXPECT_FALSE(controller->startAsync("02:5A:00:00:00:01")) << "a released controller takes no request";
}

// Holds the thread that reports in hold() until open() is called.
class ReportGate final
{
public:
    // Opens the gate when the case ends, however it ends.
    struct OpenAtEnd
    {
        std::shared_ptr<ReportGate> gate;
        ~OpenAtEnd() { gate->open(); }
    };

    void hold()
    {
        m_held = true;
        m_opened.wait();
    }
    bool held() const { return m_held.load(); }
    void open()
    {
        std::call_once(m_once, [this] { m_open.set_value(); });
    }

private:
    std::promise<void> m_open;
    std::shared_future<void> m_opened = m_open.get_future().share();
    std::atomic<bool> m_held{false};
    std::once_flag m_once;
};

// A device that accepts the connection and never sends its hello: each connect attempt waits for
// the hello until its own time-out.
class SilentDevice : public LivePreview
{
protected:
    void startSilent()
    {
        listening = listenTcp("127.0.0.5", 0, 64);
        ASSERT_TRUE(listening.fd);
        auto r = std::make_shared<DeviceInfo>();
        r->mac = "02:5A:00:00:00:55";
        r->ip1 = "127.0.0.5";
        r->dataPort = listening.port;
        r->productSeries = kDeviceTypeIpc;
        ASSERT_TRUE(DeviceManager::instance().addDevice(r, false));
        makeController();
    }
    Listening listening;
};

TEST_F(SilentDevice, StopDuringTheConnectEndsItWithinOneAttempt)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSilent();
    controller->startAsync("02:5A:00:00:00:55");
    ASSERT_TRUE(eventually([&] { return controller->state() == 3; }));
    std::this_thread::sleep_for(200ms);
    const auto begin = std::chrono::steady_clock::now();
    controller->stopAsync();
    // The listener has heard the stop, not only the state: the connect cut short ends in the stop.
    EXPECT_TRUE(waitStates({3, 12}, 10s));
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, 2500ms) << "about one connect attempt, not the 5 s budget";
}

// A start that a later request superseded before it began contacts no device: with the
// controller's thread held in the report of an earlier start, a start of the device and a stop
// after it are posted; the start, once it runs, opens no connection (the device's listener has
// none waiting) and reports only the stop, with its token.
TEST_F(SilentDevice, AStartSupersededBeforeItBeganOpensNoConnection)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSilent();
    const auto gate = std::make_shared<ReportGate>();
    const ReportGate::OpenAtEnd opener{gate};
    controller->setStateListener(
        [gate, record = recorder.listener()](const std::string& mac, int state, uint64_t start) {
            record(mac, state, start);
            if (mac == kUnknownMac)
                gate->hold();
        });
    ASSERT_NE(controller->startAsync(kUnknownMac), 0u);
    ASSERT_TRUE(eventually([&] { return gate->held(); })) << "the first start reports";
    const uint64_t cut = controller->startAsync("02:5A:00:00:00:55");
    ASSERT_NE(cut, 0u);
    ASSERT_TRUE(controller->stopAsync());
    gate->open();
    ASSERT_TRUE(eventually(
        [&] {
            return !recorder.starts().empty() && recorder.starts().back() == cut && controller->state() == 12;
        },
        10s * kSanitizerSlowdown))
        << "the cut start ends in the stop";
    pollfd waiting{listening.fd.get(), POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 200), 0) << "the cut start connected to the device";
    // The first start's outcome and its stop, then the cut start's stop: nothing more.
    EXPECT_EQ(statesText(recorder.states()), "4, 12, 12");
}

TEST_F(SilentDevice, SetDisplayDuringTheConnectReturnsAtOnce)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSilent();
    controller->startAsync("02:5A:00:00:00:55");
    ASSERT_TRUE(eventually([&] { return controller->state() == 3; }));
    const auto begin = std::chrono::steady_clock::now();
    controller->setDisplay(surface, QRect(0, 0, 400, 300));
    EXPECT_EQ(controller->mac(), "02:5A:00:00:00:55");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 200ms);
    EXPECT_EQ(controller->displayRect(), QRect(0, 0, 400, 300));
    EXPECT_EQ(controller->state(), 3) << "the connect was still running";
}

TEST_F(SilentDevice, ReleaseDuringTheConnectEndsItWithinOneAttempt)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startSilent();
    controller->startAsync("02:5A:00:00:00:55");
    ASSERT_TRUE(eventually([&] { return controller->state() == 3; }));
    const auto begin = std::chrono::steady_clock::now();
    controller->release();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2500ms);
    EXPECT_EQ(statesText(recorder.states()), "3, 12");
    EXPECT_FALSE(controller->startAsync("02:5A:00:00:00:55"));
}

TEST_F(LivePreview, ANewStartPlaysAgainAfterTheDeviceDroppedTheLink)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    startDevices();
    controller->startAsync(mac(0));
    ASSERT_TRUE(waitStates({3, 7, 9, 11}));
    fleet->closeDataConnections(0);
    ASSERT_TRUE(eventually([&] { return fleet->liveSenderCount(0) == 0; }));
    EXPECT_TRUE(waitStates({3, 7, 9, 11, 8})) << "the lost link ends the stream";
    EXPECT_TRUE(eventually([&] { return controller->player()->decodeThreadId() == 0; }));
    EXPECT_FALSE(surface->hasPicture()) << "no frozen picture";
    controller->startAsync(mac(0));
    EXPECT_TRUE(waitStates({3, 7, 9, 11, 8, 12, 3, 7, 9, 11}));
    EXPECT_TRUE(waitPicture());
}

// A stream the device ended with a status is closed by a watch once the stall bound has passed; a
// new start (whose stop ends the old preview) ends that watch too: the new stream plays on past
// the bound.
TEST_F(LivePreview, ANewStartAfterAStreamEndedByAStatusPlaysOnPastTheBound)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    useStallTimeout(kStallBoundSeconds);
    startDevices();
    ASSERT_TRUE(controller->startAsync(mac(0)));
    ASSERT_TRUE(waitStates({3, 7, 9, 11}));
    fleet->setLiveEnded(0, 4);
    ASSERT_TRUE(eventually([&] { return logged("stream ended by the device, closing it after"); }))
        << "the watch runs";
    fleet->setLiveEnded(0, std::nullopt);
    ASSERT_TRUE(controller->startAsync(mac(0)));
    const std::vector<int> replaying = {3, 7, 9, 11, 12, 3, 7, 9, 11};
    ASSERT_TRUE(waitStates(replaying));
    EXPECT_FALSE(eventually([&] { return recorder.states() != replaying; },
                            std::chrono::seconds(2 * kStallBoundSeconds)))
        << "the new stream plays on: " << statesText(recorder.states());
    EXPECT_TRUE(waitPicture());
}

// A device whose stream stalls keeps its connection open and goes on sending what is not a frame
// (devsim's keep-alives on the private road, RTCP reports on the RTSP road), or ends it with a
// status that keeps the state and then says nothing: the stream plays on its frames for several
// bounds, then ends as a lost one within the bound of its stall, with the connection closed and
// nothing running.
class StallTable : public LivePreview, public testing::WithParamInterface<StallRow>
{};

TEST_P(StallTable, AStreamWithoutFramesEndsAsALostOneWithinTheBound)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const StallRow& row = GetParam();
    constexpr int kStallSeconds = kStallBoundSeconds;
    // Past the bound: the closing of the connection and a loaded machine's scheduling.
    constexpr auto kEndMargin = 4s;
    useStallTimeout(kStallSeconds);
    startDevices(fleetOptions({.count = 1}), row.dome ? kDomeRecord : std::function<void(DeviceInfo&)>());
    if (row.dome)
        makeDome(0);
    ASSERT_TRUE(controller->startAsync(mac(0)));
    ASSERT_TRUE(waitStates(row.playing));
    ASSERT_TRUE(waitPicture());
    const auto changed = [&] { return recorder.states() != row.playing; };
    EXPECT_FALSE(eventually(changed, std::chrono::seconds(kPlayingBounds * kStallSeconds)))
        << "frames keep the stream playing: " << statesText(recorder.states());
    EXPECT_TRUE(waitPicture());
    row.stall(*fleet);
    const auto stalled = std::chrono::steady_clock::now();
    std::vector<int> ended = row.playing;
    ended.push_back(PlayController::kStateStreamFailed);
    EXPECT_TRUE(waitStates(ended));
    EXPECT_LT(std::chrono::steady_clock::now() - stalled, std::chrono::seconds(kStallSeconds) + kEndMargin);
    EXPECT_TRUE(eventually([&] { return fleet->liveSenderCount(0) == 0; })) << "the connection closed";
    EXPECT_FALSE(controller->rtsp().receiving());
    EXPECT_EQ(controller->player()->decodeThreadId(), 0);
    EXPECT_FALSE(surface->hasPicture()) << "no frozen picture";
    ASSERT_TRUE(controller->stopAsync());
    ended.push_back(PlayController::kStateStopped);
    EXPECT_TRUE(waitStates(ended));
}

INSTANTIATE_TEST_SUITE_P(Rows, StallTable, testing::ValuesIn(kStallRows), RowName());

} // namespace
} // namespace zyn::test
