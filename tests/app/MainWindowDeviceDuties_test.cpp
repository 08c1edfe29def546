// The batch restore, the device-list export, the name refresh and the device-time column, end to
// end: a simulated fleet in a private network namespace, found by the window's own search.
#include "AppTestSupport.h"
#include "WindowFixture.h"

#include "app/AppMain.h"
#include "app/AppText.h"
#include "app/MainWindow.h"

#include "common/ThreadDispatcher.h"
#include "registry/DeviceManager.h"

#include "../support/FleetFixture.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using zyn::translated;
using zyn::apptest::boxTexts;
using zyn::apptest::serveEventsFor;
using zyn::apptest::settle;
using zyn::apptest::waitFor;

namespace {

constexpr int kNameColumn = 1;
constexpr int kIpColumn = 4;
constexpr int kMacColumn = 11;
constexpr int kTimeColumn = 13;
constexpr int kStatusTextColumn = 17;

// The window's start-up password, so the fleet answers the window's own credentials.
zyn::test::FleetSetup fleetSetup(int count, std::vector<std::string> types = {},
                                 std::vector<std::string> versions = {"5.2.0"})
{
    zyn::test::FleetSetup setup;
    setup.count = count;
    setup.types = std::move(types);
    setup.versions = std::move(versions);
    setup.password = MainWindow::kDefaultDevicePassword;
    return setup;
}

class Duties : public ::testing::Test
{
protected:
    // Starts the fleet, lets the test change it before the search sees it, then builds the
    // window and waits until every device has its row.
    MainWindow& open(const zyn::test::FleetSetup& setup,
                     const std::function<void(devsim::Fleet&)>& prepare = {})
    {
        m_fleet = zyn::test::startFleet(setup);
        if (prepare)
            prepare(*m_fleet);
        m_world.writeAppIni(zyn::apptest::testAppIni());
        m_world.selectAppIni();
        zyn::apptest::app();
        boxTexts().clear();
        m_window = std::make_unique<MainWindow>();
        settle();
        EXPECT_TRUE(waitFor([&] { return tree()->topLevelItemCount() == setup.count; },
                            zyn::apptest::kFleetListedLimit))
            << "rows: " << tree()->topLevelItemCount();
        return *m_window;
    }

    void TearDown() override
    {
        m_window.reset();
        m_fleet.reset();
    }

    QTreeWidget* tree() const { return qobject_cast<QTreeWidget*>(m_window->currentTree()); }
    QString mac(int device) const { return QString::fromStdString(m_fleet->device(device).mac); }
    QTreeWidgetItem* row(int device) const { return m_window->findDeviceItem(mac(device)); }
    QString rowText(int device, int column) const
    {
        QTreeWidgetItem* item = row(device);
        return item ? item->text(column) : QStringLiteral("<no row>");
    }
    void tick(int device) const
    {
        if (QTreeWidgetItem* item = row(device))
            item->setCheckState(0, Qt::Checked);
    }
    // Requests of that API that carried credentials (a Digest challenge makes two of one call).
    int requests(int device, const std::string& api) const
    {
        int n = 0;
        for (const devsim::JournalEntry& entry : m_fleet->journal())
            if (entry.device == device && entry.path == api)
                for (const auto& header : entry.headers)
                    n += header.first == "Authorization" ? 1 : 0;
        return n;
    }
    // Requests of that API, answered or challenged.
    int asked(int device, const std::string& api) const
    {
        int n = 0;
        for (const devsim::JournalEntry& entry : m_fleet->journal())
            n += entry.device == device && entry.path == api ? 1 : 0;
        return n;
    }
    // The MAC of the active table's first record: the first device-time job of a pass.
    int firstListed() const
    {
        std::string first;
        zyn::DeviceManager::instance().forEachDevice([&](const zyn::DeviceInfoPtr& device) {
            first = device->mac;
            return false;
        });
        return m_fleet->indexOfMac(first);
    }
    int searchCommands(int device, const std::string& command) const
    {
        int n = 0;
        for (const devsim::JournalEntry& entry : m_fleet->journal())
            n += entry.device == device && entry.service == "search" && entry.method == command ? 1 : 0;
        return n;
    }

