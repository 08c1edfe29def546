#include "liveview/MediaSound.h"

#include "common/Log.h"

#include <QAbstractEventDispatcher>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace zyn {

namespace {

constexpr uint8_t kFrameHeader[PortSound::kFrameHeaderBytes] = {0x00, 0x01, 0xA0, 0x00};
constexpr std::chrono::milliseconds kAnswerWait{PortSound::kAnswerMs};

std::atomic<int> g_volume{PortSound::kDefaultVolume};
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

// The default device of that direction, or a null one when there is none or no application
// object to ask through.
QAudioDevice defaultDevice(bool output)
{
    if (!QCoreApplication::instance())
        return {};
    return output ? QMediaDevices::defaultAudioOutput() : QMediaDevices::defaultAudioInput();
}

// Audio threads whose port is gone while they were still held up (in the sound library): each is
// deleted once it has ended, looked at whenever a port starts its thread or leaves one. One still
// running when the process ends is never deleted (deleting a running thread ends the process).
void keepUntilEnded(std::unique_ptr<QThread> thread)
{
    static std::mutex lock;
    static auto* const left = new std::vector<std::unique_ptr<QThread>>;
    std::lock_guard guard(lock);
    std::erase_if(*left, [](const std::unique_ptr<QThread>& t) { return t->isFinished() && t->wait(0); });
    if (thread)
        left->push_back(std::move(thread));
}

} // namespace

// What the audio thread shares with the port's callers. The thread holds it as well, so a thread
// the port had to leave behind never touches a port that is gone.
struct SoundCore final
{
    // A piece of work for the audio thread and, once it ran, its answer.
    struct Request
    {
        std::function<bool()> work;
        bool done = false;
        bool answer = false;
    };

    // Hands `work` to the audio thread for its next tick; `ask` waits for its answer, at most
    // kAnswerWait, and on a time-out turns the sound off: nothing when the thread gave none.
    std::shared_ptr<Request> post(std::function<bool()> work);
    std::optional<bool> ask(std::function<bool()> work);
    bool waitFinished(std::chrono::steady_clock::time_point deadline);
    void stop();
    // From now on no caller waits for the audio thread and it plays and captures nothing; one log
    // line says why.
    void turnOff(const char* why);
    // One log line for the port (unless it is off already): its sound plays nowhere.
    void tellNoOutput(const char* why);

    void runLoop();
    void serveRequests();
    void openOutput();
    void dropOutput(const char* why);
    bool openInput();
    bool replaceCapture(G711Law law, PortSound::CaptureCallback call, void* data);
    bool startInput(G711Law law, PortSound::CaptureCallback call, void* data);
    void endCapture();
    void closeInput();
    void pumpPlayback();
    void pumpCapture();
    void readCaptured();
    void deliverCaptured();

    std::atomic<bool> off{false};
    std::atomic<bool> toldNoOutput{false};
    std::atomic<bool> toldNoInput{false};

    // Shared with the callers' threads.
    mutable std::mutex lock;
    std::deque<int16_t> held;
    bool playing = false;
    bool capturing = false;
    G711Law captureLaw = G711Law::ALaw;
    PortSound::CaptureCallback callback = nullptr;
    void* user = nullptr;
    std::mutex callbackLock; // held while the capture callback runs

    // Work handed to the audio thread: taken at each tick, under requestLock.
    std::mutex requestLock;
    std::condition_variable served;
    std::condition_variable wake; // a request came, or the end
    std::deque<std::shared_ptr<Request>> requests;
    bool stopping = false;
    bool finished = false; // the audio thread's last act, which the port waits for

    // The audio thread's own.
    std::unique_ptr<QAudioSink> sink;
    QIODevice* sinkIo = nullptr;
    bool outputOpened = false;
    std::unique_ptr<QAudioSource> source;
    QIODevice* sourceIo = nullptr;
    bool fed = false;
    std::vector<int16_t> captured;
    std::vector<int16_t> block;
};

struct PortSound::Impl
{
    ~Impl();
    // Whether the port has an audio thread to ask (started now when it had none).
    bool ensureThread();

    const std::shared_ptr<SoundCore> core = std::make_shared<SoundCore>();
    std::mutex threadLock; // starting and ending the thread
    std::unique_ptr<QThread> thread;
};

// ---- the hand-over -------------------------------------------------------------------------------

std::shared_ptr<SoundCore::Request> SoundCore::post(std::function<bool()> work)
{
    auto request = std::make_shared<Request>();
    request->work = std::move(work);
    std::lock_guard guard(requestLock);
    requests.push_back(request);
    wake.notify_one();
    return request;
}

