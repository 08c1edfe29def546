// The main window at a large site: fleets of 1,000 and 10,000 simulated devices (devsim in a
// process of its own) discovered into the real window on the offscreen platform. For each fleet:
//   - the time from the search start (the window's opening) until every device has its row, beside
//     the registry's own discovery time of the same fleet in the same run (the moment its table
//     holds every device);
//   - the lateness of a 10 ms GUI-thread timer (99th percentile and maximum) during that discovery,
//     during a change of the address filter (to half the rows and back) and during the IPv4 network
//     batch (DHCP mode) over every row;
//   - the process's CPU share over 30 s with nothing to do, the fleet listed;
//   - its resident size with the fleet listed, beside a window that lists no device.
// Then the ratios with their goals: discovery to rows shown, the longest stall at 10,000 beside the
// one at 1,000, the resident growth per 1,000 devices, the idle share at 10,000 beside 1,000.
//
// Runs in a private network namespace (the program re-runs itself under `unshare -rn`); each fleet
// size runs in a child process of its own (the window's shutdown ends the dispatcher's threads).
// The fleet runs in several devsim processes, each under the descriptor limit (raised to its hard
// limit first; devsim and the window inherit it). One size may be named on the command line
// (`window_scale_bench 10000`), for a profiler.

#include "app/AddressRules.h"
#include "app/MainWindow.h"

#include "common/IniFile.h"
#include "common/ThreadDispatcher.h"
#include "platform/Logger.h"
#include "registry/DeviceManager.h"

#include "GuiLateness.h"
#include "WindowProcess.h"

#include "../tests/app/AppTestSupport.h"
#include "../tests/support/Netns.h"

#include <QApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>
#include <QTreeWidget>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kIdleSeconds = 30;
const std::string kPassword = "Bench-pass-1";
using Figures = std::map<std::string, double>;

using zyn::bench::Lateness;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the event loop with the ticker from `start` until `done` holds (checked every tick) or
// `limit` passed.
Lateness measure(const std::function<void()>& start, const std::function<bool()>& done,
                 std::chrono::milliseconds limit)
{
    QEventLoop loop;
    zyn::bench::LatenessTicker ticker([&](qint64 now) {
        if (done() || now / 1000000 > limit.count())
            loop.quit();
    });
    ticker.start();
    QTimer::singleShot(0, start);
    loop.exec();
    return ticker.stop();
}

void report(Figures& figures, const std::string& name, const Lateness& run)
{
    std::printf("  %-26s p99 %8.2f ms  max %8.2f ms  (%zu ticks)\n", name.c_str(), run.p99, run.max,
                run.ticks);
    figures[name + ".max"] = run.max;
}

double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of each of the process's threads, by thread id, with the thread's name.
std::map<int, std::pair<std::string, double>> threadSeconds()
{
    std::map<int, std::pair<std::string, double>> threads;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        double user = 0, system = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14)
                user = std::strtod(field.c_str(), nullptr);
            if (i == 15)
                system = std::strtod(field.c_str(), nullptr);
        }
        threads[std::atoi(entry.path().filename().c_str())] = {text.substr(open + 1, close - open - 1),
                                                               (user + system) / tick};
    }
    return threads;
}

// The share of one core the process used over `seconds` of an idle event loop; the threads that
// used a tenth of a percent or more are printed.
double idleShare(int seconds)
{
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    const auto threadsBefore = threadSeconds();
    const double before = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    loop.exec();
    const double wall = secondsSince(start);
    for (const auto& [id, thread] : threadSeconds()) {
        const auto old = threadsBefore.find(id);
        const double used = thread.second - (old == threadsBefore.end() ? 0.0 : old->second.second);
        if (used / wall >= 0.001)
            std::printf("    thread %d (%s%s): %.2f %% of a core\n", id, thread.first.c_str(),
                        id == getpid() ? ", GUI" : "", used / wall * 100);
    }
    return (cpuSeconds() - before) / wall;
}

