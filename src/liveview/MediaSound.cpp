#include "liveview/MediaSound.h"

#include "common/Log.h"

#include <QAbstractEventDispatcher>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMediaDevices>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace zyn {

namespace {

constexpr uint8_t kFrameHeader[PortSound::kFrameHeaderBytes] = {0x00, 0x01, 0xA0, 0x00};

std::atomic<int> g_volume{PortSound::kDefaultVolume};
std::atomic<bool> g_toldNoOutput{false};
std::atomic<bool> g_toldNoInput{false};
std::mutex g_seamLock;
PortSound::PcmTap g_tap; // under g_seamLock
PortSound::PcmFeed g_feed; // under g_seamLock

PortSound::PcmTap tap()
{
    std::lock_guard lock(g_seamLock);
    return g_tap;
}

PortSound::PcmFeed feed()
{
    std::lock_guard lock(g_seamLock);
    return g_feed;
}

QAudioFormat pcmFormat()
{
    QAudioFormat format;
    format.setSampleRate(PortSound::kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// The default device of that direction, or a null one (with one log line per process) when there
// is none or no application object to ask through.
QAudioDevice defaultDevice(bool output)
{
    QAudioDevice device;
    if (QCoreApplication::instance())
        device = output ? QMediaDevices::defaultAudioOutput() : QMediaDevices::defaultAudioInput();
    std::atomic<bool>& told = output ? g_toldNoOutput : g_toldNoInput;
    if (device.isNull() && !told.exchange(true))
        ZYN_LOGW("no audio %s: the preview's sound is %s", output ? "output" : "input",
                 output ? "not played" : "not captured");
    return device;
}

} // namespace

struct PortSound::Impl
{
    ~Impl();

    void ensureThread();
    // Runs `work` on the audio thread at its next tick and waits for it.
    void onThread(std::function<void()> work);
    void runLoop();
    void serveRequests();
    void openOutput();
    bool openInput();
    void tick();
    void pumpPlayback();
    void pumpCapture();
    void dropOutput(const char* why);

    // Shared with the callers' threads.
    mutable std::mutex lock;
    std::deque<int16_t> held;
    bool playing = false;
    bool capturing = false;
    G711Law captureLaw = G711Law::ALaw;
    CaptureCallback callback = nullptr;
    void* user = nullptr;

    // Work handed to the audio thread: taken at each tick, under requestLock.
    std::mutex requestLock;
    std::condition_variable served;
    std::condition_variable wake; // a request came
    std::deque<std::function<void()>> requests;
    uint64_t requestsPosted = 0;
    uint64_t requestsServed = 0;
    bool finished = false; // the audio thread's last act, which the destructor waits for

    std::mutex threadLock; // starting and ending the thread
    std::unique_ptr<QThread> thread;

    // The audio thread's own.
    bool stopping = false;
    std::unique_ptr<QAudioSink> sink;
    QIODevice* sinkIo = nullptr;
    bool outputOpened = false;
    std::unique_ptr<QAudioSource> source;
    QIODevice* sourceIo = nullptr;
    bool fed = false;
    std::vector<int16_t> captured;
    std::vector<int16_t> block;
};

PortSound::Impl::~Impl()
{
    std::lock_guard guard(threadLock);
    if (!thread)
        return;
    onThread([this] { stopping = true; });
    {
        // Seen by every checker as the end of the thread's work (unlike the join below).
        std::unique_lock done(requestLock);
        served.wait(done, [&] { return finished; });
    }
    thread->wait();
}

void PortSound::Impl::ensureThread()
{
    std::lock_guard guard(threadLock);
    if (thread)
        return;
    thread.reset(QThread::create([this] { runLoop(); }));
    thread->setObjectName(QStringLiteral("port sound"));
    thread->start();
}

// The audio thread: every tick (or at once for a request) it serves the requests, moves the
// sound, and lets the output's and the input's own timers and events run (through the thread's
// event dispatcher, which needs no application object); the output and the input end with it.
void PortSound::Impl::runLoop()
{
    QAbstractEventDispatcher* events = QThread::currentThread()->eventDispatcher();
    while (!stopping) {
        serveRequests();
        tick();
        if (events)
            events->processEvents(QEventLoop::AllEvents);
        std::unique_lock guard(requestLock);
        wake.wait_for(guard, std::chrono::milliseconds(kTickMs), [&] { return !requests.empty(); });
    }
    source.reset();
    sink.reset();
    serveRequests(); // nothing waits in vain
    std::lock_guard guard(requestLock);
    finished = true;
    served.notify_all();
}

void PortSound::Impl::onThread(std::function<void()> work)
{
    std::unique_lock guard(requestLock);
    requests.push_back(std::move(work));
    const uint64_t mine = ++requestsPosted;
    wake.notify_one();
    served.wait(guard, [&] { return requestsServed >= mine; });
}

void PortSound::Impl::serveRequests()
{
    std::deque<std::function<void()>> now;
    {
        std::lock_guard guard(requestLock);
        now.swap(requests);
    }
    for (const std::function<void()>& work : now)
        work();
    std::lock_guard guard(requestLock);
    requestsServed += now.size();
    served.notify_all();
}

void PortSound::Impl::openOutput()
{
    if (outputOpened)
        return;
    outputOpened = true;
    const QAudioDevice device = defaultDevice(true);
    if (device.isNull())
        return;
    sink = std::make_unique<QAudioSink>(device, pcmFormat());
    sinkIo = sink->start();
    if (!sinkIo)
        dropOutput("it did not start");
}

void PortSound::Impl::dropOutput(const char* why)
{
    ZYN_LOGW("audio output given up: %s", why);
    sinkIo = nullptr;
    sink.reset();
}

bool PortSound::Impl::openInput()
{
    fed = static_cast<bool>(feed());
    if (fed)
        return true;
    const QAudioDevice device = defaultDevice(false);
    if (device.isNull())
        return false;
    source = std::make_unique<QAudioSource>(device, pcmFormat());
    sourceIo = source->start();
    if (sourceIo)
        return true;
    ZYN_LOGW("audio input did not start");
    source.reset();
    return false;
}

void PortSound::Impl::tick()
{
    pumpPlayback();
    pumpCapture();
}

void PortSound::Impl::pumpPlayback()
{
    if (sink && sink->error() != QAudio::NoError && sink->error() != QAudio::UnderrunError)
        dropOutput("it reported an error");
    const PcmTap seen = tap();
    size_t room = 0;
    if (sinkIo)
        room = static_cast<size_t>(std::max<qsizetype>(0, sink->bytesFree())) / sizeof(int16_t);
    else if (seen)
        room = kHeldSamples;
    {
        std::lock_guard guard(lock);
        if (!playing || room == 0 || held.empty())
            return;
        const size_t n = std::min(room, held.size());
        block.assign(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(n));
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(n));
    }
    const int volume = g_volume.load();
    for (int16_t& sample : block)
        sample = static_cast<int16_t>(sample * volume / 100);
    if (seen)
        seen(block.data(), block.size());
    if (sinkIo)
        sinkIo->write(reinterpret_cast<const char*>(block.data()), qint64(block.size() * sizeof(int16_t)));
}

void PortSound::Impl::pumpCapture()
{
    G711Law law = G711Law::ALaw;
    CaptureCallback call = nullptr;
    void* data = nullptr;
    {
        std::lock_guard guard(lock);
        if (!capturing)
            return;
        law = captureLaw;
        call = callback;
        data = user;
    }
    if (fed) {
        if (const PcmFeed give = feed()) {
            const size_t before = captured.size();
            captured.resize(before + kHeldSamples);
            captured.resize(before + std::min(kHeldSamples, give(captured.data() + before, kHeldSamples)));
        }
    } else if (sourceIo) {
        const QByteArray bytes = sourceIo->readAll();
        const auto* samples = reinterpret_cast<const int16_t*>(bytes.constData());
        captured.insert(captured.end(), samples, samples + bytes.size() / qsizetype(sizeof(int16_t)));
    }
    uint8_t frame[kFrameHeaderBytes + kCaptureFrameSamples];
    std::copy(std::begin(kFrameHeader), std::end(kFrameHeader), frame);
    size_t at = 0;
    for (; captured.size() - at >= kCaptureFrameSamples; at += kCaptureFrameSamples) {
        encodeG711(law, captured.data() + at, kCaptureFrameSamples, frame + kFrameHeaderBytes);
        call(0, frame, int(sizeof frame), data);
    }
    captured.erase(captured.begin(), captured.begin() + static_cast<std::ptrdiff_t>(at));
}

// ---- the calls ----------------------------------------------------------------------------------

PortSound::PortSound() : d(std::make_unique<Impl>())
{}

PortSound::~PortSound() = default;

void PortSound::input(G711Law law, const uint8_t* bytes, size_t count)
{
    if (!bytes || count == 0 || !playing())
        return;
    std::vector<int16_t> samples(std::min(count, kHeldSamples));
    decodeG711(law, bytes + (count - samples.size()), samples.size(), samples.data());
    std::lock_guard guard(d->lock);
    d->held.insert(d->held.end(), samples.begin(), samples.end());
    if (d->held.size() > kHeldSamples) // the oldest give way
        d->held.erase(d->held.begin(),
                      d->held.begin() + static_cast<std::ptrdiff_t>(d->held.size() - kHeldSamples));
}

void PortSound::startPlaying()
{
    if (playing())
        return;
    d->ensureThread();
    d->onThread([this] { d->openOutput(); });
    std::lock_guard guard(d->lock);
    d->playing = true;
}

bool PortSound::playing() const
{
    std::lock_guard guard(d->lock);
    return d->playing;
}

void PortSound::clear()
{
    std::lock_guard guard(d->lock);
    d->held.clear();
}

size_t PortSound::heldSamples() const
{
    std::lock_guard guard(d->lock);
    return d->held.size();
}

bool PortSound::startCapture(G711Law law, CaptureCallback callback, void* user)
{
    if (!callback)
        return false;
    d->ensureThread();
    {
        std::lock_guard guard(d->lock);
        if (d->capturing)
            return true;
    }
    bool opened = false;
    d->onThread([&] {
        opened = d->openInput();
        if (!opened)
            return;
        std::lock_guard guard(d->lock);
        d->capturing = true;
        d->captureLaw = law;
        d->callback = callback;
        d->user = user;
    });
    return opened;
}

void PortSound::stopCapture()
{
    {
        std::lock_guard guard(d->threadLock);
        if (!d->thread)
            return;
    }
    d->onThread([this] {
        {
            std::lock_guard guard(d->lock);
            d->capturing = false;
        }
        d->source.reset();
        d->sourceIo = nullptr;
        d->captured.clear();
    });
}

void PortSound::setVolume(int volume)
{
    g_volume = std::clamp(volume, 0, 100);
}

void PortSound::setTap(PcmTap tap)
{
    std::lock_guard lock(g_seamLock);
    g_tap = std::move(tap);
}

void PortSound::setCaptureFeed(PcmFeed feed)
{
    std::lock_guard lock(g_seamLock);
    g_feed = std::move(feed);
}

} // namespace zyn
