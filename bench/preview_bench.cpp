// Glass-to-glass latency of the live preview. A simulated device sends its H.264 pattern (320 x
// 240, 25 fps) for 10 s; the play controller connects, opens the stream and its player presents
// the pictures on a surface whose repaint runs on the GUI thread. Each repainted picture's frame
// number, read from the pattern's blocks, gives its latency against the time devsim sent that
// frame (the first repaint of each number counts).
//
// The floor, in the same run: the same encoder and pattern sent over a plain loopback TCP socket
// and decoded by libavcodec as soon as each frame is read. Printed: the median and 95th percentile
// of both, their ratio, and the pipeline's figures in frame intervals (40 ms).
//
// Run: build/default/bench/preview_bench (it re-runs itself in a private network namespace).

#include "../tests/support/DevsimFleet.h"
#include "common/MainThread.h"
#include "devsim/LiveVideo.h"
#include "liveview/PlayController.h"
#include "liveview/VideoSurface.h"
#include "registry/DeviceManager.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRun = std::chrono::seconds(10);
constexpr double kFrameMs = 40.0;

// First time each frame number was seen (steady-clock µs).
class Arrivals
{
public:
    void seen(uint32_t number, int64_t us)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_first.emplace(number, us);
    }
    std::map<uint32_t, int64_t> all() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_first;
    }

private:
    mutable std::mutex m_mutex;
    std::map<uint32_t, int64_t> m_first;
};

uint32_t numberOf(const QImage& picture)
{
    return devsim::readFrameNumber([&](int x, int y) { return qGray(picture.pixel(x, y)); }, picture.width(),
                                   picture.height());
}

// Latencies in ms of the frames both maps know.
std::vector<double> latencies(const std::map<uint32_t, int64_t>& sent,
                              const std::map<uint32_t, int64_t>& seen)
{
    std::vector<double> out;
    for (const auto& [number, at] : seen)
        if (auto it = sent.find(number); it != sent.end() && at >= it->second)
            out.push_back(static_cast<double>(at - it->second) / 1000.0);
    std::sort(out.begin(), out.end());
    return out;
}

double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const size_t i =
        std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5));
    return sorted[i];
}

// ---- The floor: the same frames over a plain socket, decoded at once ------------------------

class Floor
{
public:
    bool start()
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.200", &a.sin_addr);
        socklen_t length = sizeof a;
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 1) != 0
            || getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return false;
        m_send = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(m_send, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return false;
        m_receive = accept(m_listen, nullptr, nullptr);
        const int on = 1;
        setsockopt(m_send, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        m_reader = std::thread([this] { read(); });
        m_sender = std::make_unique<devsim::LiveSender>(devsim::LiveCodec::H264, devsim::LiveVideoKnobs{},
                                                        devsim::HelloProfile{},
                                                        [this](devsim::LivePacket p) { send(p); });
        m_sender->start();
        return m_receive >= 0;
    }

    void finish()
    {
        m_sender.reset();
        shutdown(m_send, SHUT_RDWR);
        if (m_reader.joinable())
            m_reader.join();
        close(m_send);
        close(m_receive);
        close(m_listen);
    }

    std::map<uint32_t, int64_t> sent() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    Arrivals decoded;

private:
    void send(const devsim::LivePacket& p)
    {
        const auto size = static_cast<uint32_t>(p.packet.size());
        std::string wire(reinterpret_cast<const char*>(&size), 4);
        wire += p.packet;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sent.emplace(p.number, devsim::steadyMicros());
        }
        for (size_t at = 0; at < wire.size();) {
            const ssize_t n = ::send(m_send, wire.data() + at, wire.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += static_cast<size_t>(n);
        }
    }

    bool readExactly(char* out, size_t size)
    {
        for (size_t at = 0; at < size;) {
            const ssize_t n = ::read(m_receive, out + at, size - at);
            if (n <= 0)
                return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }

    void read()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext* c = avcodec_alloc_context3(codec);
        c->flags |= AV_CODEC_FLAG_LOW_DELAY;
        c->thread_type = FF_THREAD_SLICE;
        avcodec_open2(c, codec, nullptr);
        AVFrame* frame = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        uint32_t size = 0;
        std::string data;
        while (readExactly(reinterpret_cast<char*>(&size), 4)) {
            data.resize(size);
            if (!readExactly(data.data(), size))
                break;
            if (size <= 56)
                continue;
            packet->data = reinterpret_cast<uint8_t*>(data.data() + 56);
            packet->size = static_cast<int>(size - 56);
            if (avcodec_send_packet(c, packet) < 0)
                continue;
            while (avcodec_receive_frame(c, frame) == 0) {
                const AVFrame* f = frame;
                const uint32_t number = devsim::readFrameNumber(
                    [f](int x, int y) { return f->data[0][y * f->linesize[0] + x]; }, f->width, f->height);
                decoded.seen(number, devsim::steadyMicros());
            }
        }
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&c);
    }

    int m_listen = -1;
    int m_send = -1;
    int m_receive = -1;
    mutable std::mutex m_mutex;
    std::map<uint32_t, int64_t> m_sent;
    std::unique_ptr<devsim::LiveSender> m_sender;
    std::thread m_reader;
};