    zyn::apptest::World m_world;
    std::unique_ptr<devsim::Fleet> m_fleet;
    std::unique_ptr<MainWindow> m_window;
};

QByteArray readFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ---- device-list export ----

TEST_F(Duties, ExportWritesTheTickedRowsShownColumnsQuotedAndGuarded)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const std::vector<std::string> names = {"plain", "a,b", "say \"hi\"", "two\nlines", "=1+1", "unticked"};
    MainWindow& w = open(fleetSetup(6), [&](devsim::Fleet& fleet) {
        for (int i = 0; i < 6; ++i)
            fleet.modify(i, [&](devsim::DeviceState& d) { d.devName = names[i]; });
    });
    for (int i = 0; i < 5; ++i)
        tick(i);
    tree()->setColumnHidden(kIpColumn, true);
    tree()->setColumnHidden(kMacColumn, false);
    const std::string path = m_world.path("list.csv");
    ASSERT_TRUE(w.exportDeviceList(QString::fromStdString(path)));
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();

    const QByteArray file = readFile(path);
    QByteArray header;
    for (int column = 1; column <= 15; ++column)
        if (!tree()->isColumnHidden(column))
            header += tree()->headerItem()->text(column).toUtf8() + ',';
    EXPECT_TRUE(file.startsWith(header + "\r\n")) << file.left(200).toStdString();
    EXPECT_TRUE(header.contains(translated("IDCS_MAC").toUtf8()));
    EXPECT_FALSE(header.contains(translated("IDCS_DEVICE_IP").toUtf8()));
    EXPECT_FALSE(file.startsWith("\xef\xbb\xbf"));
    EXPECT_EQ(file.count("\r\n"), 1 + 5) << "the header and one line per ticked row";
    EXPECT_TRUE(file.endsWith(",\r\n"));
    for (const char* field :
         {"\nplain,", "\n\"a,b\",", "\n\"say \"\"hi\"\"\",", "\n\"two\nlines\",", "\n\"'=1+1\","})
        EXPECT_TRUE(file.contains(field)) << field;
    EXPECT_FALSE(file.contains("unticked"));
    EXPECT_FALSE(file.contains("127.0.0.")) << "the hidden address column is left out";
    EXPECT_TRUE(file.contains(m_fleet->device(0).mac.c_str()));
}

TEST_F(Duties, ExportRefusesWithoutTickedRowsAndReportsAnUnwritableFile)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(fleetSetup(2));
    EXPECT_FALSE(w.exportDeviceList(QString::fromStdString(m_world.path("none.csv"))));
    EXPECT_EQ(boxTexts(), QStringList{translated("IDCS_CHOOSE_DEVICE")});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(m_world.path("none.csv"))));

    boxTexts().clear();
    tick(0);
    EXPECT_FALSE(w.exportDeviceList(QString::fromStdString(m_world.path("missing/list.csv"))));
    EXPECT_FALSE(w.exportDeviceList(QStringLiteral("/dev/full")));
    EXPECT_EQ(boxTexts(), QStringList(2, translated("IDCS_FILE_OPEN_ERROR")));
}

// ---- batch restore ----

TEST_F(Duties, ASlowRestoreKeepsTheBatchPendingAndRefusesASecondOne)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(fleetSetup(1, {}, {"5.0.3"}));
    m_fleet->setSlow(0, 1500);
    tick(0);
    zyn::apptest::confirmCredentialsFromNowOn(w);
    w.slot_batchRestoreFactorySettings();
    EXPECT_EQ(w.pendingRestores(), 1);
    w.slot_batchRestoreFactorySettings();
    EXPECT_EQ(boxTexts(), QStringList{translated("IDS_RESTORE_SETTINGS_RUNNING")});
    settle();
    EXPECT_EQ(w.pendingRestores(), 1) << "still waiting for the slow answer";
    ASSERT_TRUE(waitFor([&] { return w.pendingRestores() == 0; }, 15s));
    EXPECT_EQ(rowText(0, kStatusTextColumn), translated("IDS_RESTORE_SETTINGS_SUCCESS"));
    EXPECT_EQ(requests(0, "LoadDefault"), 1) << "one request: the second batch sent nothing";
}

