// A rebuild of the device tree renews the rows of devices that stay listed in place, instead of
// making every row anew. Each case drives the rows through a history, rebuilds, and compares every
// row against a from-scratch build of the same records: the tree emptied and rebuilt, with the
// ticks and statuses a rebuild carries over put back on the new rows as a rebuild gives them (the
// status of a row that was ticked or had one; nothing of any other row's). A table larger than one
// part of a rebuild is rebuilt across turns of the event loop: what the window shows and does
// meanwhile, and that it ends as the rebuild in one go does.
#include "RowsFixture.h"

#include "app/DeviceTreeHeaderView.h"

#include "../support/Eventually.h"
#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

using zyn::apptest::RowsWindow;

namespace {

// Checks the device tree's rebuild by turning whole trees into text and comparing them. A history
// changes records, ticks and statuses; carriedRows() then notes what must survive,
// reloadDeviceTree() rebuilds, rowsOf() writes the result down, and scratchRows() builds the tree
// to compare with. That order matters, because the rebuild replaces what carriedRows() reads and
// scratchRows() empties the tree that rowsOf() reads. The large-table tests look at a rebuild
// still under way through rowCount() and textOf(), since a look-up with row() would complete it,
// and pump the event loop with settled() to let it end.
const std::string kMacs[] = {"02:5A:00:00:03:01", "02:5A:00:00:03:02", "02:5A:00:00:03:03",
                             "02:5A:00:00:03:04"};

// The roles a row's column can hold.
constexpr int kRoles[] = {Qt::DisplayRole,    Qt::DecorationRole, Qt::ToolTipRole,       Qt::StatusTipRole,
                          Qt::WhatsThisRole,  Qt::FontRole,       Qt::TextAlignmentRole, Qt::BackgroundRole,
                          Qt::ForegroundRole, Qt::CheckStateRole, Qt::SizeHintRole,      Qt::UserRole};

// A value as the test compares it: an icon (which has no equality) by whether it is null.
QString shown(const QVariant& value)
{
    // An unset role gets a mark of its own, by which rowsOf() leaves it out of the list.
    if (!value.isValid())
        return QStringLiteral("<none>");
    // Two different pictures both give "icon"; which one a status shows is told by its path, held
    // under Qt::UserRole in the same column.
    if (value.metaType().id() == QMetaType::QIcon)
        return qvariant_cast<QIcon>(value).isNull() ? QStringLiteral("icon:null") : QStringLiteral("icon");
    // The type name keeps a number apart from the same digits as text: "int:7" against
    // "QString:7".
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(value.typeName()), value.toString());
}

// Everything a row holds, and whether the look-up by MAC finds it, by tree order.
QStringList rowsOf(QTreeWidget* tree, MainWindow& window)
{
    QStringList rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        const QString mac = item->text(MainWindow::ColMac);
        // The index makes the order of the rows part of the comparison. "found" is 1 only when the
        // look-up returns this very item, so an index still pointing at a replaced row shows as 0.
        rows << QStringLiteral("row %1 %2 flags %3 found %4")
                    .arg(i)
                    .arg(mac)
                    .arg(int(item->flags()))
                    .arg(window.findDeviceItem(mac) == item);
        // A role that holds an empty string is still listed, as "QString:", so a value that was
        // cleared differs from one that was never set.
        for (int column = 0; column < MainWindow::ColumnCount; ++column)
            for (int role : kRoles)
                if (const QString value = shown(item->data(column, role)); value != QStringLiteral("<none>"))
                    rows << QStringLiteral("  %1/%2 %3").arg(column).arg(role).arg(value);
    }
    // The current row is named by its MAC because the item itself may be a new one after a
    // rebuild; "-" stands for no current row.
    rows << QStringLiteral("current %1 selected %2")
                .arg(tree->currentItem() ? tree->currentItem()->text(MainWindow::ColMac)
                                         : QStringLiteral("-"))
                .arg(tree->selectedItems().size());
    return rows;
}

