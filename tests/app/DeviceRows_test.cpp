// The device rows and columns of the main window: what a row shows of a record, the look-ups,
// the status columns, the checked-row queries, the column settings and the device filter.
#include "RowsFixture.h"

#include "app/AppText.h"
#include "liveview/PlayController.h"

#include "common/IniFile.h"
#include "common/Translator.h"

#include "../support/PrivateNetns.h"

#include <QLabel>
#include <QHeaderView>
#include <QPushButton>

#include <climits>
#include <thread>

using namespace std::chrono_literals;
using zyn::apptest::RowsWindow;
using zyn::apptest::settle;

namespace {

// Goes by logical column number, so the list comes out ascending whatever order the header
// displays. Tests join it with spaces and compare the whole set as one string, which also catches
// a column that shows by mistake.
QStringList visibleColumns(QTreeWidget* tree)
{
    QStringList shown;
    for (int column = 0; column < MainWindow::ColumnCount; ++column)
        if (!tree->isColumnHidden(column))
            shown << QString::number(column);
    return shown;
}

TEST_F(RowsWindow, WithoutSettingsOnlyTheDefaultColumnsShowAndTheManualTreeHidesItsFive)
{
    // Stands ahead of open() in each test here, so the window is built only after the macro has
    // run.
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    auto* autoTree = child<QTreeWidget>("treeDevice");
    auto* manualTree = child<QTreeWidget>("treeDevice_2");
    // The two lists differ only in column 2. The other four that the manual tree hides, 7, 8, 13
    // and 14, are off by default in both trees, so the stored-settings test has to switch them on
    // to show the difference.
    EXPECT_EQ(visibleColumns(autoTree).join(' '), QStringLiteral("0 1 2 3 4 9 15 16 17"));
    EXPECT_EQ(visibleColumns(manualTree).join(' '), QStringLiteral("0 1 3 4 9 15 16 17"));
    EXPECT_EQ(autoTree->columnCount(), MainWindow::ColumnCount);
    EXPECT_EQ(autoTree->headerItem()->text(MainWindow::ColMac), zyn::translated("IDCS_MAC"));
    EXPECT_TRUE(autoTree->headerItem()->text(MainWindow::ColCheck).isEmpty());
    // With Qt's sorting on, each insert or text change could move rows, and the newest-on-top
    // order that the other tests rely on would be lost.
    EXPECT_FALSE(autoTree->isSortingEnabled());
    EXPECT_EQ(autoTree->header()->sectionResizeMode(0), QHeaderView::Fixed);
}

TEST_F(RowsWindow, StoredVisibilityAndWidthsApplyButTheManualTreeNeverShowsItsFive)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    // Settings go in before open(), because the window is expected to come up with them applied.
    // The section number is padded to two digits: 5 gives LIST_COLUMN_05 and 11 gives
    // LIST_COLUMN_11. The list holds the manual tree's five plus 5 and 11, which both trees may
    // show.
    for (int column : {2, 5, 7, 8, 11, 13, 14})
        userConfig().setBool("visible", true,
                             QStringLiteral("LIST_COLUMN_%1").arg(column, 2, 10, QChar('0')).toStdString());
    // Column 3 shows by default, so a stored false has to override the default and not merely be
    // absent.
    userConfig().setBool("visible", false, "LIST_COLUMN_03");
    userConfig().setInt("width", 211, "LIST_COLUMN_05");
    MainWindow& w = open();
    auto* autoTree = child<QTreeWidget>("treeDevice");
    auto* manualTree = child<QTreeWidget>("treeDevice_2");
    // The defaults 0 1 2 3 4 9 15 16 17 lose 3 and gain 5, 7, 8, 11, 13 and 14. The manual tree
    // then drops 2, 7, 8, 13 and 14 again, although they are stored as visible.
    EXPECT_EQ(visibleColumns(autoTree).join(' '), QStringLiteral("0 1 2 4 5 7 8 9 11 13 14 15 16 17"));
    EXPECT_EQ(visibleColumns(manualTree).join(' '), QStringLiteral("0 1 4 5 9 11 15 16 17"));
    EXPECT_EQ(autoTree->columnWidth(5), 211);
    EXPECT_EQ(w.columnWidths().value(5), 211);
    EXPECT_EQ(w.columnWidths().value(4), 140) << "a missing key keeps the default";
}

