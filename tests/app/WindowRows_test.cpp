// The rows as a user drives them: a rebuild during a batch keeps rows disabled with their status,
// ticks survive every rebuild and held-back change, and late play states for a device the user
// has left change nothing.
#include "RowsFixture.h"

#include "app/AppText.h"
#include "common/MacAddress.h"
#include "common/NetUtil.h"
#include "registry/DeviceManager.h"
#include "liveview/PlayController.h"

#include "widgets/SideToolbar.h"
#include "widgets/VideoView.h"

#include "../support/KeyboardInputInterval.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;
using zyn::apptest::RowsWindow;
using zyn::apptest::serveEventsFor;
using zyn::apptest::settle;
using zyn::apptest::waitFor;

namespace {

const std::string kMacA = "02:5A:00:00:02:01";
const std::string kMacB = "02:5A:00:00:02:02";
const std::string kMacC = "02:5A:00:00:02:03";

class WindowRows : public RowsWindow
{
protected:
    // Opens the window with three rows, shown at once (2 s after the search start).
    MainWindow& openWithRows()
    {
        MainWindow& w = open();
        setSecondsAfterStart(2);
        for (const std::string& mac : {kMacA, kMacB, kMacC})
            EXPECT_TRUE(addRecord(record(mac)));
        EXPECT_EQ(rowCount(), 3);
        return w;
    }
    void tick(const std::string& mac) { row(mac)->setCheckState(MainWindow::ColCheck, Qt::Checked); }
    bool ticked(const std::string& mac) const
    {
        QTreeWidgetItem* item = row(mac);
        return item && item->checkState(MainWindow::ColCheck) == Qt::Checked;
    }
    QString status(const std::string& mac) const
    {
        QTreeWidgetItem* item = row(mac);
        return item ? item->data(MainWindow::ColStatusIcon, Qt::UserRole).toString() + "|"
                          + item->text(MainWindow::ColStatusText)
                    : QStringLiteral("<no row>");
    }
    // The adapter switch freezes the tree for 200 ms, then refreshes (a rebuild).
    void switchAdapter()
    {
        m_window->slot_switchNetworkAdapter(QStringLiteral("lo"));
        ASSERT_TRUE(waitFor([this] { return !m_window->isFrozen(); }, 5s));
        settle();
    }
};

// Mend: a rebuild during a batch made every row enabled again and dropped the statuses shown.
TEST_F(WindowRows, DuringABatchRebuiltRowsStayDisabledAndKeepTheirStatusAndTick)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = openWithRows();
    tick(kMacB);
    w.setBatchBusy(true);
    w.setDeviceStatusSuccess(QString::fromStdString(kMacA), QStringLiteral("done"));
    w.setDeviceStatusFail(QString::fromStdString(kMacB), QStringLiteral("refused"));
    const QString statusA = status(kMacA);
    const QString statusB = status(kMacB);
    ASSERT_TRUE(statusA.contains(QStringLiteral("success.png"))) << statusA.toStdString();
    ASSERT_TRUE(statusB.contains(QStringLiteral("fail.png"))) << statusB.toStdString();

    w.slot_deviceNameMenuTriggered(QStringLiteral("cam-0")); // every name matches: all rows stay
    switchAdapter();
    ASSERT_TRUE(addRecord(record("02:5A:00:00:02:04"))); // a row made during the batch
    ASSERT_EQ(rowCount(), 4);
    for (const std::string& mac : {kMacA, kMacB, kMacC, std::string("02:5A:00:00:02:04")})
        EXPECT_TRUE(row(mac)->isDisabled()) << mac;
    EXPECT_EQ(status(kMacA), statusA);
    EXPECT_EQ(status(kMacB), statusB);
    EXPECT_TRUE(ticked(kMacB));
    EXPECT_FALSE(ticked(kMacA));
    EXPECT_EQ(child<QLabel>("labelChosen")->text(), QStringLiteral("1"));

    w.setBatchBusy(false);
    for (const std::string& mac : {kMacA, kMacB, kMacC, std::string("02:5A:00:00:02:04")})
        EXPECT_FALSE(row(mac)->isDisabled()) << mac;
}