// A camera that takes the restore request and never answers: the request's own time-out ends it,
// the row fails, and the next batch restore is not refused.
TEST_F(Duties, ASilentRestoreFailsItsRowAndTheNextRestoreRuns)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(fleetSetup(1, {}, {"5.0.3"}));
    m_fleet->setHang(0, true);
    tick(0);
    zyn::apptest::confirmCredentialsFromNowOn(w);
    w.slot_batchRestoreFactorySettings();
    ASSERT_EQ(w.pendingRestores(), 1);
    ASSERT_TRUE(waitFor([&] { return asked(0, "LoadDefault") > 0; }, 15s))
        << "the request reached the device";
    ASSERT_TRUE(waitFor([&] { return w.pendingRestores() == 0; }, 60s));
    EXPECT_EQ(rowText(0, kStatusTextColumn), translated("IDS_RESTORE_SETTINGS_FAILED"));

    m_fleet->setHang(0, false);
    w.slot_batchRestoreFactorySettings();
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(waitFor([&] { return w.pendingRestores() == 0; }, 15s));
    EXPECT_EQ(rowText(0, kStatusTextColumn), translated("IDS_RESTORE_SETTINGS_SUCCESS"));
}

// Mend: devsim took the newer generation's RestoreFactorySettings for a factory reset and left a
// 5.2.0 camera not activated, while the batch restore, the row's "Settings restored" and the
// page's text keep the password. Both requests restore the settings and keep network, users and
// activation; the version decides which one is sent.
struct RestoreRow
{
    const char* name;
    const char* version;
    const char* request;
};
void PrintTo(const RestoreRow& row, std::ostream* os)
{
    *os << row.name;
}

const RestoreRow kRestoreRows[] = {
    {"5.2.0 is new-protocol", "5.2.0", "RestoreFactorySettings"},
    {"5.2.1 is new-protocol", "5.2.1", "RestoreFactorySettings"},
    {"5.1.3 is old-protocol", "5.1.3", "LoadDefault"},
    {"5.10.0 compares below 5.2 as text", "5.10.0", "LoadDefault"},
};

class RestoreByVersion : public Duties, public ::testing::WithParamInterface<RestoreRow>
{};

TEST_P(RestoreByVersion, SendsTheVersionsRequestAndTheCameraKeepsItsPasswordAndActivation)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const RestoreRow& r = GetParam();
    MainWindow& w = open(fleetSetup(1, {}, {r.version}));
    const std::string other =
        std::string(r.request) == "LoadDefault" ? "RestoreFactorySettings" : "LoadDefault";
    tick(0);
    zyn::apptest::confirmCredentialsFromNowOn(w);
    w.slot_batchRestoreFactorySettings();
    ASSERT_TRUE(waitFor([&] { return w.pendingRestores() == 0; }, 15s));
    EXPECT_EQ(rowText(0, kStatusTextColumn), translated("IDS_RESTORE_SETTINGS_SUCCESS"));
    EXPECT_EQ(requests(0, r.request), 1);
    EXPECT_EQ(asked(0, other), 0);
    const devsim::DeviceState device = m_fleet->device(0);
    EXPECT_TRUE(device.activated);
    EXPECT_EQ(device.password, MainWindow::kDefaultDevicePassword);
    EXPECT_TRUE(translated("IDS_RESTORE_SETTINGS_TIP").contains(QStringLiteral("password")))
        << "the page's tip promises the password is kept";
}

INSTANTIATE_TEST_SUITE_P(Rows, RestoreByVersion, ::testing::ValuesIn(kRestoreRows), zyn::test::RowName());

TEST_F(Duties, ARecordersRowIsRefusedWhileTheCameraIsRestored)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(fleetSetup(2, {"Zyn_IPC", "Zyn_NVR"}));
    tick(0);
    tick(1);
    zyn::apptest::confirmCredentialsFromNowOn(w);
    w.slot_batchRestoreFactorySettings();
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(rowText(1, kStatusTextColumn), translated("IDCS_ONLY_SUPPORT_IPC"));
    ASSERT_TRUE(waitFor([&] { return w.pendingRestores() == 0; }, 15s));
    EXPECT_EQ(rowText(0, kStatusTextColumn), translated("IDS_RESTORE_SETTINGS_SUCCESS"));
    EXPECT_EQ(requests(0, "RestoreFactorySettings"), 1) << "a new-protocol camera";
    EXPECT_EQ(requests(1, "RestoreFactorySettings") + requests(1, "LoadDefault"), 0);
}