TEST_F(RowsWindow, AWidthOfZeroOrLessIsNeverWritten)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    EXPECT_FALSE(w.saveColumnWidth(6, 0));
    EXPECT_FALSE(w.saveColumnWidth(6, -40));
    // Reading back the fallback of -1 proves that the key is absent. A stored 0 or -40 would show
    // up here instead.
    EXPECT_EQ(userConfig().getInt("width", -1, "LIST_COLUMN_06"), -1);
    // Columns run from 0 to 17, so 18 is the first number out of range.
    EXPECT_FALSE(w.saveColumnWidth(18, 100)) << "no such column";
    EXPECT_TRUE(w.saveColumnWidth(6, 95));
    EXPECT_EQ(userConfig().getInt("width", -1, "LIST_COLUMN_06"), 95);
    EXPECT_TRUE(w.saveColumnVisible(6, true));
    EXPECT_TRUE(userConfig().getBool("visible", false, "LIST_COLUMN_06"));
}

TEST_F(RowsWindow, ANewRowGoesToTheTopWithItsMacAndColumns)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    auto first = record("02:5A:00:00:00:01");
    // Counted in seconds: 3661 is one hour, one minute and one second.
    first->runningTime = 3661;
    first->softBuildDate = 20240318;
    first->httpPort = 8080;
    ASSERT_TRUE(addRecord(first));
    auto second = record("02:5A:00:00:00:02", "Zyn_NVR");
    second->activated = 0;
    ASSERT_TRUE(addRecord(second));
    ASSERT_EQ(rowCount(), 2);
    QTreeWidgetItem* top = tree()->topLevelItem(0);
    EXPECT_EQ(top->text(MainWindow::ColMac), QStringLiteral("02:5A:00:00:00:02"));
    // The MAC is held twice, as text in its own column and as user data on the check column. A
    // change to how rows are filled has to keep both.
    EXPECT_EQ(top->data(MainWindow::ColCheck, Qt::UserRole).toString(), QStringLiteral("02:5A:00:00:00:02"));
    EXPECT_EQ(top->checkState(MainWindow::ColCheck), Qt::Unchecked);
    EXPECT_TRUE(top->flags().testFlag(Qt::ItemIsUserCheckable));
    EXPECT_EQ(top->text(MainWindow::ColType), zyn::translated("IDCS_DEVICE_TYPE_NVR"));
    EXPECT_EQ(top->text(MainWindow::ColActivated), zyn::translated("IDCS_DEV_NOT_ACTIVATED"));
    // The second record's running time was left unset. Such a record holds -1, as the ageing test
    // below shows, and the cell stays empty instead of showing a negative time.
    EXPECT_TRUE(top->text(MainWindow::ColUpTime).isEmpty()) << "no running time, no text";

    // Asks in lower case for a MAC that was added in upper case.
    QTreeWidgetItem* camera = row("02:5a:00:00:00:01");
    ASSERT_NE(camera, nullptr) << "found ignoring case";
    EXPECT_EQ(camera->text(MainWindow::ColName), QStringLiteral("cam-01"));
    EXPECT_EQ(camera->text(MainWindow::ColModel), QStringLiteral("M-100"));
    EXPECT_EQ(camera->text(MainWindow::ColIp), QStringLiteral("127.0.0.20"));
    EXPECT_EQ(camera->text(MainWindow::ColHttpPort), QStringLiteral("8080"));
    EXPECT_EQ(camera->text(MainWindow::ColDataPort), QStringLiteral("9008"));
    EXPECT_EQ(camera->text(MainWindow::ColMask), QStringLiteral("255.0.0.0"));
    EXPECT_EQ(camera->text(MainWindow::ColGateway), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(camera->text(MainWindow::ColVersion), QStringLiteral("5.2.0"));
    EXPECT_EQ(camera->text(MainWindow::ColBuildDate), QStringLiteral("20240318"));
    // The expected text comes from formatUpTime itself, so this pins which value the cell shows
    // and leaves the wording of the format open.
    EXPECT_EQ(camera->text(MainWindow::ColUpTime), MainWindow::formatUpTime(3661));
    EXPECT_EQ(camera->text(MainWindow::ColActivated), zyn::translated("IDCS_DEV_YES_ACTIVATED"));
    EXPECT_EQ(child<QLabel>("labelTotal")->text(), QStringLiteral("2"));
    EXPECT_EQ(row("02:5A:00:00:00:09"), nullptr);
    EXPECT_EQ(row(""), nullptr);
}