// What a rebuild carries from a row to its successor.
struct Carried
{
    Qt::CheckState tick;
    // The path rather than the icon, since setDeviceStatus() takes a path to put the status back.
    QString iconPath;
    QString text;
};

// Must run before the rebuild under test. The keys are upper-case MACs, and scratchRows() folds
// its look-ups the same way, so the case a row shows its MAC in does not matter.
std::map<QString, Carried> carriedRows(QTreeWidget* tree)
{
    std::map<QString, Carried> carried;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        const Carried keep{item->checkState(MainWindow::ColCheck),
                           item->data(MainWindow::ColStatusIcon, Qt::UserRole).toString(),
                           item->text(MainWindow::ColStatusText)};
        // One of the three is enough: an unticked row with only the text "starting" is kept, and
        // so is a ticked row with an empty status. A row with none of them stays out of the map,
        // so that scratchRows() does not touch it; rowsOf() would tell an empty status from none.
        if (keep.tick != Qt::Unchecked || !keep.iconPath.isEmpty() || !keep.text.isEmpty())
            carried[item->text(MainWindow::ColMac).toUpper()] = keep;
    }
    return carried;
}

// Declared ahead because the two types need each other: the row's history takes the fixture, and
// the fixture takes the row as its parameter type.
class RebuiltRows;

struct RebuildRow
{
    const char* name;
    // Runs on four listed rows that have been through one rebuild, just before carriedRows() reads
    // them.
    std::function<void(RebuiltRows& test, MainWindow& window)> history;
};
// GoogleTest finds this by argument-dependent look-up and prints the case's name instead of the
// struct's bytes.
void PrintTo(const RebuildRow& row, std::ostream* os)
{
    *os << row.name;
}

class RebuiltRows : public RowsWindow, public ::testing::WithParamInterface<RebuildRow>
{
public:
    // Public, like the helpers below, because the lambdas in kRebuildRows call them from outside
    // the class. The index runs from 0 to 3, and the result is null while the device has no row,
    // so tick() needs a listed device.
    QTreeWidgetItem* rowOf(int i) const { return row(kMacs[i]); }
    void update(int i, const std::function<void(zyn::DeviceInfo&)>& change)
    {
        auto device = record(kMacs[i]);
        // Each device gets its own up time, 7200 to 7203, so values that end up on the wrong row
        // show. It is set before the change runs, which lets a case overwrite it, as the one with
        // an up time of 0 does.
        device->runningTime = 7200 + i;
        change(*device);
        EXPECT_TRUE(addRecord(device));
    }
    void tick(int i) { rowOf(i)->setCheckState(MainWindow::ColCheck, Qt::Checked); }
    void remove(int i) { removeRecord(kMacs[i]); }

protected:
    // The from-scratch build of the records as they stand, with what a rebuild carries put back.
    QStringList scratchRows(MainWindow& w, const std::map<QString, Carried>& carried)
    {
        // With the tree emptied first there is no old row that the rebuild could renew in place.
        w.clearDeviceTree(true);
        w.reloadDeviceTree();
        // A large table's rows enter the tree only with the last part, so without this the loop
        // below would find no rows to put anything back on.
        w.settleRows();
        for (int i = 0; i < tree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = tree()->topLevelItem(i);
            const auto keep = carried.find(item->text(MainWindow::ColMac).toUpper());
            if (keep == carried.end())
                continue;
            // A carried row gets its status back even when path and text are both empty, as for a
            // ticked row whose status was cleared.
            item->setCheckState(MainWindow::ColCheck, keep->second.tick);
            w.setDeviceStatus(item->text(MainWindow::ColMac), keep->second.iconPath, keep->second.text);
        }
        return rowsOf(tree(), w);
    }
};

const QString kIcon = QStringLiteral("skin/fail.png");

