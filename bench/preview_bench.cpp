// Two parts, in one run (or the one named: `preview_bench glass`, `preview_bench keys`).
//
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
// Quick keys: the main window (offscreen) over a fleet of 44 simulated devices sorted by address,
// device i in row i: cameras, dome cameras (RTSP), recorders, ONVIF devices and cameras not
// activated. From the dome of row 0 playing, the time from the last of 11 Downs 150 ms apart (row
// 11, a camera), and from the last of 40 Downs 30 ms apart (row 40, a camera), to that camera's
// first picture in the side panel, beside a single click's time on the same row from the same
// start; medians of three rounds and their ratios (goal at most 1.5). Also the requests devsim
// read from a device the keys passed over after the last key: those that open something (goal
// none), and apart from them the stops of streams opened before it (a camera current for 150 ms
// has time to open its stream).
//
// Run: build/default/bench/preview_bench (it re-runs itself in a private network namespace).

#include "../tests/support/DevsimFleet.h"
#include "../tests/support/PatternPicture.h"
#include "app/MainWindow.h"
#include "common/MainThread.h"
#include "devsim/LiveVideo.h"
#include "liveview/PlayController.h"
#include "liveview/VideoSurface.h"
#include "registry/DeviceManager.h"
#include "widgets/SideToolbar.h"
#include "widgets/VideoView.h"

#include "FleetFigures.h"
#include "WindowProcess.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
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

// ---- Quick keys: the window over a simulated fleet ------------------------------------------