TEST_F(RowsWindow, AnOnvifNameShowsPercentDecodedAndAnAliasWins)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    auto onvif = record("02:5A:00:00:00:03", "ONVIF");
    // The escape is %20, a space, and the final 1 is an ordinary character, which gives "Cam 1".
    onvif->devName = "Cam%201";
    ASSERT_TRUE(addRecord(onvif));
    EXPECT_EQ(row(onvif->mac)->text(MainWindow::ColName), QStringLiteral("Cam 1"));
    EXPECT_EQ(row(onvif->mac)->text(MainWindow::ColType), zyn::translated("IDS_DEVICE_TYPE_ONVIF"));

    auto camera = record("02:5A:00:00:00:04");
    // The alias is stored before the record is added, so the row has to pick it up while it is
    // being made.
    w.deviceAliases().insert(QStringLiteral("02:5A:00:00:00:04"), QStringLiteral("Gate"));
    ASSERT_TRUE(addRecord(camera));
    EXPECT_EQ(row(camera->mac)->text(MainWindow::ColName), QStringLiteral("Gate"));
    removeRecord(camera->mac);
    EXPECT_FALSE(w.deviceAliases().contains(QStringLiteral("02:5A:00:00:00:04"))) << "erased with its row";
}

TEST_F(RowsWindow, ARowMadeWhileAnUpgradeRunsIsDisabled)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    // The probe is set on the class and not on one window, so it stays in force until another
    // replaces it. The second half of the test depends on that replacement.
    MainWindow::setUpgradeProbe([] { return true; });
    ASSERT_TRUE(addRecord(record("02:5A:00:00:00:05")));
    EXPECT_TRUE(row("02:5A:00:00:00:05")->isDisabled());
    MainWindow::setUpgradeProbe([] { return false; });
    ASSERT_TRUE(addRecord(record("02:5A:00:00:00:06")));
    EXPECT_FALSE(row("02:5A:00:00:00:06")->isDisabled());
}

TEST_F(RowsWindow, StatusSetFromAWorkerLandsInItsRow)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    ASSERT_TRUE(addRecord(record("02:5A:00:00:00:07")));
    std::thread worker([&w] {
        // The lower-case MAC must still find the upper-case row. The next call names a device
        // without a row and has to pass without effect.
        w.setDeviceStatusSuccess(QStringLiteral("02:5a:00:00:00:07"), QStringLiteral("done"));
        w.setDeviceStatusFail(QStringLiteral("02:5A:00:00:00:99"), QStringLiteral("nobody"));
    });
    // Both calls have returned once the thread is joined, and the GUI thread has handled no events
    // since. An empty cell at this point means the update was queued, not written from the worker.
    worker.join();
    QTreeWidgetItem* item = row("02:5A:00:00:00:07");
    EXPECT_TRUE(item->text(MainWindow::ColStatusText).isEmpty()) << "nothing touched off the GUI thread";
    ASSERT_TRUE(zyn::apptest::waitFor([&] { return !item->text(MainWindow::ColStatusText).isEmpty(); }, 5s));
    EXPECT_EQ(item->text(MainWindow::ColStatusText), QStringLiteral("done"));
    const QString success = Translator::instance().findFile(QStringLiteral("skin/success.png"));
    EXPECT_EQ(item->data(MainWindow::ColStatusIcon, Qt::UserRole).toString(), success);
    // The skin picture may be absent where the tests run. findFile then gives an empty path and
    // the icon must be null, so the check holds with or without the file.
    EXPECT_EQ(item->icon(MainWindow::ColStatusIcon).isNull(), success.isEmpty());

    // Called on the GUI thread, the setter takes effect at once, so no wait is needed. It replaces
    // both the text and the icon left by the success.
    w.setDeviceStatusFail(QStringLiteral("02:5A:00:00:00:07"), QStringLiteral("bad"));
    EXPECT_EQ(item->text(MainWindow::ColStatusText), QStringLiteral("bad"));
    EXPECT_EQ(item->data(MainWindow::ColStatusIcon, Qt::UserRole).toString(),
              Translator::instance().findFile(QStringLiteral("skin/fail.png")));
}

