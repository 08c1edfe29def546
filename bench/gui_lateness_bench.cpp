// How late the GUI thread runs while the window works over a simulated fleet: a 10 ms QTimer on
// the GUI thread records how much later than due each of its ticks arrives, in five runs:
//   (a) the window idle with the fleet listed,
//   (b) the IPv4 network batch in DHCP mode over every listed device,
//   (c) a manual range search that lists the whole fleet,
//   (d) the date-and-time batch over every device of the manual view (every completion hops to
//       the GUI thread),
//   (e) the batch restore of factory settings over the same devices.
// Each run prints the 99th percentile and the maximum lateness; (b) to (e) also as ratios to
// (a). Run with 50 and 200 devices: a longest stall that grows with the fleet is per-device work
// on the GUI thread.
//
// Runs in a private network namespace (the program re-runs itself under `unshare -rn`), on the
// offscreen platform, with settings in a scratch folder.

#include "app/AddressRules.h"
#include "app/MainWindow.h"

#include "common/ThreadDispatcher.h"
#include "devsim/Fleet.h"
#include "platform/Logger.h"
#include "registry/DeviceManager.h"

#include "GuiLateness.h"
#include "WindowProcess.h"

#include "../tests/app/AppTestSupport.h"
#include "../tests/support/DevsimFleet.h"
#include "../tests/support/Netns.h"

#include <QApplication>
#include <QHostAddress>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidgetItem>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

const std::string kPassword = "Bench-pass-1";

using zyn::bench::Lateness;

// Runs the event loop with the ticker until `done` holds (or the limit), after `start`.
Lateness measure(const std::function<void()>& start, const std::function<bool()>& done,
                 std::chrono::milliseconds limit)
{
    zyn::bench::LatenessTicker ticker;
    ticker.start();
    start();
    zyn::apptest::waitFor(done, limit);
    return ticker.stop();
}

void print(const char* name, const Lateness& run, const Lateness& idle)
{
    std::printf("  %-28s p99 %7.2f ms  max %7.2f ms  (%zu ticks)", name, run.p99, run.max, run.ticks);
    if (&run != &idle)
        std::printf("  ratio to idle: p99 %.2f, max %.2f", run.p99 / std::max(idle.p99, 0.01),
                    run.max / std::max(idle.max, 0.01));
    std::printf("\n");
}

// Rows of the shown tree whose status text is set.
int rowsWithStatus(const MainWindow& window)
{
    int set = 0;
    window.forEachRow([&set](const QString&, QTreeWidgetItem* row) {
        set += row->text(MainWindow::ColStatusText).isEmpty() ? 0 : 1;
        return true;
    });
    return set;
}

// One fleet size: the five runs in one window.
bool runFleet(int count)
{
    devsim::FleetOptions options;
    options.count = count;
    options.base = "127.0.0.10";
    options.password = kPassword;
    std::string error;
    auto fleet = zyn::test::startFleet(options, &error);
    if (!fleet) {
        std::fprintf(stderr, "gui_lateness_bench: %s\n", error.c_str());
        return false;
    }
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    auto window = std::make_unique<MainWindow>();
    window->show();
    window->slot_modifyUserPwd(QStringLiteral("admin"), QString::fromStdString(kPassword));
    const size_t n = static_cast<size_t>(count);
    if (!zyn::apptest::waitFor([&] { return registry.getDeviceCount() >= n; }, 60s))
        std::printf("  warning: the search listed %zu of %d devices\n", registry.getDeviceCount(), count);

    const Lateness idle = measure([] {}, [] { return false; }, 3s);

    QStringList macs;
    for (int i = 0; i < count; ++i)
        macs << QString::fromStdString(fleet->device(i).mac);
    auto batchDone = std::make_shared<std::atomic<bool>>(false);
    const Lateness batch = measure(
        [&] {
            window->setIPv4Worker(macs, "admin", kPassword, true, QHostAddress(), QHostAddress(),
                                  QHostAddress(), QHostAddress());
            // Key 1 runs one closure after the other: this one runs once the worker ended.
            ThreadDispatcher::instance().post(1, [batchDone] { batchDone->store(true); });
        },
        [batchDone] { return batchDone->load(); }, 300s);

    window->findChild<QPushButton*>(QStringLiteral("btnManualSearch"))->click();
    std::atomic<int> ends{0};
    QObject::connect(window.get(), &MainWindow::sig_manSearchEnd, [&ends] { ++ends; });
    window->setManualSearchTarget(80, false);
    const Lateness search = measure(
        [&] {
            window->enterBatchBusy(false);
            window->startManSearchIp(
                "admin", kPassword, *zyn::ipv4Value("127.0.0.10"),
                *zyn::ipv4Value(zyn::ipv4Text(*zyn::ipv4Value("127.0.0.10") + count - 1)));
        },
        [&] { return ends.load() > 0; }, 300s);

    // Over the manual view, which lists the fleet now (the restore leaves the devices not activated,
    // so it runs last). The configuration batches ask for the credentials once.
    window->on_btnSelectAll_clicked();
    zyn::apptest::confirmCredentialsFromNowOn(*window);
    QStringList listed;
    const int rows = window->collectAllMacs(listed);
    const Lateness datetime = measure([&] { window->slot_setDatetimeConfig(); },
                                      [&] { return rowsWithStatus(*window) == rows; }, 300s);
    const Lateness restore = measure([&] { window->slot_batchRestoreFactorySettings(); },
                                     [&] { return window->pendingRestores() == 0; }, 300s);

    std::printf("%d devices (manual search listed %zu):\n", count, registry.table(true).size());
    print("(a) idle, fleet listed", idle, idle);
    print("(b) IPv4 batch, DHCP", batch, idle);
    print("(c) manual search", search, idle);
    print("(d) date-and-time batch", datetime, idle);
    print("(e) batch restore", restore, idle);
    window->close();
    window.reset();
    fleet->stop();
    std::fflush(stdout);
    return true;
}

// One fleet size in a child process of its own: the window's shutdown ends the dispatcher's
// threads, which a second window in the same process would need.
int runChildFor(int count)
{
    const pid_t pid = fork();
    if (pid == 0) {
        zyn::apptest::World world;
        zyn::bench::prepareWindowProcess(world);
        std::fflush(stdout);
        _exit(runFleet(count) ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (!zyn::test::runProgramInPrivateNetns(argc, argv, "gui_lateness_bench"))
        return 1;
    // One size may be named on the command line (for a profiler); by default both run.
    std::vector<int> counts = {50, 200};
    if (argc > 1 && std::atoi(argv[1]) > 0)
        counts = {std::atoi(argv[1])};
    int failures = 0;
    for (const int count : counts)
        failures += runChildFor(count) != 0;
    return failures == 0 ? 0 : 1;
}