namespace keys {

constexpr int kDevices = 44;
constexpr int kRounds = 3;
constexpr auto kPictureLimit = std::chrono::seconds(60);
const std::string kPassword = "Bench-pw-1";

// Device i in row i once sorted by address (the last octets 10 to 53 sort alike as text). Rows 11
// and 40, where the keys end, are activated cameras of the private protocol.
devsim::FleetOptions fleetOptions()
{
    devsim::FleetOptions o;
    o.count = kDevices;
    o.base = "127.0.0.10";
    o.password = kPassword;
    o.types = {"Zyn_IPC", "Zyn_IPC", "Zyn_NVR", "Zyn_IPC", "ONVIF"};
    o.activatedCycle = {true, true, true, true, true, true, true, true, false}; // 8, 17, 26, 35 not
    o.domes = {0, 6, 13, 21, 28, 36};
    return o;
}

int64_t steadyMs(Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Serves the GUI thread's events until `end`.
void serveUntil(Clock::time_point end)
{
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// One measure: from a moment (the click, the last key) to the first picture of the camera the keys or the click
// chose, and the requests devsim read afterwards from a device passed over: those that open
// something (a login, a stream, an RTSP session), and those that end a stream opened before (the
// live stream's stop, 0x202, and TEARDOWN).
struct Measure
{
    double ms = -1; // -1: no picture within the limit
    size_t passedOverRequests = 0;
    size_t passedOverStops = 0;
    std::set<std::string> passedOverWhat; // "row 10 data 0x00000101": the row, service and method
    bool endedOnRow = true;
};

bool endsAStream(const devsim::JournalEntry& e)
{
    return (e.service == "data" && e.method == "0x00000202")
           || (e.service == "rtsp" && e.method == "TEARDOWN");
}

class Window
{
public:
    Window(devsim::Fleet& fleet, MainWindow& window) : m_fleet(fleet), m_window(window)
    {
        m_tree = qobject_cast<QTreeWidget*>(window.currentTree());
        m_surface = window.findChild<SideToolbar*>(QStringLiteral("sideToolbar"))->video()->surface();
        // Every report reaches the window as before, and is noted with the picture the view had
        // then: a picture after a stream opened is that stream's.
        MainWindow* w = &window;
        window.playController()->setStateListener(
            [this, w](const std::string& mac, int state, uint64_t start) {
                w->onPlayState(mac, state, start);
                const QImage shown = m_surface->picture();
                std::lock_guard<std::mutex> lock(m_mutex);
                m_reports.push_back({mac, state, shown.isNull() ? 0 : shown.cacheKey()});
            });
    }

    // Every device has its row, sorted by address.
    bool listed()
    {
        const bool all = zyn::apptest::waitFor(
            [&] {
                for (int i = 0; i < kDevices; ++i)
                    if (!row(i))
                        return false;
                return true;
            },
            std::chrono::seconds(60));
        if (!all)
            return false;
        m_tree->sortItems(MainWindow::ColIp, Qt::AscendingOrder);
        for (int i = 0; i < kDevices; ++i)
            if (m_tree->topLevelItem(i) != row(i))
                return false;
        m_tree->setFocus();
        return true;
    }

    // The dome of row 0 made current from no current row, until its first picture.
    bool playDome()
    {
        m_tree->setCurrentItem(nullptr);
        zyn::apptest::settle();
        const size_t from = reports();
        const auto at = Clock::now();
        m_tree->setCurrentItem(row(0));
        return firstPicture(0, from, at) >= 0;
    }

    Measure click(int device)
    {
        const size_t from = reports();
        QWidget* viewport = m_tree->viewport();
        m_tree->scrollToItem(row(device));
        const QRect place = m_tree->visualItemRect(row(device));
        const QPoint at(std::min(place.center().x(), viewport->width() / 2), place.center().y());
        zyn::apptest::sendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        zyn::apptest::sendMouse(viewport, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        return measure(device, from, Clock::now(), {});
    }

    // `count` Downs `gap` apart from the current row 0.
    Measure downs(int count, std::chrono::milliseconds gap)
    {
        const size_t from = reports();
        for (int k = 0; k < count; ++k) {
            if (k > 0)
                serveUntil(m_lastKey + gap);
            zyn::apptest::sendKey(m_tree, Qt::Key_Down);
            m_lastKey = Clock::now();
        }
        std::set<int> passedOver;
        for (int device = 1; device < count; ++device)
            passedOver.insert(device);
        Measure result = measure(count, from, m_lastKey, passedOver);
        result.endedOnRow = m_tree->currentItem() == row(count);
        return result;
    }

private:
    struct Report
    {
        std::string mac;
        int state;
        qint64 shownKey; // the view's picture when the report came (0: none)
    };

    QTreeWidgetItem* row(int device) const
    {
        return m_window.findDeviceItem(QString::fromStdString(m_fleet.device(device).mac));
    }

    size_t reports() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports.size();
    }

    // The picture the view had when the device's stream opened, among the reports from `from`.
    std::optional<qint64> streamOpened(int device, size_t from) const
    {
        const QString mac = QString::fromStdString(m_fleet.device(device).mac);
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = from; i < m_reports.size(); ++i)
            if (m_reports[i].state == zyn::PlayController::kStateStreamOpen
                && QString::fromStdString(m_reports[i].mac).compare(mac, Qt::CaseInsensitive) == 0)
                return m_reports[i].shownKey;
        return std::nullopt;
    }

    // Milliseconds from `at` to the device's first picture (a new one showing the pattern, after its
    // stream opened), or -1.
    double firstPicture(int device, size_t from, Clock::time_point at)
    {
        const auto end = Clock::now() + kPictureLimit;
        while (Clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (const std::optional<qint64> before = streamOpened(device, from)) {
                const QImage shown = m_surface->picture();
                if (!shown.isNull() && shown.cacheKey() != *before && zyn::test::showsPatternQuadrants(shown))
                    return msBetween(at, Clock::now());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return -1;
    }

    Measure measure(int device, size_t from, Clock::time_point at, const std::set<int>& passedOver)
    {
        Measure result;
        result.ms = firstPicture(device, from, at);
        serveUntil(Clock::now() + std::chrono::seconds(1)); // a late request to a device passed over
        const int64_t after = steadyMs(at);
        for (const devsim::JournalEntry& e : m_fleet.journal())
            if (e.atMs > after && e.service != "search" && passedOver.count(e.device) > 0) {
                ++(endsAStream(e) ? result.passedOverStops : result.passedOverRequests);
                result.passedOverWhat.insert("row " + std::to_string(e.device) + " " + e.service + " "
                                             + e.method);
            }
        return result;
    }

    devsim::Fleet& m_fleet;
    MainWindow& m_window;
    QTreeWidget* m_tree = nullptr;
    std::shared_ptr<zyn::VideoSurface> m_surface;
    Clock::time_point m_lastKey;
    mutable std::mutex m_mutex;
    std::vector<Report> m_reports;
};

void printMeasure(const char* name, const Measure& m)
{
    std::string what;
    for (const std::string& s : m.passedOverWhat)
        what += (what.empty() ? " (" : ", ") + s;
    std::printf("    %-24s %7.0f ms   to rows passed over after the last key: %zu requests, %zu stream "
                "stops%s%s\n",
                name, m.ms, m.passedOverRequests, m.passedOverStops, what.empty() ? "" : (what + ")").c_str(),
                m.endedOnRow ? "" : "  NOT ON THE LAST ROW");
}

double medianOf(const std::vector<Measure>& runs)
{
    std::vector<double> values;
    for (const Measure& m : runs)
        values.push_back(m.ms);
    return zyn::bench::median(values);
}

int run()
{
    // The clock stands at the search start: rows change at once and the refresh tick never
    // rebuilds the tree under a running preview.
    MainWindow::setClock([] { return int64_t{1'800'000'000}; });
    std::string error;
    auto fleet = zyn::test::startFleet(fleetOptions(), &error);
    if (!fleet) {
        std::fprintf(stderr, "preview_bench: %s\n", error.c_str());
        return 1;
    }
    auto window = std::make_unique<MainWindow>();
    window->show();
    const auto opened = Clock::now();
    window->slot_modifyUserPwd(QStringLiteral("admin"), QString::fromStdString(kPassword));
    zyn::apptest::pastStartupRebuild(opened);
    Window keys(*fleet, *window);
    if (!keys.listed()) {
        std::fprintf(stderr, "preview_bench: the window did not list the fleet by address\n");
        return 1;
    }
    std::vector<Measure> click11;
    std::vector<Measure> downs11;
    std::vector<Measure> click40;
    std::vector<Measure> downs40;
    std::printf("quick keys: the window over %d simulated devices (load %s)\n", kDevices,
                zyn::bench::loadAverage().c_str());
    for (int round = 0; round < kRounds; ++round) {
        std::printf("  round %d, from the dome of row 0 playing, to the chosen camera's first picture:\n",
                    round + 1);
        const auto step = [&](const char* name, std::vector<Measure>& into,
                              const std::function<Measure()>& act) {
            if (!keys.playDome()) {
                std::fprintf(stderr, "preview_bench: the dome of row 0 shows no picture\n");
                return false;
            }
            into.push_back(act());
            printMeasure(name, into.back());
            return into.back().ms >= 0;
        };
        if (!step("a click on row 11", click11, [&] { return keys.click(11); })
            || !step("11 Downs 150 ms apart", downs11,
                     [&] { return keys.downs(11, std::chrono::milliseconds(150)); })
            || !step("a click on row 40", click40, [&] { return keys.click(40); })
            || !step("40 Downs 30 ms apart", downs40,
                     [&] { return keys.downs(40, std::chrono::milliseconds(30)); }))
            return 1;
    }
    const double c11 = medianOf(click11);
    const double d11 = medianOf(downs11);
    const double c40 = medianOf(click40);
    const double d40 = medianOf(downs40);
    std::printf(
        "  medians: a click on row 11 %.0f ms, 11 Downs 150 ms apart %.0f ms; a click on row 40 %.0f ms, "
        "40 Downs 30 ms apart %.0f ms\n",
        c11, d11, c40, d40);
    std::printf("ratio 11 Downs / a click: %.2f (goal <= 1.5)\n", c11 > 0 ? d11 / c11 : 0.0);
    std::printf("ratio 40 Downs / a click: %.2f (goal <= 1.5)\n", c40 > 0 ? d40 / c40 : 0.0);
    window->close();
    window.reset();
    fleet->stop();
    return 0;
}

// In a child process of its own: the window's application object and its shutdown stay out of
// the glass-to-glass part's process.
int runInChild()
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        zyn::apptest::World world;
        zyn::bench::prepareWindowProcess(world);
        const int status = run();
        std::fflush(stdout);
        _exit(status);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace keys

} // namespace

int main(int argc, char** argv)
{
    if (!zyn::test::runProgramInPrivateNetns(argc, argv, "preview_bench"))
        return 1;
    const std::string only = argc > 1 ? argv[1] : "";
    if (only == "keys")
        return keys::runInChild();
    if (only.empty() && keys::runInChild() != 0)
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