// Each history leaves the rows in a state that the rebuild has to carry over, drop or work out
// again from the record. The scratch build decides which: it gets back only what Carried holds.
const RebuildRow kRebuildRows[] = {
    {"rows left as they were", [](RebuiltRows&, MainWindow&) {}},
    {"a ticked row", [](RebuiltRows& t, MainWindow&) { t.tick(1); }},
    {"a row with a status",
     [](RebuiltRows&, MainWindow& w) { w.setDeviceStatus(QString::fromStdString(kMacs[2]), kIcon, "bad"); }},
    {"a status text alone, as the preview's start sets it",
     [](RebuiltRows& t, MainWindow&) { t.rowOf(0)->setText(MainWindow::ColStatusText, "starting"); }},
    {"an unticked row whose status was cleared",
     [](RebuiltRows&, MainWindow& w) {
         // Unticked and without a status, the row is not in the carried map, so it must come out
         // as if it had never had one.
         w.setDeviceStatus(QString::fromStdString(kMacs[2]), kIcon, "bad");
         w.clearAllDeviceStatus();
     }},
    {"a ticked row whose status was cleared",
     [](RebuiltRows& t, MainWindow& w) {
         // The tick alone keeps this row in the carried map, here with an empty path and text.
         t.tick(3);
         w.setDeviceStatus(QString::fromStdString(kMacs[3]), kIcon, "bad");
         w.clearAllDeviceStatus();
     }},
    {"a row showing its device time",
     [](RebuiltRows& t, MainWindow&) {
         // Carried has no place for the device time, so the text written here is not put back on
         // the scratch row.
         t.rowOf(1)->setText(MainWindow::ColDeviceTime, "2026-01-01 10:00:00");
     }},
    {"a record changed between two rebuilds",
     [](RebuiltRows& t, MainWindow& w) {
         t.tick(0);
         t.update(0, [](zyn::DeviceInfo& d) {
             d.ip1 = "127.0.0.77";
             d.devName = "moved";
             d.httpPort = 8080;
             d.activated = 0;
         });
         // This extra rebuild means the one under test starts from a row that was already renewed
         // with changed values, and has to take up a second change.
         w.reloadDeviceTree();
         t.update(0, [](zyn::DeviceInfo& d) { d.softwareVer = "5.3.0"; });
     }},
    {"a record that no longer knows its up time",
     [](RebuiltRows& t, MainWindow&) { t.update(2, [](zyn::DeviceInfo& d) { d.runningTime = 0; }); }},
    {"a name the device reported",
     [](RebuiltRows&, MainWindow& w) { w.deviceAliases().insert(QString::fromStdString(kMacs[1]), "Gate"); }},
    {"a ticked row filtered out and back in",
     [](RebuiltRows& t, MainWindow& w) {
         t.tick(2);
         w.setDeviceStatus(QString::fromStdString(kMacs[2]), kIcon, "bad");
         // The filter and its clearing both happen before carriedRows() runs, so the comparison
         // uses the tick and status the row has once it is back.
         w.slot_deviceNameMenuTriggered("cam-01");
         w.slot_filterCleared(1);
     }},
    {"a filter that leaves one row",
     [](RebuiltRows&, MainWindow& w) { w.slot_deviceNameMenuTriggered("cam-04"); }},
    {"a device removed and found again",
     [](RebuiltRows& t, MainWindow&) {
         t.tick(3);
         t.remove(3);
         t.update(3, [](zyn::DeviceInfo&) {});
     }},
    {"rows disabled by a running batch",
     [](RebuiltRows& t, MainWindow& w) {
         t.tick(0);
         // Stays set through both builds; the flags in rowsOf() are what shows whether the rows
         // are disabled alike.
         w.setBatchBusy(true);
         w.setDeviceStatus(QString::fromStdString(kMacs[0]), kIcon, "busy");
     }},
    {"rows after a batch ended",
     [](RebuiltRows&, MainWindow& w) {
         w.setBatchBusy(true);
         // The rows are rebuilt while the batch runs, so ending it has to reach rows made during
         // the batch.
         w.reloadDeviceTree();
         w.setBatchBusy(false);
     }},
    {"rows while an upgrade runs",
     [](RebuiltRows&, MainWindow&) { MainWindow::setUpgradeProbe([] { return true; }); }},
    {"a current and selected row",
     [](RebuiltRows& t, MainWindow&) {
         // scratchRows() puts back neither the selection nor the current row, so the rebuild must
         // leave both as building from an emptied tree does.
         t.rowOf(1)->setSelected(true);
         t.rowOf(1)->treeWidget()->setCurrentItem(t.rowOf(2));
     }},
};