TEST_F(Duties, OnlyRecordersOrNothingTickedGiveABoxAndSendNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(fleetSetup(2, {"Zyn_IPC", "Zyn_NVR"}));
    w.slot_batchRestoreFactorySettings();
    EXPECT_EQ(boxTexts(), QStringList{translated("IDCS_CHOOSE_DEVICE")});
    boxTexts().clear();
    tick(1);
    w.slot_batchRestoreFactorySettings();
    EXPECT_EQ(boxTexts(), QStringList{translated("IDCS_ONLY_SUPPORT_IPC")});
    EXPECT_EQ(w.pendingRestores(), 0);
    settle();
    EXPECT_EQ(requests(0, "RestoreFactorySettings") + requests(1, "RestoreFactorySettings"), 0);
}

TEST_F(Duties, TheCompletionsHopToTheGuiThreadAndShowTheirResult)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(fleetSetup(2));
    const std::string first = m_fleet->device(0).mac;
    const std::string second = m_fleet->device(1).mac;
    std::thread worker([&] {
        w.onLoadDefaultResult(first, 401);
        w.onRestoreDefaultResult(second, true);
    });
    worker.join();
    // The wait only bounds a failing run: the hop is one turn of the event loop, which a loaded
    // machine may hold back for seconds.
    ASSERT_TRUE(waitFor([&] { return !rowText(1, kStatusTextColumn).isEmpty(); }, 30s));
    EXPECT_EQ(rowText(0, kStatusTextColumn), translated("IDS_RESTORE_SETTINGS_FAILED"));
    EXPECT_EQ(rowText(1, kStatusTextColumn), translated("IDS_RESTORE_SETTINGS_CMD_SUCCESS"));
}

// ---- name refresh ----

TEST_F(Duties, OnlyCamerasWithLongNamesAreAskedAndTheAnswerShows)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const std::string name18(18, 'e');
    const std::string name19(19, 'n');
    MainWindow& w = open(
        fleetSetup(5, {"Zyn_IPC", "Zyn_IPC", "Zyn_IPC", "Zyn_IPC", "Zyn_NVR"}), [&](devsim::Fleet& fleet) {
            for (int i = 0; i < 5; ++i)
                fleet.modify(i, [&](devsim::DeviceState& d) { d.devName = i ? name19 : name18; });
            const auto named = [](const std::string& name) {
                return "<config><deviceInfo><deviceName><![CDATA[" + name
                       + "]]></deviceName></deviceInfo></config>";
            };
            fleet.setApiOverride(1, "GetDeviceInfo", 200, named("Whole name, from the camera"));
            fleet.setApiOverride(2, "GetDeviceInfo", 200, "not a document");
            fleet.setApiOverride(3, "GetDeviceInfo", 200, named("Caf\xe9 north"));
        });
    ASSERT_TRUE(waitFor([&] { return asked(3, "GetDeviceInfo") > 0 && asked(2, "GetDeviceInfo") > 0; }, 10s));
    // Each new row asks on its own: the answers may come in any order.
    ASSERT_TRUE(waitFor(
        [&] {
            return rowText(1, kNameColumn) != QString::fromStdString(name19)
                   && rowText(3, kNameColumn) != QString::fromStdString(name19);
        },
        10s));
    EXPECT_EQ(rowText(1, kNameColumn), QStringLiteral("Whole name, from the camera"));
    EXPECT_EQ(rowText(3, kNameColumn), QStringLiteral("Caf\uFFFD north")) << "decoded with a replacement";
    ThreadDispatcher::instance().post(1, [] {}); // the key-1 queue is in order: wait for it
    settle(20);
    EXPECT_EQ(rowText(2, kNameColumn), QString::fromStdString(name19)) << "an answer without a name";
    EXPECT_EQ(asked(0, "GetDeviceInfo"), 0) << "18 bytes are never asked";
    EXPECT_EQ(asked(4, "GetDeviceInfo"), 0) << "recorders are never asked";
    (void)w;
}

