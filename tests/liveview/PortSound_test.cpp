// The media port's sound against a simulated dome camera: its tone reaches the output once the
// sound is started (and not before) in either law, the talk channel's capture reaches the device
// in order, a flood of audio stays bounded, a second capture start takes over, and a machine
// without a usable sound server plays the picture.
//
// The tone is heard through the real audio output when a sound server can run here: the test
// starts PulseAudio with a null sink and reads the sink's monitor back (parec). Without one it is
// heard at the port's seam just before the output, and the case says so as a skip (which fails a
// run under CI, where the server must run); under ThreadSanitizer the seam only, on purpose. The
// test prints which it used.

#include "../support/NamedRows.h"
#include "../support/ScratchDir.h"
#include "PreviewFixture.h"
#include "liveview/G711.h"
#include "liveview/MediaPlay.h"
#include "liveview/MediaSound.h"
#include "liveview/RtspClient.h"
#include "liveview/ShflFrame.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

using namespace std::chrono_literals;

namespace zyn::test {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
constexpr double kToneHz = 1000;
constexpr double kToleranceHz = 30; // a few per cent
constexpr size_t kListenSamples = 8000; // one second
constexpr int16_t kQuiet = 200; // below this a sample counts as silence, not tone

// The tone's frequency from its zero crossings (two a period), over the samples from the first
// loud one to the last; 0 for fewer than a tenth of a second of them.
double toneFrequency(const std::vector<int16_t>& samples)
{
    const auto loud = [](int16_t s) { return s > kQuiet || s < -kQuiet; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    if (first >= last || last - first < PortSound::kSampleRate / 10)
        return 0;
    int crossings = 0;
    for (auto it = first + 1; it != last; ++it)
        crossings += (*it >= 0) != (*(it - 1) >= 0) ? 1 : 0;
    return crossings / 2.0 / (double(last - first) / PortSound::kSampleRate);
}

int16_t peakOf(const std::vector<int16_t>& samples)
{
    int peak = 0;
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    return static_cast<int16_t>(peak);
}

// A child process, killed and reaped when the object goes.
class Child
{
public:
    Child(std::vector<std::string> args, const std::string& output = {})
    {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { end(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const { return m_pid > 0; }
    void signal(int number) const
    {
        if (m_pid > 0)
            kill(m_pid, number);
    }
    void end()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

bool acceptsUnix(const std::string& path)
{
    platform::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    return fd && ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// PulseAudio with one null sink, on a socket of the test's own folder; `running` false when it
// could not start here.
class NullSinkServer
{
public:
    static constexpr const char* kSink = "zyn_null";

    explicit NullSinkServer(bool wanted)
    {
        if (!wanted)
            return;
        m_socket = m_dir.path() + "/native";
        setenv("XDG_RUNTIME_DIR", m_dir.path().c_str(), 1);
        m_server = std::make_unique<Child>(std::vector<std::string>{
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + m_socket,
            std::string("--load=module-null-sink rate=8000 channels=1 sink_name=") + kSink});
        running = m_server->started() && eventually([&] { return acceptsUnix(m_socket); }, 5s);
    }

    // Records the null sink's monitor into `file` (raw 16-bit samples at 8 kHz) while it lives.
    std::unique_ptr<Child> record(const std::string& file) const
    {
        return std::make_unique<Child>(std::vector<std::string>{"parec", "--server=unix:" + m_socket,
                                                                std::string("--device=") + kSink + ".monitor",
                                                                "--raw", "--format=s16le", "--rate=8000",
                                                                "--channels=1", "--latency-msec=20"},
                                       file);
    }

    std::string server() const { return "unix:" + m_socket; }
    const std::string& folder() const { return m_dir.path(); }
    // Stops the server as a debugger or a frozen desktop would: it takes connections and answers
    // nothing (SIGSTOP; it is killed all the same when the object goes).
    void freeze() const { m_server->signal(SIGSTOP); }
    bool running = false;

private:
    ScratchDir m_dir{"zyn_pulse"};
    std::string m_socket;
    std::unique_ptr<Child> m_server;
};

std::vector<int16_t> samplesOf(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// The samples the port hands its output, as the seam sees them.
class TapRecorder
{
public:
    PortSound::PcmTap tap()
    {
        return [this](const int16_t* samples, size_t count) {
            std::lock_guard lock(m_lock);
            m_samples.insert(m_samples.end(), samples, samples + count);
        };
    }
    std::vector<int16_t> samples() const
    {
        std::lock_guard lock(m_lock);
        return m_samples;
    }

private:
    mutable std::mutex m_lock;
    std::vector<int16_t> m_samples;
};

// Whether an earlier case of this process may have used the audio library, which reads the
// sound server's address once per process: a later case cannot point it at a server of its own.
// Every case here that may play calls it (under CTest each case has a process of its own).
bool audioLibraryUsedBefore()
{
    static std::atomic<bool> used{false};
    return used.exchange(true);
}

class DomeSound : public LivePreview
{
protected:
    void SetUp() override
    {
        LivePreview::SetUp();
        PortSound::setTap(tap.tap());
        firstToPlay = !audioLibraryUsedBefore();
    }
    void TearDown() override
    {
        LivePreview::TearDown();
        PortSound::setTap({});
        PortSound::setCaptureFeed({});
    }

    // No sound server: libpulse is pointed at a socket that does not exist (and so starts none).
    static void withoutSoundServer() { setenv("PULSE_SERVER", "unix:/nonexistent/zyn-no-sound", 1); }

    void startDome(const devsim::RtspKnobs& knobs = {})
    {
        startDevices(fleetOptions({.count = 1}), [](DeviceInfo& r) { r.Manufacturery = "ZE_DIVU"; });
        makeDome(0, knobs);
    }

    TapRecorder tap;
    bool firstToPlay = false;
};

// The dome's tone (peak 8000) in each law its SDP may name. At volume 50 its loudest sample is
// near 3,700 in either law when decoded right, and near 12,000 when decoded by the other one: the
// peak shows a mix-up of the laws, which the tone's frequency would not.
struct ToneRow
{
    const char* name;
    const char* rtpmap; // as the dome's SDP names the law
};

void PrintTo(const ToneRow& row, std::ostream* os)
{
    *os << row.name;
}

const ToneRow kToneRows[] = {
    {"A-law", "PCMA"},
    {"mu-law", "pcmu"},
};

class DomeTone : public DomeSound, public ::testing::WithParamInterface<ToneRow>
{};

TEST_P(DomeTone, IsHeardOnceTheSoundIsStarted)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // Set before the first use of the audio library, which reads it once.
    // Under ThreadSanitizer the seam only: Qt Multimedia and libpulse hand their audio records
    // between their own threads by means it does not see, and it reports them as races.
    NullSinkServer server(!kThreadSanitizer && firstToPlay);
    const bool real = server.running;
    if (real)
        setenv("PULSE_SERVER", server.server().c_str(), 1);
    else
        withoutSoundServer();
    std::fprintf(stderr, "the tone is heard %s\n",
                 real ? "through the real audio output (PulseAudio, null sink)" : "at the port's seam");

    startDome({.audioCodec = GetParam().rtpmap});
    ASSERT_TRUE(controller->startAsync(mac(0)));
    ASSERT_TRUE(waitStates({3, 7, 9}));
    ASSERT_TRUE(waitPicture());
    EXPECT_TRUE(tap.samples().empty()) << "the preview is silent until its sound is started";

    std::unique_ptr<Child> recorder;
    const std::string recording = server.folder() + "/monitor.raw";
    if (real)
        recorder = server.record(recording);
    controller->rtsp().setVolume(50);
    ASSERT_TRUE(eventually([&] { return tap.samples().size() >= kListenSamples; }));
    const std::vector<int16_t> seam = tap.samples();
    EXPECT_NEAR(toneFrequency(seam), kToneHz, kToleranceHz);
    EXPECT_GT(peakOf(seam), 3000) << "the tone's 8000 at volume 50";
    EXPECT_LT(peakOf(seam), 4500) << "decoded by the law the stream names";
    if (!real) {
        if (kThreadSanitizer)
            return;
        GTEST_SKIP() << (firstToPlay ? "no sound server could run here"
                                     : "an earlier case chose the sound server")
                     << ": the tone was heard at the port's seam only";
    }
    ASSERT_TRUE(eventually([&] { return toneFrequency(samplesOf(recording)) > 0; }));
    recorder->end();
    EXPECT_NEAR(toneFrequency(samplesOf(recording)), kToneHz, kToleranceHz) << "read back from the monitor";
}

INSTANTIATE_TEST_SUITE_P(Laws, DomeTone, ::testing::ValuesIn(kToneRows), RowName());

// Where no sound can be played, the picture plays on, the port's sound is off with one log line,
// and no call waits for long: no server at all, or one that takes connections and never answers.
struct UnusableSoundRow
{
    const char* name;
    bool frozenServer;
};

void PrintTo(const UnusableSoundRow& row, std::ostream* os)
{
    *os << row.name;
}

const UnusableSoundRow kUnusableSoundRows[] = {
    {"no sound server", false},
    {"sound server stopped", true},
};

class DomeWithoutSound : public DomeSound, public ::testing::WithParamInterface<UnusableSoundRow>
{};

TEST_P(DomeWithoutSound, ThePictureStillPlaysAndOneLineSaysSo)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    NullSinkServer server(GetParam().frozenServer && firstToPlay);
    if (GetParam().frozenServer) {
        if (!firstToPlay)
            GTEST_SKIP() << "an earlier case chose the sound server";
        if (!server.running)
            GTEST_SKIP() << "no sound server could run here";
        server.freeze();
        setenv("PULSE_SERVER", server.server().c_str(), 1);
    } else {
        withoutSoundServer();
    }
    PortSound::setTap({});
    startDome();
    ASSERT_TRUE(controller->startAsync(mac(0)));
    ASSERT_TRUE(waitStates({3, 7, 9}));
    const auto asked = std::chrono::steady_clock::now();
    controller->rtsp().setVolume(50);
    EXPECT_LT(msSince(asked), PortSound::kAnswerMs + 2000) << "the port waits for its sound a bounded time";
    controller->rtsp().setVolume(60);
    surface->clear();
    EXPECT_TRUE(waitPicture()) << "new pictures after the sound was asked for";
    EXPECT_TRUE(eventually([&] { return MEDIA_PLAY_HeldSamples(controller->rtsp().port()) > 0; }));
    EXPECT_FALSE(controller->rtsp().startTalk(0)) << "no audio input either";
    const std::string log = logText();
    const size_t first = log.find("sound is off");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("sound is off", first + 1), std::string::npos) << "one line";
}

INSTANTIATE_TEST_SUITE_P(Servers, DomeWithoutSound, ::testing::ValuesIn(kUnusableSoundRows), RowName());

TEST_F(DomeSound, AFedSourceReachesTheDeviceAsTalkPacketsInOrder)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    withoutSoundServer();
    constexpr size_t kFrames = 6;
    std::vector<int16_t> spoken(kFrames * PortSound::kCaptureFrameSamples);
    for (size_t i = 0; i < spoken.size(); ++i)
        spoken[i] = static_cast<int16_t>(int(i * 397 % 24000) - 12000);
    auto given = std::make_shared<std::atomic<size_t>>(0);
    PortSound::setCaptureFeed([spoken, given](int16_t* out, size_t room) {
        const size_t n = std::min(room, spoken.size() - given->load());
        std::copy_n(spoken.begin() + std::ptrdiff_t(given->load()), n, out);
        *given += n;
        return n;
    });
    startDome();
    ASSERT_TRUE(controller->startAsync(mac(0)));
    ASSERT_TRUE(waitStates({3, 7, 9}));
    ASSERT_TRUE(controller->rtsp().startTalk(0));

    const auto talk = [&] {
        std::vector<devsim::JournalEntry> out;
        for (devsim::JournalEntry& e : fleet->journal())
            if (e.service == "rtsp" && e.method == "RTP")
                out.push_back(std::move(e));
        return out;
    };
    ASSERT_TRUE(eventually([&] { return talk().size() >= kFrames; }));
    controller->rtsp().stopTalk();
    const std::vector<devsim::JournalEntry> packets = talk();
    ASSERT_EQ(packets.size(), kFrames);
    std::vector<uint8_t> expected(PortSound::kCaptureFrameSamples);
    for (size_t k = 0; k < kFrames; ++k) {
        const std::string& p = packets[k].body;
        ASSERT_EQ(p.size(), 12 + PortSound::kCaptureFrameSamples) << "packet " << k;
        EXPECT_EQ(packets[k].path, "channel 0");
        EXPECT_EQ(static_cast<uint8_t>(p[1]), 0x88) << "marker, payload type 8";
        const int sequence = static_cast<uint8_t>(p[2]) << 8 | static_cast<uint8_t>(p[3]);
        EXPECT_EQ(sequence, int(k)) << "in order";
        encodeG711(G711Law::ALaw, spoken.data() + k * PortSound::kCaptureFrameSamples,
                   PortSound::kCaptureFrameSamples, expected.data());
        EXPECT_EQ(p.substr(12), std::string(expected.begin(), expected.end())) << "packet " << k;
    }
}

// The capture frames a callback was given, whole (header and G.711 bytes).
using CapturedFrames = Reports<std::string>;

void collectFrame(int /*value*/, const uint8_t* frame, int length, void* user)
{
    static_cast<CapturedFrames*>(user)->add(
        std::string(reinterpret_cast<const char*>(frame), size_t(length)));
}

std::string captureFrameOf(G711Law law, const std::vector<int16_t>& samples)
{
    std::string frame("\x00\x01\xA0\x00", PortSound::kFrameHeaderBytes);
    std::vector<uint8_t> bytes(samples.size());
    encodeG711(law, samples.data(), samples.size(), bytes.data());
    return frame + std::string(bytes.begin(), bytes.end());
}

class PortSoundCapture : public ::testing::Test
{
protected:
    void SetUp() override { setenv("PULSE_SERVER", "unix:/nonexistent/zyn-no-sound", 1); }
    void TearDown() override { PortSound::setCaptureFeed({}); }
};

// A second start on a capturing port takes over: after its return every frame goes to the new
// callback, in the new mode's law, and the first is given at most the one that was under way.
TEST_F(PortSoundCapture, ASecondStartReplacesTheCallbackAndTheLaw)
{
    std::vector<int16_t> spoken(PortSound::kCaptureFrameSamples);
    for (size_t i = 0; i < spoken.size(); ++i)
        spoken[i] = static_cast<int16_t>(int(i * 397 % 24000) - 12000);
    PortSound::setCaptureFeed([spoken](int16_t* out, size_t room) { // one frame a tick
        const size_t n = std::min(room, spoken.size());
        std::copy_n(spoken.begin(), n, out);
        return n;
    });
    CapturedFrames first;
    CapturedFrames second;
    MEDIA_PLAY_PORT port = nullptr;
    ASSERT_TRUE(MEDIA_PLAY_CreatePort(&port));
    const std::unique_ptr<MediaPlayPort, bool (*)(MEDIA_PLAY_PORT)> owned(port, MEDIA_PLAY_DestroyPort);

    ASSERT_TRUE(MEDIA_PLAY_StartAudioCapture(port, collectFrame, &first, kShflAudioALaw));
    ASSERT_TRUE(first.waitFor([](const auto& all) { return !all.empty(); }, 10s));
    ASSERT_TRUE(MEDIA_PLAY_StartAudioCapture(port, collectFrame, &second, kShflAudioMuLaw));
    const size_t firstCount = first.size();
    ASSERT_TRUE(second.waitFor([](const auto& all) { return all.size() >= 3; }, 10s));
    EXPECT_TRUE(MEDIA_PLAY_StopAudioCapture(port));

    EXPECT_LE(first.size(), firstCount + 1)
        << "the first callback is given nothing new after the second start";
    EXPECT_EQ(first.all().front(), captureFrameOf(G711Law::ALaw, spoken));
    const std::string muLaw = captureFrameOf(G711Law::MuLaw, spoken);
    EXPECT_EQ(second.count([&](const std::string& f) { return f == muLaw; }), second.size()) << "all mu-law";
}

// A port fed far more sound than it plays holds about one second of it.
TEST(PortSoundFlood, HoldsAtMostOneSecond)
{
    audioLibraryUsedBefore();
    setenv("PULSE_SERVER", "unix:/nonexistent/zyn-no-sound", 1);
    MEDIA_PLAY_PORT port = nullptr;
    ASSERT_TRUE(MEDIA_PLAY_CreatePort(&port));
    ASSERT_TRUE(MEDIA_PLAY_OpenStream(port, 0));
    std::vector<uint8_t> payload = {0x00, 0x01, 0xA0, 0x00};
    payload.resize(4 + 320, 0xD5);
    const ShflMediaInfo info = audioMediaInfo(1);
    const std::vector<uint8_t> frame = buildShflFrame(payload, kShflAudio, &info, shflTimeNow());
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(MEDIA_PLAY_InputData(port, frame.data(), uint32_t(frame.size())));
    EXPECT_EQ(MEDIA_PLAY_HeldSamples(port), 0u) << "a port whose sound never started keeps nothing";
    ASSERT_TRUE(MEDIA_PLAY_PlaySound(port));
    for (int i = 0; i < 2000; ++i) // 80 seconds of sound
        ASSERT_TRUE(MEDIA_PLAY_InputData(port, frame.data(), uint32_t(frame.size())));
    EXPECT_EQ(MEDIA_PLAY_HeldSamples(port), PortSound::kHeldSamples);
    EXPECT_TRUE(MEDIA_PLAY_CloseStream(port));
    EXPECT_EQ(MEDIA_PLAY_HeldSamples(port), 0u);
    EXPECT_TRUE(MEDIA_PLAY_DestroyPort(port));
}

} // namespace
} // namespace zyn::test
