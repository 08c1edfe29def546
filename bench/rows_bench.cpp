// Rebuilding the device tree from 2,000 and from 10,000 registry records (reloadDeviceTree: a row
// per record, each looked up by MAC, the rows already listed renewed in place), both over the rows
// listed and into an emptied tree, beside inserting as many plain 18-column items into a
// QTreeWidget, in one run on the offscreen platform; then, at 10,000 records, changes
// of the address filter (rebuilds that list half the records) beside plain inserts of that half:
// from one half to the other (no row stays), and from the whole list to a half (that half's rows
// stay).
// The window starts its device search, so the program re-runs itself inside a private network
// namespace.
//
// A rebuild of a large table runs in parts across turns of the event loop, and deletes the rows it
// leaves in later turns; each timed pass completes both, so the figures are its whole work.
//
// Prints the best of a few passes of each and their ratios (goals: each rebuild at most 1.5 times
// its plain inserts, and the 10,000-record ratio no worse than the 2,000-record one).

#include "app/MainWindow.h"
#include "common/IniFile.h"
#include "registry/DeviceManager.h"

#include "../tests/support/Netns.h"
#include "../tests/support/ScratchDir.h"

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kSmall = 2000;
constexpr int kLarge = 10000;
constexpr int kPasses = 5;
constexpr double kGoal = 1.5;

double secondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string macOf(int i)
{
    char text[32];
    std::snprintf(text, sizeof text, "02:5A:00:00:%02X:%02X", (i >> 8) & 0xFF, i & 0xFF);
    return text;
}

// Records [from, to) join the registry; record i has the address 10.0.(i / 250).(i % 250 + 1).
void fillRegistry(int from, int to)
{
    for (int i = from; i < to; ++i) {
        auto device = std::make_shared<zyn::DeviceInfo>(macOf(i).c_str());
        device->devName = "camera " + std::to_string(i);
        device->productSeries = zyn::kDeviceTypeIpc;
        device->productModel = "M-100";
        device->ip1 = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        device->softwareVer = "5.2.0";
        device->build = 240318;
        device->runningTime = 3600 + i;
        zyn::DeviceManager::instance().addDevice(device, false);
    }
}

// The floor: the same number of rows and columns, texts made up front.
double plainInsert(QTreeWidget& tree, int count)
{
    std::vector<QStringList> rows;
    for (int i = 0; i < count; ++i) {
        QStringList texts;
        for (int column = 0; column < MainWindow::ColumnCount; ++column)
            texts << QStringLiteral("%1-%2").arg(i).arg(column);
        rows.push_back(texts);
    }
    return secondsOf([&] {
        tree.clear();
        for (const QStringList& texts : rows) {
            auto* item = new QTreeWidgetItem(texts);
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            item->setCheckState(0, Qt::Unchecked);
            tree.insertTopLevelItem(0, item);
        }
    });
}

double bestOf(const std::function<double()>& pass)
{
    double best = 1e9;
    for (int i = 0; i < kPasses; ++i)
        best = std::min(best, pass());
    return best;
}

double floorOf(int count)
{
    QTreeWidget plain;
    plain.setColumnCount(MainWindow::ColumnCount);
    return bestOf([&] { return plainInsert(plain, count); });
}

// The rebuild completed, and the rows it left deleted.
void settle(MainWindow& window)
{
    window.settleRows();
    while (window.rowWorkPending())
        QCoreApplication::processEvents();
}

int rowsOf(MainWindow& window)
{
    settle(window);
    const auto* tree = qobject_cast<QTreeWidget*>(window.currentTree());
    return tree ? tree->topLevelItemCount() : -1;
}

double printRatio(const char* what, int count, double work, double floor, int rows)
{
    const double ratio = floor > 0 ? work / floor : 0.0;
    std::printf("%s, %d records: %.2f ms (%d rows); plain QTreeWidget insert of %d items: %.2f ms\n", what,
                count, work * 1e3, rows, rows, floor * 1e3);
    std::printf("ratio %s / plain at %d: %.2f (goal <= %.1f)\n", what, count, ratio, kGoal);
    return ratio;
}