// Mend: every rebuilt row queued another name request, so with a camera that hangs each rebuild
// put a request's whole time-out ahead of any batch; at start-up each camera was asked twice.
TEST_F(Duties, EachLongNamedCameraIsAskedOnceAndRebuildsAskNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const std::string name19(19, 'n');
    MainWindow& w = open(fleetSetup(3, {"Zyn_IPC", "Zyn_IPC", "Zyn_IPC"}), [&](devsim::Fleet& fleet) {
        for (int i = 0; i < 2; ++i)
            fleet.modify(i, [&](devsim::DeviceState& d) { d.devName = name19; });
    });
    ASSERT_TRUE(
        waitFor([&] { return requests(0, "GetDeviceInfo") > 0 && requests(1, "GetDeviceInfo") > 0; }, 15s));
    serveEventsFor(600ms); // the page's deferred rebuild and the start-up refresh
    const auto drainKeyOne = [] {
        auto done = std::make_shared<std::atomic<bool>>(false);
        ThreadDispatcher::instance().post(1, [done] { *done = true; });
        return waitFor([done] { return done->load(); }, 30s);
    };
    ASSERT_TRUE(drainKeyOne());
    settle();
    EXPECT_EQ(requests(0, "GetDeviceInfo"), 1);
    EXPECT_EQ(requests(1, "GetDeviceInfo"), 1);
    EXPECT_EQ(asked(2, "GetDeviceInfo"), 0) << "a short name is never asked";

    m_fleet->setHang(0, true);
    const int before = asked(0, "GetDeviceInfo");
    for (int i = 0; i < 10; ++i) {
        if (i % 2 == 0)
            w.slot_deviceNameMenuTriggered(QStringLiteral("n"));
        else
            w.reloadDeviceTree();
    }
    w.slot_deviceNameMenuTriggered(QString());
    ASSERT_EQ(tree()->topLevelItemCount(), 3);
    EXPECT_TRUE(drainKeyOne()) << "work queued behind the rebuilds starts at once";
    EXPECT_EQ(asked(0, "GetDeviceInfo"), before) << "no rebuild asks the hanging camera";
    m_fleet->setHang(0, false);
}

// The name request may outlast the window: its answer, come after the close, reaches no window
// (under AddressSanitizer: no use of the freed window).
TEST_F(Duties, AWindowClosedWhileANameRequestIsSlowIsNeverReachedByTheAnswer)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    constexpr int kSlowMs = 4000; // past the close's 3 s bounded wait for key 1
    open(fleetSetup(1, {"Zyn_IPC"}), [](devsim::Fleet& fleet) {
        fleet.modify(0, [](devsim::DeviceState& d) { d.devName = std::string(19, 'n'); });
        fleet.setApiOverride(0, "GetDeviceInfo", 200,
                             "<config><deviceInfo><deviceName>Whole</deviceName></deviceInfo></config>");
        fleet.setSlow(0, kSlowMs);
    });
    ASSERT_TRUE(waitFor([&] { return asked(0, "GetDeviceInfo") > 0; }, 15s)) << "the request is in flight";
    m_window.reset();
    // The answer comes while (or after) the window is gone; its hop to the GUI thread finds none.
    serveEventsFor(std::chrono::milliseconds(kSlowMs));
    settle(20);
}

// ---- device-time column ----

TEST_F(Duties, AHiddenColumnAsksNothingAndAShownOneFillsAtTheNextTick)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w =
        open(fleetSetup(4, {"Zyn_IPC", "Zyn_IPC", "Zyn_NVR", "Zyn_IPC"}), [](devsim::Fleet& fleet) {
            fleet.modify(1, [](devsim::DeviceState& d) { d.clockOffset = 3 * 86400; });
            fleet.setApiOverride(3, "GetDateAndTime", 200, "<config><time/></config>");
        });
    ASSERT_TRUE(tree()->isColumnHidden(kTimeColumn)) << "hidden by default";
    w.slot_handleDevTimeTimer();
    EXPECT_EQ(w.deviceTimeJobs(), 0);
    settle();
    EXPECT_EQ(asked(0, "GetDateAndTime") + asked(1, "GetDateAndTime") + asked(3, "GetDateAndTime"), 0);

    tree()->setColumnHidden(kTimeColumn, false);
    w.slot_handleDevTimeTimer();
    ASSERT_TRUE(waitFor(
        [&] { return !rowText(0, kTimeColumn).isEmpty() && !rowText(1, kTimeColumn).isEmpty(); }, 10s));
    const QRegularExpression clock(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));
    EXPECT_TRUE(clock.match(rowText(0, kTimeColumn)).hasMatch()) << rowText(0, kTimeColumn).toStdString();
    EXPECT_NE(rowText(0, kTimeColumn).left(10), rowText(1, kTimeColumn).left(10))
        << "each camera's own clock";
    EXPECT_EQ(rowText(2, kTimeColumn), QString());
    EXPECT_EQ(asked(2, "GetDateAndTime"), 0) << "recorders are never asked";
    ASSERT_TRUE(waitFor([&] { return w.deviceTimeJobs() == 0 && asked(3, "GetDateAndTime") > 0; }, 10s));
    settle(20);
    EXPECT_EQ(rowText(3, kTimeColumn), QString()) << "an answer without the time changes nothing";
}