TEST_F(RowsWindow, CheckedRowsAreAlikeOnlyForOneTypeAndVersionAndNeverForRecorders)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    for (const char* mac : {"02:5A:00:00:00:11", "02:5A:00:00:00:12"})
        ASSERT_TRUE(addRecord(record(mac)));
    // Differs from the cameras in type and model, so checking it beside them breaks both queries
    // at once.
    auto storage = record("02:5A:00:00:00:13", "Zyn_STORAGE");
    storage->productModel = "S-1";
    ASSERT_TRUE(addRecord(storage));
    ASSERT_TRUE(addRecord(record("02:5A:00:00:00:14", "Zyn_NVR")));
    auto check = [this](const char* mac, bool on) {
        row(mac)->setCheckState(MainWindow::ColCheck, on ? Qt::Checked : Qt::Unchecked);
    };
    std::string first;
    EXPECT_FALSE(w.checkedRowsAlike(first)) << "no checked row";
    EXPECT_TRUE(w.checkedRowsModel().isEmpty());

    check("02:5A:00:00:00:11", true);
    check("02:5A:00:00:00:12", true);
    EXPECT_TRUE(w.checkedRowsAlike(first));
    // Row 12 was added last and therefore stands above row 11. The order in which the boxes were
    // ticked plays no part.
    EXPECT_EQ(first, "02:5A:00:00:00:12") << "the first checked row in tree order";
    // The string is both input and output: an empty one receives the first checked MAC, while one
    // that already has text is left alone.
    std::string given = "kept";
    EXPECT_TRUE(w.checkedRowsAlike(given));
    EXPECT_EQ(given, "kept");
    EXPECT_EQ(w.checkedRowsModel(), QStringLiteral("M-100"));

    check("02:5A:00:00:00:13", true);
    EXPECT_FALSE(w.checkedRowsAlike(first)) << "two types";
    EXPECT_TRUE(w.checkedRowsModel().isEmpty()) << "two models";
    check("02:5A:00:00:00:11", false);
    check("02:5A:00:00:00:12", false);
    // A single checked row agrees with itself, and a storage device is not excluded. Only the
    // result matters here, since the string still holds row 12's MAC from above.
    EXPECT_TRUE(w.checkedRowsAlike(first));
    check("02:5A:00:00:00:13", false);
    // One recorder alone has nothing to disagree with, so the refusal must come from its type.
    check("02:5A:00:00:00:14", true);
    EXPECT_FALSE(w.checkedRowsAlike(first)) << "recorders never";
}

TEST_F(RowsWindow, SelectAllAndDeselectSetTheCounters)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    for (const char* mac : {"02:5A:00:00:00:21", "02:5A:00:00:00:22", "02:5A:00:00:00:23"})
        ASSERT_TRUE(addRecord(record(mac)));
    w.on_btnSelectAll_clicked();
    EXPECT_EQ(child<QLabel>("labelChosen")->text(), QStringLiteral("3"));
    EXPECT_EQ(row("02:5A:00:00:00:22")->checkState(MainWindow::ColCheck), Qt::Checked);
    // The removed row was a checked one, so the chosen count and the total both fall from 3 to 2.
    removeRecord("02:5A:00:00:00:22");
    EXPECT_EQ(child<QLabel>("labelChosen")->text(), QStringLiteral("2")) << "counted again after a removal";
    EXPECT_EQ(child<QLabel>("labelTotal")->text(), QStringLiteral("2"));
    w.on_btnDeselect_clicked();
    EXPECT_EQ(child<QLabel>("labelChosen")->text(), QStringLiteral("0"));
    EXPECT_EQ(row("02:5A:00:00:00:21")->checkState(MainWindow::ColCheck), Qt::Unchecked);
    EXPECT_FALSE(child<QPushButton>("btnSameModel")->isEnabled());
    QStringList macs;
    EXPECT_EQ(w.collectAllMacs(macs), 2);
    // The list follows the tree from top to bottom, so the device added last comes first.
    EXPECT_EQ(macs.join(' '), QStringLiteral("02:5A:00:00:00:23 02:5A:00:00:00:21"));
}