std::optional<bool> SoundCore::ask(std::function<bool()> work)
{
    if (off)
        return std::nullopt;
    const std::shared_ptr<Request> request = post(std::move(work));
    std::unique_lock guard(requestLock);
    if (served.wait_for(guard, kAnswerWait, [&] { return request->done; }))
        return request->answer;
    guard.unlock();
    turnOff("its audio thread gave no answer in time");
    return std::nullopt;
}

bool SoundCore::waitFinished(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock guard(requestLock);
    return served.wait_until(guard, deadline, [&] { return finished; });
}

void SoundCore::stop()
{
    std::lock_guard guard(requestLock);
    stopping = true;
    wake.notify_one();
}

void SoundCore::turnOff(const char* why)
{
    if (!off.exchange(true))
        ZYN_LOGW("the port's sound is off: %s (capture too)", why);
}

void SoundCore::tellNoOutput(const char* why)
{
    if (!off && !toldNoOutput.exchange(true))
        ZYN_LOGW("the port's sound is off: %s", why);
}

// The audio thread: every tick (or at once for a request) it serves the requests, moves the
// sound, and lets the output's and the input's own timers and events run (through the thread's
// event dispatcher, which needs no application object); the output and the input end with it,
// and so does a thread turned off while it was held up.
void SoundCore::runLoop()
{
    QAbstractEventDispatcher* events = QThread::currentThread()->eventDispatcher();
    for (;;) {
        serveRequests();
        if (off)
            break;
        pumpPlayback();
        pumpCapture();
        if (events)
            events->processEvents(QEventLoop::AllEvents);
        std::unique_lock guard(requestLock);
        wake.wait_for(guard, std::chrono::milliseconds(PortSound::kTickMs),
                      [&] { return !requests.empty() || stopping; });
        if (stopping)
            break;
    }
    source.reset();
    sink.reset();
    std::lock_guard guard(requestLock);
    finished = true;
    for (const std::shared_ptr<Request>& request : requests)
        request->done = true; // nothing waits in vain; the answer is no
    requests.clear();
    served.notify_all();
}

void SoundCore::serveRequests()
{
    std::deque<std::shared_ptr<Request>> now;
    {
        std::lock_guard guard(requestLock);
        now.swap(requests);
    }
    for (const std::shared_ptr<Request>& request : now) {
        const bool answer = !off && request->work();
        std::lock_guard guard(requestLock);
        request->answer = answer;
        request->done = true;
    }
    std::lock_guard guard(requestLock);
    served.notify_all();
}

PortSound::Impl::~Impl()
{
    std::lock_guard guard(threadLock);
    if (!thread)
        return;
    core->stop();
    // The wait for `finished` is seen by every checker as the end of the thread's work (unlike
    // the thread's own end, which follows at once).
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    if (core->waitFinished(deadline) && thread->wait(QDeadlineTimer(deadline)))
        return;
    core->turnOff("its audio thread did not end in time and is left to end on its own");
    keepUntilEnded(std::move(thread));
}

bool PortSound::Impl::ensureThread()
{
    std::lock_guard guard(threadLock);
    if (thread || core->off)
        return !core->off;
    keepUntilEnded(nullptr);
    thread.reset(QThread::create([core = core] { core->runLoop(); }));
    thread->setObjectName(QStringLiteral("port sound"));
    thread->start();
    if (thread->isRunning()) // it runs until it is stopped or off
        return true;
    thread.reset();
    core->turnOff("its audio thread did not start");
    return false;
}

// ---- the audio thread's work ---------------------------------------------------------------------

void SoundCore::openOutput()
{
    if (outputOpened)
        return;
    outputOpened = true;
    const QAudioDevice device = defaultDevice(true);
    if (device.isNull())
        return tellNoOutput("no audio output");
    sink = std::make_unique<QAudioSink>(device, pcmFormat());
    sinkIo = sink->start();
    if (!sinkIo)
        dropOutput("the audio output did not start");
}

void SoundCore::dropOutput(const char* why)
{
    tellNoOutput(why);
    sinkIo = nullptr;
    sink.reset();
}

bool SoundCore::openInput()
{
    fed = static_cast<bool>(feed());
    if (fed)
        return true;
    const QAudioDevice device = defaultDevice(false);
    const char* missing = device.isNull() ? "no audio input" : nullptr;
    if (!missing) {
        source = std::make_unique<QAudioSource>(device, pcmFormat());
        sourceIo = source->start();
        if (sourceIo)
            return true;
        source.reset();
        missing = "the audio input did not start";
    }
    if (!toldNoInput.exchange(true))
        ZYN_LOGW("the port's capture is off: %s", missing);
    return false;
}

// A port that captures already keeps its input and takes the new callback, user data and law.
bool SoundCore::replaceCapture(G711Law law, PortSound::CaptureCallback call, void* data)
{
    std::lock_guard guard(lock);
    if (!capturing)
        return false;
    captureLaw = law;
    callback = call;
    user = data;
    return true;
}