TEST_F(Duties, APassStartsOnlyOnceEveryJobOfThePreviousOneHasBegun)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open(fleetSetup(3));
    const int hanging = firstListed();
    ASSERT_GE(hanging, 0);
    const int second = (hanging + 1) % 3;
    const int third = (hanging + 2) % 3;
    m_fleet->setHang(hanging, true);
    tree()->setColumnHidden(kTimeColumn, false);
    w.slot_handleDevTimeTimer();
    // The first job waits for the hanging camera; the two behind it have not begun.
    ASSERT_TRUE(waitFor([&] { return w.deviceTimeJobs() == 2; }, 5s)) << w.deviceTimeJobs();
    w.slot_handleDevTimeTimer();
    EXPECT_EQ(w.deviceTimeJobs(), 2) << "no second pass while jobs wait";
    EXPECT_EQ(requests(second, "GetDateAndTime") + requests(third, "GetDateAndTime"), 0);
    // The hanging request ends at its time-out; the queued jobs then run.
    ASSERT_TRUE(waitFor(
        [&] { return !rowText(second, kTimeColumn).isEmpty() && !rowText(third, kTimeColumn).isEmpty(); },
        15s));
    EXPECT_EQ(rowText(hanging, kTimeColumn), QString());
    EXPECT_EQ(requests(second, "GetDateAndTime"), 1) << "one pass: the extra tick queued nothing";
    m_fleet->setHang(hanging, false);
    // The window's own five-second timer may have begun a pass while the camera still hung; that
    // pass waits out one more request time-out before its jobs are done, so the wait outlasts it.
    ASSERT_TRUE(waitFor([&] { return w.deviceTimeJobs() == 0; }, 15s));
    w.slot_handleDevTimeTimer();
    // The next tick makes a new pass, in which every camera answers.
    EXPECT_TRUE(waitFor(
        [&] { return !rowText(hanging, kTimeColumn).isEmpty() && requests(second, "GetDateAndTime") >= 2; },
        10s));
}

} // namespace

// ---- shutdown during a device-time pass ----

namespace {

// In a child: a fleet whose first camera hangs, the window with the device-time column shown, a
// pass started once the registry lists the fleet, and a close while the first job waits.
int runHangingPass()
{
    std::string error;
    zyn::test::FleetSetup setup = fleetSetup(3);
    std::unique_ptr<devsim::Fleet> fleet = zyn::test::startFleet(zyn::test::fleetOptions(setup), &error);
    if (!fleet)
        return 3;
    zyn::apptest::ChildArgs args;
    zyn::AppHooks hooks;
    hooks.windowShown = [&](MainWindow& window) {
        qobject_cast<QTreeWidget*>(window.currentTree())->setColumnHidden(kTimeColumn, false);
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, &fleet] {
            if (zyn::DeviceManager::instance().getDeviceCount() < 3)
                return; // the search has not listed the fleet yet
            fleet->setHang(0, true);
            for (const devsim::JournalEntry& entry : fleet->journal())
                if (entry.device == 0 && entry.path == "GetDateAndTime") {
                    poll->stop();
                    zyn::apptest::closeNotingTheMoment(window);
                    return;
                }
            window.slot_handleDevTimeTimer();
        });
        poll->start(50);
    };
    return zyn::appMain(args.argc, args.argv, hooks);
}

TEST(DutiesShutdown, ClosingDuringAPassWithAHangingCameraExitsWithZeroWithinTheBound)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    zyn::apptest::World world;
    world.writeAppIni(zyn::apptest::shutdownAppIni());
    const int status = zyn::apptest::runChild(runHangingPass, world.path(""), 60s);
    const auto closing = zyn::apptest::sinceCloseAsked(world);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(closing) << "the window was never asked to close";
    // Timed from the close, not the fork: the start and the listing take seconds of their own on
    // a loaded machine. The bounded joins, not the hanging request.
    EXPECT_LT(*closing, 12s);
    const std::string log = world.logText();
    EXPECT_NE(log.find("destroyed"), std::string::npos);
    EXPECT_NE(log.find("device-time thread did not stop"), std::string::npos)
        << "the hanging job was still running at the join";
}

} // namespace