// The look-up by MAC follows every way the tree remakes or loses rows.
TEST_F(RowsWindow, TheLookUpByMacFollowsRebuildsRemovalsAndClears)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    for (const char* mac : {"02:5A:00:00:00:41", "02:5A:00:00:00:42"})
        ASSERT_TRUE(addRecord(record(mac)));
    w.reloadDeviceTree();
    // Looked up again after the reload, because item pointers taken before a rebuild must not be
    // relied on.
    QTreeWidgetItem* rebuilt = row("02:5a:00:00:00:41");
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(tree()->indexOfTopLevelItem(rebuilt), 1) << "rebuilt rows stand as single inserts put them";
    EXPECT_EQ(tree()->topLevelItem(0)->text(MainWindow::ColMac), QStringLiteral("02:5A:00:00:00:42"));
    removeRecord("02:5A:00:00:00:42");
    EXPECT_EQ(row("02:5A:00:00:00:42"), nullptr);
    // Removing one row must leave the other items in place: the same pointer comes back, so no
    // rebuild took place.
    EXPECT_EQ(row("02:5A:00:00:00:41"), rebuilt);
    // Clears the rows but not the records. The reload below brings 41 back, while 42 stays away
    // because its record went with removeRecord.
    w.clearDeviceTree(false);
    EXPECT_EQ(row("02:5A:00:00:00:41"), nullptr);
    w.reloadDeviceTree();
    ASSERT_NE(row("02:5A:00:00:00:41"), nullptr);
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(RowsWindow, RemovingThePreviewedDeviceStopsThePreview)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    ASSERT_TRUE(addRecord(record("02:5A:00:00:00:31")));
    ASSERT_TRUE(addRecord(record("02:5A:00:00:00:32")));
    w.slot_modifyUserPwd(QStringLiteral("admin"), QStringLiteral("any"));
    // Nothing serves the record's address: the start the row hands over ends in a failed connect.
    auto controller = w.playController();
    // Making the row current is what starts the preview, so the user name and password are set
    // beforehand.
    tree()->setCurrentItem(row("02:5a:00:00:00:31"));
    // Waits for a state that no longer changes by itself. Otherwise a late connect failure could
    // be mistaken for an effect of the removals.
    ASSERT_TRUE(zyn::apptest::waitFor(
        [&] { return controller->state() == zyn::PlayController::kStateConnectFailed; }, 15s));
    removeRecord("02:5A:00:00:00:32");
    // Gives a wrongly queued stop time to arrive before the state is checked.
    zyn::apptest::settle();
    EXPECT_EQ(controller->state(), zyn::PlayController::kStateConnectFailed) << "another device";
    removeRecord("02:5A:00:00:00:31");
    EXPECT_TRUE(
        zyn::apptest::waitFor([&] { return controller->state() == zyn::PlayController::kStateStopped; }, 5s));
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(RowsWindow, CamerasAgeByAMinuteEverySixtyTicks)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    auto camera = record("02:5A:00:00:00:41");
    camera->runningTime = 100;
    auto recorder = record("02:5A:00:00:00:42", "Zyn_NVR");
    recorder->runningTime = 100;
    auto lowerCase = record("02:5A:00:00:00:43", "zyn_ipc");
    lowerCase->runningTime = 100;
    auto atLimit = record("02:5A:00:00:00:44");
    // Adding 60 would pass INT32_MAX and overflow. The record must keep its value, neither wrapped
    // nor raised to the limit.
    atLimit->runningTime = INT32_MAX - 10;
    // No running time is set, so it holds -1 and must stay there. Ageing it would give 59 and make
    // an unknown time look real.
    auto unknown = record("02:5A:00:00:00:45");
    for (const auto& device : {camera, recorder, lowerCase, atLimit, unknown})
        ASSERT_TRUE(addRecord(device));
    // Drives the ticks by hand instead of waiting a minute. Sixty calls make one ageing step, from
    // 100 to 160.
    for (int i = 0; i < 60; ++i)
        w.slot_timeout();
    zyn::DeviceManager& registry = zyn::DeviceManager::instance();
    // The record in the registry has to age as well as the cell, or the next rebuild would show
    // the old time again.
    EXPECT_EQ(registry.getDevice(camera->mac)->runningTime, 160);
    EXPECT_EQ(row(camera->mac)->text(MainWindow::ColUpTime), MainWindow::formatUpTime(160));
    EXPECT_EQ(registry.getDevice(recorder->mac)->runningTime, 100);
    EXPECT_EQ(registry.getDevice(lowerCase->mac)->runningTime, 100) << "exact type compare";
    EXPECT_EQ(registry.getDevice(atLimit->mac)->runningTime, INT32_MAX - 10);
    EXPECT_EQ(registry.getDevice(unknown->mac)->runningTime, -1);
    EXPECT_TRUE(row(unknown->mac)->text(MainWindow::ColUpTime).isEmpty());
}