bool SoundCore::startInput(G711Law law, PortSound::CaptureCallback call, void* data)
{
    if (replaceCapture(law, call, data))
        return true;
    if (!openInput())
        return false;
    std::lock_guard guard(lock);
    capturing = true;
    captureLaw = law;
    callback = call;
    user = data;
    return true;
}

// Returns once no capture callback runs; the next one would see the capture stopped.
void SoundCore::endCapture()
{
    {
        std::lock_guard guard(lock);
        capturing = false;
    }
    std::lock_guard delivering(callbackLock);
}

void SoundCore::closeInput()
{
    bool open = false;
    {
        std::lock_guard guard(lock);
        open = capturing;
    }
    if (open) // started again since
        return;
    source.reset();
    sourceIo = nullptr;
    captured.clear();
}

void SoundCore::pumpPlayback()
{
    if (sink && sink->error() != QAudio::NoError && sink->error() != QAudio::UnderrunError)
        dropOutput("the audio output reported an error");
    const PortSound::PcmTap seen = tap();
    size_t room = 0;
    if (sinkIo)
        room = static_cast<size_t>(std::max<qsizetype>(0, sink->bytesFree())) / sizeof(int16_t);
    else if (seen)
        room = PortSound::kHeldSamples;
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

void SoundCore::pumpCapture()
{
    {
        std::lock_guard guard(lock);
        if (!capturing)
            return;
    }
    readCaptured();
    deliverCaptured();
}

void SoundCore::readCaptured()
{
    constexpr size_t kMost = PortSound::kHeldSamples;
    if (fed) {
        if (const PortSound::PcmFeed give = feed()) {
            const size_t before = captured.size();
            captured.resize(before + kMost);
            captured.resize(before + std::min(kMost, give(captured.data() + before, kMost)));
        }
    } else if (sourceIo) {
        const QByteArray bytes = sourceIo->readAll();
        const auto* samples = reinterpret_cast<const int16_t*>(bytes.constData());
        captured.insert(captured.end(), samples, samples + bytes.size() / qsizetype(sizeof(int16_t)));
    }
}

// Every whole frame captured goes to the callback of the moment, in its law, under callbackLock:
// a stop waits for it.
void SoundCore::deliverCaptured()
{
    std::lock_guard delivering(callbackLock);
    constexpr size_t kSamples = PortSound::kCaptureFrameSamples;
    uint8_t frame[PortSound::kFrameHeaderBytes + kSamples];
    std::copy(std::begin(kFrameHeader), std::end(kFrameHeader), frame);
    size_t at = 0;
    for (; captured.size() - at >= kSamples; at += kSamples) {
        G711Law law = G711Law::ALaw;
        PortSound::CaptureCallback call = nullptr;
        void* data = nullptr;
        {
            std::lock_guard guard(lock);
            if (!capturing)
                break;
            law = captureLaw;
            call = callback;
            data = user;
        }
        encodeG711(law, captured.data() + at, kSamples, frame + PortSound::kFrameHeaderBytes);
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
    std::lock_guard guard(d->core->lock);
    std::deque<int16_t>& held = d->core->held;
    held.insert(held.end(), samples.begin(), samples.end());
    if (held.size() > kHeldSamples) // the oldest give way
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(held.size() - kHeldSamples));
}

void PortSound::startPlaying()
{
    if (playing())
        return;
    SoundCore* core = d->core.get(); // the thread keeps it while the work waits
    if (d->ensureThread())
        core->ask([core] {
            core->openOutput();
            return true;
        });
    std::lock_guard guard(core->lock);
    core->playing = true;
}

bool PortSound::playing() const
{
    std::lock_guard guard(d->core->lock);
    return d->core->playing;
}

void PortSound::clear()
{
    std::lock_guard guard(d->core->lock);
    d->core->held.clear();
}

size_t PortSound::heldSamples() const
{
    std::lock_guard guard(d->core->lock);
    return d->core->held.size();
}

bool PortSound::startCapture(G711Law law, CaptureCallback callback, void* user)
{
    SoundCore* core = d->core.get();
    if (!callback)
        return false;
    // At once, without the audio thread: the caller may hold a lock the callback under way needs.
    if (core->replaceCapture(law, callback, user))
        return true;
    if (!d->ensureThread())
        return false;
    return core->ask([=] { return core->startInput(law, callback, user); }).value_or(false);
}

void PortSound::stopCapture()
{
    SoundCore* core = d->core.get();
    core->endCapture();
    std::lock_guard guard(d->threadLock);
    if (d->thread)
        core->post([core] {
            core->closeInput();
            return true;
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