// The rebuild over `count` records (the registry holds exactly those); its ratio. From an empty
// tree (emptied before each pass, untimed), every row is made anew; else the rows stay.
double reloadRatio(MainWindow& window, int count, bool fromEmpty, bool& rowsRight)
{
    const double reload = bestOf([&] {
        if (fromEmpty)
            window.clearDeviceTree(true);
        return secondsOf([&] {
            window.reloadDeviceTree();
            settle(window);
        });
    });
    const int rows = rowsOf(window);
    rowsRight = rowsRight && rows == count;
    return printRatio(fromEmpty ? "reloadDeviceTree into an empty tree" : "reloadDeviceTree", count, reload,
                      floorOf(count), rows);
}

// The address filter that keeps the first (or the second) half of the records.
void keepHalf(MainWindow& window, int count, bool first)
{
    const int half = count / 2;
    const QString split = QStringLiteral("10.0.%1.").arg(half / 250);
    window.slot_ipaddressMenuTriggered(first ? QStringLiteral("10.0.0.1") : split + "1",
                                       first ? QStringLiteral("10.0.%1.250").arg(half / 250 - 1)
                                             : QStringLiteral("10.0.255.250"));
}

// A filter change that lists the other half of the records: no row stays. The halves take turns,
// the first one set before timing, so every timed pass is such a change.
double filterSwitchRatio(MainWindow& window, int count, bool& rowsRight)
{
    int turn = 0;
    keepHalf(window, count, true);
    settle(window);
    const double change = bestOf([&] {
        return secondsOf([&] {
            keepHalf(window, count, turn++ % 2 != 0);
            settle(window);
        });
    });
    const int rows = rowsOf(window);
    rowsRight = rowsRight && rows == count / 2;
    const double ratio = printRatio("filter change", count, change, floorOf(count / 2), rows);
    window.slot_filterCleared(3); // the address filter
    settle(window);
    return ratio;
}

// A filter set on the whole list that keeps half of it (the filter cleared again before each pass,
// untimed): the rows of that half stay.
double filterNarrowRatio(MainWindow& window, int count, bool& rowsRight)
{
    const double change = bestOf([&] {
        window.slot_filterCleared(3);
        settle(window);
        return secondsOf([&] {
            keepHalf(window, count, true);
            settle(window);
        });
    });
    const int rows = rowsOf(window);
    rowsRight = rowsRight && rows == count / 2;
    const double ratio = printRatio("filter narrowing", count, change, floorOf(count / 2), rows);
    window.slot_filterCleared(3);
    settle(window);
    return ratio;
}

} // namespace

int main(int argc, char** argv)
{
    if (!zyn::test::runProgramInPrivateNetns(argc, argv, "rows_bench"))
        return 1;
    zyn::test::ScratchDir scratch("rows_bench");
    scratch.makeFolder("runtime");
    scratch.write("app.ini", "[CONFIG]\nFirstTime=1\nSafeExit=true\n[Search]\nInterfaces=lo\n");
    IniFile::programIni(scratch.path("app.ini"));
    static char platform[] = "offscreen";
    static char option[] = "-platform";
    int qtArgc = 3;
    char* qtArgv[] = {argv[0], option, platform, nullptr};
    QApplication app(qtArgc, qtArgv);

    auto window = std::make_unique<MainWindow>();
    MainWindow::setClock([] { return int64_t{0}; }); // the hold-back window stays open
    bool rowsRight = true;
    fillRegistry(0, kSmall);
    const double small = reloadRatio(*window, kSmall, false, rowsRight);
    const double smallEmpty = reloadRatio(*window, kSmall, true, rowsRight);
    fillRegistry(kSmall, kLarge);
    const double large = reloadRatio(*window, kLarge, false, rowsRight);
    const double largeEmpty = reloadRatio(*window, kLarge, true, rowsRight);
    filterSwitchRatio(*window, kLarge, rowsRight);
    filterNarrowRatio(*window, kLarge, rowsRight);
    std::printf("ratio of the rebuild ratios, %d / %d records: %.2f (goal <= 1.0)\n", kLarge, kSmall,
                small > 0 ? large / small : 0.0);
    std::printf("ratio of the rebuild ratios into an empty tree, %d / %d records: %.2f (goal <= 1.0)\n",
                kLarge, kSmall, smallEmpty > 0 ? largeEmpty / smallEmpty : 0.0);
    window.reset();
    MainWindow::setClock({});
    return rowsRight ? 0 : 1;
}