TEST_P(RebuiltRows, ARebuildGivesTheRowsAFromScratchBuildGives)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    setSecondsAfterStart(2); // rows shown at once
    for (int i = 0; i < 4; ++i)
        update(i, [](zyn::DeviceInfo&) {});
    // Gives the history rows that a rebuild made, and the rebuild under test old rows to renew.
    w.reloadDeviceTree();
    GetParam().history(*this, w);

    const std::map<QString, Carried> carried = carriedRows(tree());
    w.reloadDeviceTree();
    const QStringList rebuilt = rowsOf(tree(), w);
    // Counted from the rows shown, not from the four records, since a filter may leave fewer; both
    // labels must agree with the tree.
    int ticked = 0;
    for (int i = 0; i < rowCount(); ++i)
        ticked += tree()->topLevelItem(i)->checkState(MainWindow::ColCheck) == Qt::Checked ? 1 : 0;
    EXPECT_EQ(child<QLabel>("labelChosen")->text(), QString::number(ticked));
    EXPECT_EQ(child<QLabel>("labelTotal")->text(), QString::number(rowCount()));

    const QStringList scratch = scratchRows(w, carried);
    // Joined into one text each, so that a failure prints a line-by-line difference of the two
    // trees.
    EXPECT_EQ(rebuilt.join('\n').toStdString(), scratch.join('\n').toStdString());
}

INSTANTIATE_TEST_SUITE_P(Rows, RebuiltRows, ::testing::ValuesIn(kRebuildRows), zyn::test::RowName());

// A table larger than one part of a rebuild: it is rebuilt across turns of the event loop.
class LargeRebuild : public RebuiltRows
{
protected:
    // Two full parts and a rest: at 1000 rows a turn it would be 2500 records in parts of 1000,
    // 1000 and 500. The number is always even, which the test that removes every second device
    // relies on.
    static constexpr int kRecords = static_cast<int>(2 * MainWindow::kRebuildRowsPerTurn + 500);

    static std::string macOf(int i)
    {
        // Seventeen characters and the terminating zero. Device 300 is 0x012C and gets
        // "02:5A:00:01:01:2C"; the zero-padded upper-case hex makes text order equal to number
        // order, as the sorting and range tests need. Numbers up to 65535 stay distinct.
        char text[18];
        std::snprintf(text, sizeof text, "02:5A:00:01:%02X:%02X", (i >> 8) & 0xFF, i & 0xFF);
        return text;
    }

    // The rows come from addRecord() alone and no rebuild is pending on return, so a test's own
    // reloadDeviceTree() is the one it observes. These tests use TEST_F and have no parameter, so
    // GetParam() must not be called in them.
    MainWindow& openWithRecords()
    {
        MainWindow& w = open();
        setSecondsAfterStart(2); // rows shown at once
        for (int i = 0; i < kRecords; ++i)
            EXPECT_TRUE(addRecord(record(macOf(i))));
        EXPECT_FALSE(w.rowWorkPending());
        EXPECT_EQ(rowCount(), kRecords);
        return w;
    }

    // Runs the event loop until the rebuild and what waited behind it are done.
    static bool settled(MainWindow& w)
    {
        // Asking rowWorkPending() does not advance the work; only the processEvents() between two
        // polls does. False means it was still pending after 30 seconds.
        return zyn::test::eventually([&] { return !w.rowWorkPending(); }, std::chrono::seconds(30),
                                     [] { QCoreApplication::processEvents(); });
    }

    // What the tree shows by its own read-outs, which never complete a rebuild.
    QString textOf(int row, int column) const { return tree()->topLevelItem(row)->text(column); }
};