// Mend: the page's deferred rebuild after the window opened unticked every row, so a tick made in
// its first 200 ms was lost; any later rebuild lost every tick.
TEST_F(WindowRows, TicksSurviveTheFirstRebuildTheTickAndEveryChange)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = openWithRows();
    tick(kMacA); // at once after the window opened
    tick(kMacC);
    serveEventsFor(400ms); // the page's deferred rebuild runs meanwhile
    ASSERT_TRUE(ticked(kMacA));
    ASSERT_TRUE(ticked(kMacC));

    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE(run);
        setSecondsAfterStart(10 + run * 5); // held back from here on
        auto moved = record(kMacA);
        moved->ip1 = "127.0.0." + std::to_string(30 + run);
        ASSERT_TRUE(addRecord(moved));
        auto renamed = record(kMacB);
        renamed->devName = "renamed-" + std::to_string(run);
        ASSERT_TRUE(addRecord(renamed));
        tickOnePeriod();
        ASSERT_EQ(row(kMacA)->text(MainWindow::ColIp), QString::fromStdString(moved->ip1));
        if (run % 3 == 0)
            w.reloadDeviceTree();
        else if (run % 3 == 1)
            w.on_btnRefresh_clicked();
        else
            w.slot_reloadDeviceTree();
        EXPECT_TRUE(ticked(kMacA));
        EXPECT_TRUE(ticked(kMacC));
        EXPECT_FALSE(ticked(kMacB));
        EXPECT_EQ(child<QLabel>("labelChosen")->text(), QStringLiteral("2"));
    }
    switchAdapter();
    EXPECT_TRUE(ticked(kMacA));
    EXPECT_TRUE(ticked(kMacC));
}

// Mend: the manual probe learns neither the build nor the type whose names come percent-encoded,
// so the manual tree showed "Cam%201" and "5.2.0" for a camera the other tree showed as "Cam 1"
// and "5.2.0.240318".
TEST_F(WindowRows, ADeviceInBothTreesShowsTheSameNameModelAndVersion)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    setSecondsAfterStart(2);
    auto searched = record(kMacA, "ONVIF");
    searched->devName = "Cam%201";
    searched->productModel = "IPC%2D2";
    searched->build = 240318;
    ASSERT_TRUE(addRecord(searched));
    auto probed = record(kMacA); // as the HTTP probe makes it
    probed->devName = searched->devName;
    probed->productModel = searched->productModel;
    ASSERT_TRUE(addRecord(probed, true));
    w.reloadDeviceTree(); // the manual table's listeners touched the row shown
    const int columns[] = {MainWindow::ColName, MainWindow::ColModel, MainWindow::ColVersion};
    QStringList autoTexts;
    for (int column : columns)
        autoTexts << row(kMacA)->text(column);
    EXPECT_EQ(autoTexts, QStringList({"Cam 1", "IPC-2", "5.2.0.240318"}));

    child<QPushButton>("btnManualSearch")->click();
    w.reloadDeviceTree();
    ASSERT_NE(row(kMacA), nullptr);
    ASSERT_NE(zyn::DeviceManager::instance().table(false).find(zyn::MacAddress::fromText(kMacA)), nullptr)
        << "searched table size " << zyn::DeviceManager::instance().table(false).size();
    QStringList manualTexts;
    for (int column : columns)
        manualTexts << row(kMacA)->text(column);
    EXPECT_EQ(manualTexts, autoTexts);

    removeRecord(kMacA);
    w.reloadDeviceTree();
    ASSERT_NE(row(kMacA), nullptr);
    EXPECT_EQ(row(kMacA)->text(MainWindow::ColVersion), QStringLiteral("5.2.0"))
        << "a device only the probe found shows its own record";
}

TEST_F(WindowRows, ARowHiddenByAFilterComesBackUnticked)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = openWithRows();
    tick(kMacA);
    tick(kMacB);
    w.slot_deviceNameMenuTriggered(QStringLiteral("cam-01"));
    ASSERT_EQ(rowCount(), 1);
    EXPECT_TRUE(ticked(kMacA));
    EXPECT_EQ(child<QLabel>("labelChosen")->text(), QStringLiteral("1"));
    w.slot_deviceNameMenuTriggered(QString());
    ASSERT_EQ(rowCount(), 3);
    EXPECT_TRUE(ticked(kMacA));
    EXPECT_FALSE(ticked(kMacB)) << "a row that was gone is a new row";
}

// ---- late play states ----