// One devsim process serving `count` devices from address number `first` on (counted from
// 127.0.0.10), its output in `log`; stopped when this object ends.
class DevsimProcess
{
public:
    DevsimProcess(int first, int count, const std::string& log) : m_log(log)
    {
        const std::string countText = std::to_string(count);
        const std::string base = zyn::ipv4Text(*zyn::ipv4Value("127.0.0.10") + first);
        const std::string firstMac = std::to_string(first + 1);
        m_pid = fork();
        if (m_pid == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            execl(ZYN_DEVSIM_PATH, "devsim", "--count", countText.c_str(), "--base", base.c_str(),
                  "--first-mac", firstMac.c_str(), "--password", kPassword.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~DevsimProcess()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    // Waits until devsim said "running" (true) or ended.
    bool waitRunning(std::chrono::seconds limit) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::ifstream in(m_log);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (text.find("running") != std::string::npos)
                return true;
            if (m_pid <= 0 || waitpid(m_pid, nullptr, WNOHANG) != 0) {
                std::fprintf(stderr, "window_scale_bench: devsim ended:\n%s\n", text.c_str());
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

private:
    std::string m_log;
    pid_t m_pid = -1;
};

// The fleet in devsim processes of at most kDevicesPerProcess devices each: one process's
// descriptors stay well under a limit of 20,000 at a few sockets per device.
constexpr int kDevicesPerProcess = 2500;

std::vector<std::unique_ptr<DevsimProcess>> startFleet(int count, const zyn::apptest::World& world)
{
    std::vector<std::unique_ptr<DevsimProcess>> fleet;
    for (int first = 0; first < count; first += kDevicesPerProcess) {
        const std::string log = world.path("devsim-" + std::to_string(first) + ".log");
        fleet.push_back(
            std::make_unique<DevsimProcess>(first, std::min(kDevicesPerProcess, count - first), log));
    }
    for (const auto& process : fleet)
        if (!process->waitRunning(300s))
            return {};
    return fleet;
}

int shownRows(const MainWindow& window)
{
    const auto* tree = qobject_cast<const QTreeWidget*>(window.currentTree());
    return tree ? tree->topLevelItemCount() : 0;
}

// Discovery from the window's opening (its constructor starts the search): the registry's time
// (watched from a thread of its own) and the rows' time; the ticker runs once the window is open.
void runDiscovery(Figures& figures, std::unique_ptr<MainWindow>& window, int count)
{
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    std::atomic<double> registryTime{-1};
    std::atomic<bool> stop{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread watcher([&] {
        while (!stop && registry.getDeviceCount() < static_cast<size_t>(count))
            std::this_thread::sleep_for(1ms);
        registryTime = secondsSince(start);
    });
    window = std::make_unique<MainWindow>(); // starts the search
    window->show();
    std::printf("  the window opened after %.2f s\n", secondsSince(start));
    double rowsTime = -1;
    const Lateness discovery = measure([] {},
                                       [&] {
                                           if (shownRows(*window) < count)
                                               return false;
                                           rowsTime = secondsSince(start);
                                           return true;
                                       },
                                       300s);
    stop = true;
    watcher.join();
    std::printf("%d devices: registry holds all after %.2f s, every row shown after %.2f s (%d rows)\n",
                count, registryTime.load(), rowsTime, window ? shownRows(*window) : 0);
    std::printf("ratio rows shown / registry discovery at %d: %.2f (goal <= 1.5)\n", count,
                rowsTime > 0 && registryTime > 0 ? rowsTime / registryTime : 0.0);
    report(figures, "discovery", discovery);
}

// The address filter to the first half of the fleet's addresses, then cleared.
void runFilterChange(Figures& figures, MainWindow& window, int count)
{
    std::atomic<int> step{0};
    const int lastOfHalf = 10 + count / 2 - 1;
    const QString end = QString::fromStdString(zyn::ipv4Text(*zyn::ipv4Value("127.0.0.0") + lastOfHalf));
    int halfRows = 0;
    const Lateness filter = measure(
        [&] {
            window.slot_ipaddressMenuTriggered(QStringLiteral("127.0.0.10"), end);
            QTimer::singleShot(300, [&] {
                halfRows = shownRows(window); // a large table's rebuild ends in later turns
                window.slot_filterCleared(3); // the address filter
                QTimer::singleShot(300, [&] { step = 1; });
            });
        },
        [&] { return step.load() == 1; }, 60s);
    std::printf("  filter change: %d rows, then %d\n", halfRows, shownRows(window));
    report(figures, "filter change", filter);
}

void runNetworkBatch(Figures& figures, MainWindow& window)
{
    QStringList macs;
    window.collectAllMacs(macs);
    auto batchDone = std::make_shared<std::atomic<bool>>(false);
    const auto start = std::chrono::steady_clock::now();
    const Lateness batch = measure(
        [&] {
            window.setIPv4Worker(macs, "admin", kPassword, true, QHostAddress(), QHostAddress(),
                                 QHostAddress(), QHostAddress());
            // Key 1 runs one closure after the other: this one runs once the worker ended.
            ThreadDispatcher::instance().post(1, [batchDone] { batchDone->store(true); });
        },
        [batchDone] { return batchDone->load(); }, 600s);
    std::printf("  network batch over %lld rows: %.1f s\n", static_cast<long long>(macs.size()),
                secondsSince(start));
    report(figures, "network batch", batch);
}

// One fleet size (0: no fleet, the window alone); its figures as "name value" lines on `out`.
bool runSize(int count, FILE* out)
{
    zyn::apptest::World world;
    const auto fleet = startFleet(count, world);
    if (count > 0 && fleet.empty())
        return false;
    zyn::bench::prepareWindowProcess(world);
    Figures figures;
    std::unique_ptr<MainWindow> window;
    if (count > 0) {
        runDiscovery(figures, window, count);
    } else {
        window = std::make_unique<MainWindow>();
        window->show();
        measure([] {}, [] { return false; }, 3s);
    }
    window->slot_modifyUserPwd(QStringLiteral("admin"), QString::fromStdString(kPassword));
    measure([] {}, [] { return false; }, 6s); // past the first refresh ticks
    figures["idle"] = idleShare(kIdleSeconds);
    figures["rss"] = residentMiB();
    std::printf("  idle CPU share over %d s: %.2f %% of a core; resident %.1f MiB\n", kIdleSeconds,
                figures["idle"] * 100, figures["rss"]);
    if (count > 0) {
        runFilterChange(figures, *window, count);
        runNetworkBatch(figures, *window);
    }
    window->close();
    window.reset();
    for (const auto& [name, value] : figures)
        std::fprintf(out, "%s=%.6f\n", name.c_str(), value);
    std::fflush(stdout);
    std::fflush(out);
    return true;
}

// Runs one size in a child; its figures (empty when it failed).
Figures runChildFor(int count)
{
    char path[] = "/tmp/window_scale_benchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        FILE* out = std::fopen(path, "w");
        const bool ok = out && runSize(count, out);
        if (out)
            std::fclose(out);
        std::fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    Figures figures;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line))
            if (const size_t eq = line.find('='); eq != std::string::npos)
                figures[line.substr(0, eq)] = std::strtod(line.c_str() + eq + 1, nullptr);
    }
    unlink(path);
    return figures;
}

// The window keeps a connection per device during the network batch.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < 15000)
        std::fprintf(stderr, "window_scale_bench: descriptor limit %llu\n",
                     static_cast<unsigned long long>(limit.rlim_max));
}

double ratioOf(double top, double bottom)
{
    return bottom > 0 ? top / bottom : 0.0;
}

void printRatios(const std::map<int, Figures>& runs, int small, int large)
{
    const Figures& a = runs.at(small);
    const Figures& b = runs.at(large);
    for (const char* phase : {"discovery", "filter change", "network batch"})
        std::printf("ratio longest stall, %s, %d / %d: %.2f (goal <= 1.5)\n", phase, large, small,
                    ratioOf(b.at(std::string(phase) + ".max"), a.at(std::string(phase) + ".max")));
    std::printf("ratio idle CPU share %d / %d: %.2f (goal <= 1.5)\n", large, small,
                ratioOf(b.at("idle"), a.at("idle")));
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each line as it comes, also into a file
    raiseDescriptorLimit();
    if (!zyn::test::runProgramInPrivateNetns(argc, argv, "window_scale_bench"))
        return 1;
    std::vector<int> counts = {1000, 10000};
    if (argc > 1 && std::atoi(argv[1]) > 0)
        counts = {std::atoi(argv[1])};
    std::map<int, Figures> runs;
    std::printf("no devices:\n");
    const Figures none = runChildFor(0);
    if (none.empty())
        return 1;
    for (const int count : counts) {
        Figures figures = runChildFor(count);
        if (figures.empty())
            return 1;
        const double perThousand = (figures.at("rss") - none.at("rss")) * 1000.0 / count;
        std::printf("resident growth, %d devices listed: %.1f MiB per 1,000 devices (goal <= 20)\n", count,
                    perThousand);
        runs[count] = std::move(figures);
    }
    if (runs.size() == 2)
        printRatios(runs, counts.front(), counts.back());
    return 0;
}