TEST_F(LargeRebuild, RunsAcrossTurnsAndEndsAsARebuildInOneGo)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = openWithRecords();
    row(macOf(5))->setCheckState(MainWindow::ColCheck, Qt::Checked);
    w.setDeviceStatus(QString::fromStdString(macOf(7)), kIcon, "bad");
    const std::map<QString, Carried> carried = carriedRows(tree());

    w.reloadDeviceTree();
    EXPECT_TRUE(w.rowWorkPending()) << "a table of three parts is not rebuilt in one turn";
    EXPECT_EQ(rowCount(), kRecords) << "the old rows stay shown meanwhile";
    ASSERT_TRUE(settled(w));
    EXPECT_EQ(child<QLabel>("labelTotal")->text(), QString::number(kRecords));
    EXPECT_EQ(child<QLabel>("labelChosen")->text(), "1");
    EXPECT_EQ(textOf(0, MainWindow::ColMac), QString::fromStdString(macOf(kRecords - 1))) << "newest on top";
    // Only once the rebuild has settled, because the look-ups in rowsOf() would otherwise complete
    // it themselves.
    const QStringList rebuilt = rowsOf(tree(), w);
    EXPECT_EQ(rebuilt.join('\n').toStdString(), scratchRows(w, carried).join('\n').toStdString());
}

TEST_F(LargeRebuild, NotificationsMeanwhileApplyAfterItInTheirOrder)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = openWithRecords();
    w.reloadDeviceTree();
    ASSERT_TRUE(w.rowWorkPending());
    // A removal, a change to a listed device and two additions, the second taken back. Applied out
    // of order, that last removal would come before its addition and leave the row in the tree.
    removeRecord(macOf(3));
    auto renamed = record(macOf(4));
    renamed->devName = "renamed";
    EXPECT_TRUE(addRecord(renamed));
    EXPECT_TRUE(addRecord(record("02:5A:00:02:00:01")));
    EXPECT_TRUE(addRecord(record("02:5A:00:02:00:02")));
    removeRecord("02:5A:00:02:00:02");
    EXPECT_TRUE(w.rowWorkPending()) << "a notification does not complete the rebuild";
    EXPECT_EQ(rowCount(), kRecords) << "the notifications wait behind the rebuild";

    ASSERT_TRUE(settled(w));
    // One listed device removed and one new one left: kRecords - 1 + 1 + 1 - 1.
    EXPECT_EQ(rowCount(), kRecords);
    EXPECT_EQ(child<QLabel>("labelTotal")->text(), QString::number(kRecords));
    EXPECT_EQ(row(macOf(3)), nullptr);
    ASSERT_NE(row(macOf(4)), nullptr);
    EXPECT_EQ(row(macOf(4))->text(MainWindow::ColName), "renamed");
    EXPECT_NE(row("02:5A:00:02:00:01"), nullptr);
    EXPECT_EQ(row("02:5A:00:02:00:02"), nullptr) << "added, then removed";
}

TEST_F(LargeRebuild, ALookUpMeanwhileCompletesItFirst)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = openWithRecords();
    w.clearDeviceTree(true);
    w.reloadDeviceTree();
    ASSERT_EQ(rowCount(), 0) << "nothing is in the tree before the last part";
    removeRecord(macOf(0)); // waits behind the rebuild
    // The look-up needs a complete tree, so it runs the remaining parts and then the waiting
    // removal on the spot.
    EXPECT_NE(row(macOf(1)), nullptr);
    EXPECT_EQ(rowCount(), kRecords - 1) << "the rebuild done and the removal applied, no turn run";
    QStringList macs;
    EXPECT_EQ(w.collectAllMacs(macs), kRecords - 1);
}

TEST_F(LargeRebuild, AFilterChangeMeanwhileStartsItOver)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = openWithRecords();
    w.clearDeviceTree(true);
    w.reloadDeviceTree(); // its first part's new rows are the rebuild's own
    // Both ends count, so devices 10 to 19 (0A to 13 in the last byte) leave ten rows, with 19,
    // the newest, on top.
    w.slot_macMenuTriggered(QString::fromStdString(macOf(10)), QString::fromStdString(macOf(19)));
    ASSERT_TRUE(settled(w));
    EXPECT_EQ(rowCount(), 10);
    EXPECT_EQ(child<QLabel>("labelTotal")->text(), "10");
    EXPECT_EQ(textOf(0, MainWindow::ColMac), QString::fromStdString(macOf(19)));
}