std::map<uint32_t, int64_t> sentTimes(const devsim::Fleet& fleet)
{
    std::map<uint32_t, int64_t> out;
    for (const devsim::LiveFrameSent& f : fleet.liveFramesSent(0))
        out.emplace(f.number, f.sentUs);
    return out;
}

void print(const char* name, const std::vector<double>& sorted)
{
    std::printf("%-34s frames %4zu   median %7.2f ms   p95 %7.2f ms\n", name, sorted.size(),
                percentile(sorted, 0.5), percentile(sorted, 0.95));
}

} // namespace

int main(int argc, char** argv)
{
    if (!zyn::test::runProgramInPrivateNetns(argc, argv, "preview_bench"))
        return 1;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    zyn::MainThread::instance();

    devsim::FleetOptions options;
    options.count = 1;
    options.password = "Bench-pw-1";
    std::string error;
    auto fleet = zyn::test::startFleet(options, &error);
    if (!fleet) {
        std::fprintf(stderr, "preview_bench: %s\n", error.c_str());
        return 1;
    }
    const devsim::DeviceState d = fleet->device(0);
    auto record = std::make_shared<zyn::DeviceInfo>();
    record->mac = d.mac;
    record->ip1 = d.loopback;
    record->dataPort = d.dataPort;
    record->productSeries = d.type;
    zyn::DeviceManager::instance().addDevice(record, false);

    Arrivals presented;
    auto surface = std::make_shared<zyn::VideoSurface>();
    surface->attach([&] {
        const QImage picture = surface->picture();
        if (!picture.isNull())
            presented.seen(numberOf(picture), devsim::steadyMicros());
    });
    auto controller = std::make_unique<zyn::PlayController>();
    controller->setUser("admin").setPassword(options.password);
    controller->setDisplay(surface, QRect(0, 0, 320, 240));
    controller->startAsync(d.mac);

    Floor floor;
    if (!floor.start()) {
        std::fprintf(stderr, "preview_bench: the floor's loopback socket did not open\n");
        return 1;
    }
    const auto end = Clock::now() + kRun;
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    floor.finish();
    controller->release();
    surface->detach();

    const std::vector<double> pipeline = latencies(sentTimes(*fleet), presented.all());
    const std::vector<double> bare = latencies(floor.sent(), floor.decoded.all());
    std::printf("glass-to-glass latency, H.264 320 x 240 at 25 fps, %lld s\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kRun).count()));
    print("preview (devsim -> surface repaint)", pipeline);
    print("floor (socket -> libavcodec)", bare);
    const double floorMedian = percentile(bare, 0.5);
    const double floorP95 = percentile(bare, 0.95);
    if (floorMedian > 0 && floorP95 > 0)
        std::printf("ratio preview / floor               median %7.1f x    p95 %7.1f x\n",
                    percentile(pipeline, 0.5) / floorMedian, percentile(pipeline, 0.95) / floorP95);
    std::printf("preview in frame intervals (40 ms)  median %7.2f      p95 %7.2f\n",
                percentile(pipeline, 0.5) / kFrameMs, percentile(pipeline, 0.95) / kFrameMs);
    controller.reset();
    fleet.reset();
    return pipeline.empty() || bare.empty() ? 1 : 0;
}