class LatePlayState : public WindowRows
{
protected:
    // Rows A and B with the side panel's preview switched off, so choosing a row starts nothing.
    MainWindow& openWithoutPreview()
    {
        MainWindow& w = openWithRows();
        child<QPushButton>("switchSideToolbar")->click();
        settle();
        EXPECT_FALSE(child<QPushButton>("switchSideToolbar")->isChecked());
        // The states come from the test alone: the controller's own (a stop it reports late, on its
        // thread) would race the ones the test hands the window.
        w.playController()->setStateListener({});
        zyn::apptest::pastStartupRebuild(std::chrono::steady_clock::now());
        return w;
    }
};

// Mend: a state for a camera the user had left showed in the view until the wait timer fired.
TEST_F(LatePlayState, AStateForAnotherRowThanTheCurrentOneChangesNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = openWithoutPreview();
    tree()->setCurrentItem(row(kMacA));
    tree()->setCurrentItem(row(kMacB));
    settle();
    w.showPreviewMessage(QStringLiteral("before"), true);
    for (const int state : {3, 1, 2, 3})
        w.onPlayState(kMacA, state);
    EXPECT_EQ(child<SideToolbar>("sideToolbar")->video()->messageLabel()->text(), QStringLiteral("before"));
    EXPECT_FALSE(w.isPreviewWaiting());
    EXPECT_EQ(status(kMacA), QStringLiteral("|")) << "the row left shows nothing either";

    w.onPlayState(kMacB, 3); // the current row's state still applies
    EXPECT_EQ(status(kMacB), QStringLiteral("|") + zyn::translated("IDCS_STARTTING"));
}

// The row of the device whose preview starts is removed: no row is current after it, and a late
// state of the device changes nothing.
TEST_F(LatePlayState, AStateForARemovedRowChangesNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = openWithoutPreview();
    tree()->setCurrentItem(row(kMacB));
    settle();
    w.onPlayState(kMacB, 3);
    removeRecord(kMacB);
    settle();
    ASSERT_EQ(row(kMacB), nullptr);
    EXPECT_EQ(tree()->currentItem(), nullptr);
    w.showPreviewMessage(QStringLiteral("before"), true);
    w.onPlayState(kMacB, 4);
    EXPECT_EQ(child<SideToolbar>("sideToolbar")->video()->messageLabel()->text(), QStringLiteral("before"));
    EXPECT_EQ(status(kMacA), QStringLiteral("|"));
    EXPECT_FALSE(w.isPreviewWaiting());
}

// ---- the side panel's adapter box ----

struct AdapterBoxRow
{
    const char* name;
    const char* searchSection; // the [Search] section of the program settings
    QStringList adapters; // what the box offers after its all-adapters item
};
void PrintTo(const AdapterBoxRow& row, std::ostream* os)
{
    *os << row.name;
}

const AdapterBoxRow kAdapterBoxRows[] = {
    {"allow-list names the adapter", "Interfaces=lo\n", {QStringLiteral("lo")}},
    {"allow-list names another adapter", "Interfaces=eth-elsewhere\n", {}},
    {"no allow-list admits every adapter", "MulticastPort=37011\n", {QStringLiteral("lo")}},
};

class AdapterBox : public RowsWindow, public ::testing::WithParamInterface<AdapterBoxRow>
{
protected:
    void TearDown() override
    {
        RowsWindow::TearDown();
        zyn::setLoopbackAdapterListed(false);
    }
};

// Mend: the box listed adapters the search's allow-list leaves out, and picking one was refused
// in the log only while the box went on showing it.
TEST_P(AdapterBox, OffersOnlyTheAdaptersTheSearchMayUse)
{
    ZYN_RUN_IN_PRIVATE_NETNS(); // the namespace's only adapter is lo
    zyn::setLoopbackAdapterListed(true);
    open(std::string("[CONFIG]\nFirstTime=1\nSafeExit=false\n[Search]\n") + GetParam().searchSection);
    auto* box = child<QComboBox>("cbNIC");
    ASSERT_NE(box, nullptr);
    QStringList offered;
    for (int i = 1; i < box->count(); ++i)
        offered << box->itemData(i, Qt::UserRole).toString();
    EXPECT_EQ(box->itemData(0, Qt::UserRole).toString(), QString()) << "the all-adapters item first";
    EXPECT_EQ(offered, GetParam().adapters);
}