TEST_F(LargeRebuild, AHeaderClickMeanwhileSortsTheRowsShownAndTheRebuiltOnes)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = openWithRecords();
    // The clicks below go by the header's geometry, which needs a window that is shown and laid
    // out.
    w.show();
    zyn::apptest::settle();
    auto* header = qobject_cast<DeviceTreeHeaderView*>(tree()->header());
    ASSERT_NE(header, nullptr);
    if (header->isSectionHidden(MainWindow::ColMac))
        header->columnAction(MainWindow::ColMac)->trigger(); // the column menu shows it
    ASSERT_FALSE(header->isSectionHidden(MainWindow::ColMac));
    w.reloadDeviceTree();
    ASSERT_TRUE(w.rowWorkPending());
    // Ten pixels in from the section's left edge, because a press right at an edge starts a resize
    // instead of a sort.
    const QPoint at(header->sectionViewportPosition(MainWindow::ColMac) + 10, header->height() / 2);
    for (int click = 0; click < 2; ++click) { // descending (the registry's order), then ascending
        zyn::apptest::sendMouse(header->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton,
                                Qt::LeftButton);
        zyn::apptest::sendMouse(header->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton,
                                Qt::NoButton);
    }
    EXPECT_TRUE(w.rowWorkPending()) << "a click does not complete the rebuild";
    EXPECT_EQ(textOf(0, MainWindow::ColMac), QString::fromStdString(macOf(0))) << "the old rows, sorted";

    ASSERT_TRUE(settled(w));
    ASSERT_EQ(rowCount(), kRecords);
    // The rebuilt rows follow the order clicked meanwhile; without it the newest device would be
    // on top.
    EXPECT_EQ(textOf(0, MainWindow::ColMac), QString::fromStdString(macOf(0)));
    EXPECT_EQ(textOf(kRecords - 1, MainWindow::ColMac), QString::fromStdString(macOf(kRecords - 1)));
}

TEST_F(LargeRebuild, RowsLeavingBeforeTheirPlacesAreLearntAreNoTrouble)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = openWithRecords();
    w.reloadDeviceTree();
    // Finishes the rebuild without a turn of the event loop, so the learning of the rows' places,
    // left to later turns, is still outstanding when the removals come.
    w.settleRows();
    ASSERT_TRUE(w.rowPlacesPending()) << "learnt in later turns";
    // Removes the even numbers. As kRecords is even, exactly half remain, and the highest number,
    // an odd one, stays on top.
    for (int i = 0; i < kRecords; i += 2)
        removeRecord(macOf(i));
    ASSERT_TRUE(zyn::test::eventually([&] { return !w.rowPlacesPending() && !w.rowWorkPending(); },
                                      std::chrono::seconds(30), [] { QCoreApplication::processEvents(); }));
    EXPECT_EQ(rowCount(), kRecords / 2);
    EXPECT_EQ(textOf(0, MainWindow::ColMac), QString::fromStdString(macOf(kRecords - 1)));
    EXPECT_EQ(child<QLabel>("labelTotal")->text(), QString::number(kRecords / 2));
}

TEST_F(LargeRebuild, AWindowClosedWhileThePlacesAreLearntLeavesNothingBehind)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = openWithRecords();
    w.reloadDeviceTree();
    w.settleRows();
    ASSERT_TRUE(w.rowPlacesPending());
    // The reference w dangles from here on. The turns below give anything still queued for the
    // window its chance to run.
    m_window.reset();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(); // no slice runs for a window that is gone
}

TEST_F(LargeRebuild, AWindowClosedMeanwhileLeavesNothingBehind)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = openWithRecords();
    w.reloadDeviceTree();
    // Leaves a waiting notification as well as the unfinished rebuild outstanding when the window
    // goes.
    removeRecord(macOf(2));
    ASSERT_TRUE(w.rowWorkPending());
    m_window.reset();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(); // no part runs for a window that is gone
}

} // namespace