// One MAC and the verdict expected for it; the name only labels a failure in the trace.
struct RowFilterCase
{
    const char* name;
    const char* mac;
    bool dropped;
};

TEST_F(RowsWindow, TheDeviceFilterDropsTheVendorsFourthOctetsFromTenUp)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    // Octets are hexadecimal, so the limit of 10 means sixteen: 0F is 15 and kept, 10 is 16 and
    // dropped. The first three octets must be 02:5A:00, and the address must be exactly six octets
    // parted by colons, or the device is kept.
    const RowFilterCase rows[] = {
        {"fourth octet 0F kept", "02:5A:00:0F:00:01", false},
        {"fourth octet 10 dropped", "02:5A:00:10:00:01", true},
        {"fourth octet FF dropped", "02:5A:00:FF:FF:FF", true},
        {"lower case is upper-cased first", "02:5a:00:1f:ab:cd", true},
        {"fourth octet 00 kept", "02:5A:00:00:00:01", false},
        {"another vendor kept", "02:5B:00:10:00:01", false},
        {"five octets kept", "02:5A:00:10:00", false},
        {"trailing text kept", "02:5A:00:10:00:01:00", false},
        {"dashes kept", "02-5A-00-10-00-01", false},
        {"empty kept", "", false},
    };
    for (const RowFilterCase& r : rows) {
        SCOPED_TRACE(r.name);
        // Asks the filter directly with a bare record, so malformed and empty addresses can be
        // tried without passing through the registry.
        EXPECT_EQ(w.filterDevice(std::make_shared<zyn::DeviceInfo>(r.mac)), r.dropped);
    }
    EXPECT_FALSE(w.filterDevice(nullptr));
    EXPECT_FALSE(addRecord(record("02:5A:00:10:00:01"))) << "the registry keeps no filtered device";
    EXPECT_TRUE(addRecord(record("02:5A:00:0F:00:01")));
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(RowsWindow, OddRecordsShowAsTextAndRebuildFromAWorker)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    auto longName = record("02:5A:00:00:00:51");
    // 20000 letters and five control characters make the 20005 expected below, so the name is
    // neither shortened nor stripped.
    longName->devName = std::string(20000, 'x') + "\x01\x02\r\n\x7f";
    longName->runningTime = INT32_MAX;
    longName->build = INT32_MAX;
    longName->softBuildDate = INT32_MIN;
    auto badEscape = record("02:5A:00:00:00:52", "ONVIF");
    // No percent sign here is followed by two hexadecimal digits, so decoding has nothing to
    // replace and the name must come through unchanged.
    badEscape->devName = "%%%zz%e";
    // The length counts the raw bytes: two that are not valid UTF-8, then the three characters
    // %C3. Adding the row has to cope with them; the text shown is not checked.
    badEscape->productModel = std::string("\xff\xfe%C3", 5);
    badEscape->softwareVer = "no digits";
    auto emptyType = record("02:5A:00:00:00:53", "");
    emptyType->runningTime = INT32_MIN;
    for (const auto& device : {longName, badEscape, emptyType})
        ASSERT_TRUE(addRecord(device));
    EXPECT_EQ(row(longName->mac)->text(MainWindow::ColName).size(), 20005);
    EXPECT_EQ(row(longName->mac)->text(MainWindow::ColBuildDate), QString::number(INT32_MIN));
    EXPECT_EQ(row(longName->mac)->text(MainWindow::ColUpTime), MainWindow::formatUpTime(INT32_MAX));
    EXPECT_EQ(row(badEscape->mac)->text(MainWindow::ColName), QStringLiteral("%%%zz%e"));
    EXPECT_TRUE(row(emptyType->mac)->text(MainWindow::ColType).isEmpty());
    EXPECT_TRUE(row(emptyType->mac)->text(MainWindow::ColUpTime).isEmpty());

    // Empties the widget without going through the window's own clear, so the reload starts from
    // rows that vanished unannounced while the registry still holds three records.
    tree()->clear();
    std::thread worker([&w] { w.reloadDeviceTree(); });
    worker.join();
    // Still empty after the join: the rebuild was handed to the GUI thread and runs only once that
    // thread handles its events.
    EXPECT_EQ(rowCount(), 0);
    ASSERT_TRUE(zyn::apptest::waitFor([this] { return rowCount() == 3; }, 5s));
    EXPECT_EQ(child<QLabel>("labelTotal")->text(), QStringLiteral("3"));
}

} // namespace