INSTANTIATE_TEST_SUITE_P(Rows, AdapterBox, ::testing::ValuesIn(kAdapterBoxRows), zyn::test::RowName());

} // namespace

// ---- Space on a row ----

struct SpaceTickRow
{
    const char* name;
    int column; // the current cell's column
    bool typed = false; // each row is found by typing its name ("Device 2") quickly, then a pause
    Qt::KeyboardModifiers modifiers = Qt::NoModifier; // held with each Space
};
void PrintTo(const SpaceTickRow& row, std::ostream* os)
{
    *os << row.name;
}

const SpaceTickRow kSpaceTickRows[] = {
    {"tick column", MainWindow::ColCheck},
    {"name column", MainWindow::ColName},
    {"address column", MainWindow::ColIp},
    {"name typed then a pause", MainWindow::ColName, true},
    {"shift space in the tick column", MainWindow::ColCheck, false, Qt::ShiftModifier},
    {"ctrl space in the tick column", MainWindow::ColCheck, false, Qt::ControlModifier},
};

class SpaceTick : public WindowRows, public ::testing::WithParamInterface<SpaceTickRow>
{
protected:
    // The rows of openWithRows, named with a space inside.
    void openWithNamedRows()
    {
        open();
        setSecondsAfterStart(2);
        for (const std::string& mac : {kMacA, kMacB, kMacC}) {
            auto device = record(mac);
            device->devName = name(mac).toStdString();
            EXPECT_TRUE(addRecord(device));
        }
        EXPECT_EQ(rowCount(), 3);
    }
    static QString name(const std::string& mac)
    {
        return mac == kMacA   ? QStringLiteral("Device 1")
               : mac == kMacB ? QStringLiteral("Device 2")
                              : QStringLiteral("Device 9");
    }

    // Types a name after a pause as one quick run: its first key comes under the short interval,
    // so the toolkit's own search starts anew as it does after a user's pause; the others under a
    // long one, which keeps a loaded machine from splitting the name.
    static void typeName(QWidget* tree, const QString& typed)
    {
        zyn::test::KeyboardInputInterval::pass();
        for (qsizetype i = 0; i < typed.size(); ++i) {
            QTest::keyClicks(tree, typed.mid(i, 1));
            zyn::test::KeyboardInputInterval::typing();
        }
    }

    zyn::test::KeyboardInputInterval m_interval;
};

// Mend: Space ticked the current row only from its tick cell, and its tick left the count behind.
// Mend: a Space inside a name typed to find its row ticked the row the name had reached.
// Mend: Shift+Space and Ctrl+Space in the tick cell ticked the row and left the count behind.
TEST_P(SpaceTick, TicksOrUnticksTheCurrentRowAndTheCountFollows)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    openWithNamedRows();
    auto* tree = child<QTreeWidget>("treeDevice");
    const struct
    {
        const std::string& mac;
        bool ticked;
        const char* count;
    } presses[] = {{kMacB, true, "1"}, {kMacC, true, "2"}, {kMacC, false, "1"}, {kMacB, false, "0"}};
    tree->setCurrentItem(row(kMacA), GetParam().column);
    std::string count = "0";
    for (const auto& press : presses) {
        SCOPED_TRACE(press.mac + (press.ticked ? " ticked" : " unticked"));
        if (GetParam().typed) {
            typeName(tree, name(press.mac));
            ASSERT_EQ(tree->currentItem(), row(press.mac)) << "the name found its row";
            EXPECT_EQ(ticked(press.mac), !press.ticked) << "the space inside the name ticked";
            EXPECT_EQ(child<QLabel>("labelChosen")->text().toStdString(), count);
            zyn::test::KeyboardInputInterval::pass(); // the name ends
        } else {
            tree->setCurrentItem(row(press.mac), GetParam().column);
        }
        zyn::apptest::sendKey(tree, Qt::Key_Space, GetParam().modifiers);
        EXPECT_EQ(ticked(press.mac), press.ticked);
        EXPECT_EQ(child<QLabel>("labelChosen")->text().toStdString(), press.count);
        EXPECT_EQ(tree->currentItem(), row(press.mac));
        count = press.count;
    }
    EXPECT_FALSE(ticked(kMacA));
}

INSTANTIATE_TEST_SUITE_P(Rows, SpaceTick, ::testing::ValuesIn(kSpaceTickRows), zyn::test::RowName());
