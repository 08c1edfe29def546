// Rebuilding the device tree from 2,000 registry records (reloadDeviceTree: a row per record,
// each looked up by MAC before it is made) beside inserting 2,000 plain 18-column items into a
// QTreeWidget, in one run on the offscreen platform. The window starts its device search, so the
// program re-runs itself inside a private network namespace.
//
// Prints the best of a few passes of each and their ratio.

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

constexpr int kRecords = 2000;
constexpr int kPasses = 5;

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

void fillRegistry()
{
    for (int i = 0; i < kRecords; ++i) {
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
double plainInsert(QTreeWidget& tree)
{
    std::vector<QStringList> rows;
    for (int i = 0; i < kRecords; ++i) {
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
    fillRegistry();
    QTreeWidget* shown = qobject_cast<QTreeWidget*>(window->currentTree());
    double reload = 1e9;
    for (int pass = 0; pass < kPasses; ++pass)
        reload = std::min(reload, secondsOf([&] { window->reloadDeviceTree(); }));
    const int rows = shown ? shown->topLevelItemCount() : -1;

    QTreeWidget plain;
    plain.setColumnCount(MainWindow::ColumnCount);
    double floor = 1e9;
    for (int pass = 0; pass < kPasses; ++pass)
        floor = std::min(floor, plainInsert(plain));

    std::printf("reloadDeviceTree, %d records: %.2f ms (%d rows)\n", kRecords, reload * 1e3, rows);
    std::printf("plain QTreeWidget insert, %d items: %.2f ms\n", kRecords, floor * 1e3);
    std::printf("ratio reload / plain: %.2f\n", floor > 0 ? reload / floor : 0.0);
    window.reset();
    MainWindow::setClock({});
    return rows == kRecords ? 0 : 1;
}
