// The header of the window's device trees with real rows: the filter menus behind its buttons, the
// type menu following the rows, the check-all box, click to sort and the column savers.
#include "RowsFixture.h"

#include "app/AppText.h"
#include "app/DeviceNameFilterMenu.h"
#include "app/DeviceTreeHeaderView.h"
#include "app/DeviceTypeFilterMenu.h"
#include "app/IPFilterMenu.h"

#include "common/IniFile.h"
#include "widgets/HeaderButton.h"
#include "widgets/IpAddrEdit.h"
#include "widgets/ZynCheckBox.h"
#include "widgets/ZynLineEdit.h"

#include "../support/NamedRows.h"
#include "../support/PrivateNetns.h"

#include <QAction>
#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>

using zyn::apptest::RowsWindow;
using zyn::apptest::sendMouse;

using namespace std::chrono_literals;

namespace {

// Drives a real window through its header buttons, menus, check boxes and mouse clicks, and reads
// the outcome back from the tree, the type menu and the user's config. Each test enters the
// private network namespace first, then opens the window and only then adds records. The fixture's
// helpers start from the current tree and go from its header to the section's widget and menu, so
// they follow whichever tree is current. Records go in through addRecord() and leave through
// removeRecord(), and the checks look at rows rather than at filter state. SortedArrivals reuses
// the same fixture for a table of sort cases.
constexpr const char* kCam1 = "02:5A:00:00:00:01";
constexpr const char* kCam2 = "02:5A:00:00:00:02";
constexpr const char* kRecorder = "02:5A:00:00:00:03";

class HeaderWindow : public RowsWindow
{
protected:
    // The cast gives null when the tree has a header of another class. The helpers and most tests
    // use the result without a check, so the first test asserts on it for both trees.
    DeviceTreeHeaderView* header() const { return qobject_cast<DeviceTreeHeaderView*>(tree()->header()); }

    template <class Menu>
    Menu* menuOf(int section) const
    {
        // A section without a widget, with a widget that is no HeaderButton, or with another menu
        // class ends in nullptr, because qobject_cast passes null through. Tests can therefore
        // assert on the result before they use it.
        auto* button = qobject_cast<HeaderButton*>(header()->sectionWidget(section));
        return button ? qobject_cast<Menu*>(button->menu()) : nullptr;
    }

    QStringList typeEntries() const
    {
        QStringList texts;
        // The star marks a ticked entry, so a single list comparison covers presence, order and
        // tick. With the recorder type chosen the list reads all, camera, then recorder with a
        // star.
        for (QAction* action : m_window->typeFilterMenu(tree())->actions())
            texts << action->text() + (action->isChecked() ? "*" : "");
        return texts;
    }

    QStringList shownMacs() const
    {
        QStringList macs;
        for (int i = 0; i < rowCount(); ++i)
            macs << tree()->topLevelItem(i)->text(MainWindow::ColMac);
        // Sorting takes the row order out of the comparison. The addresses have a fixed width, so
        // kCam1, kCam2, kRecorder is already the sorted order, and expected lists must be written
        // that way.
        std::sort(macs.begin(), macs.end());
        return macs;
    }

    // Two cameras and a recorder, in the searched table.
    void addFleet()
    {
        // The name has no "cam-" in it, which the name filter test needs to tell this row from the
        // two cameras.
        auto recorder = record(kRecorder, zyn::kDeviceTypeNvr);
        recorder->devName = "yard-recorder";
        for (const auto& device : {record(kCam1), record(kCam2), recorder})
            ASSERT_TRUE(addRecord(device));
    }
};

QString ipc()
{
    // Looked up on each call and not kept in a constant, since the tests ask for it only after
    // open().
    return zyn::translated("IDCS_DEVICE_TYPE_IPC");
}
QString nvr()
{
    return zyn::translated("IDCS_DEVICE_TYPE_NVR");
}
QString all()
{
    return zyn::translated("IDCS_ALL_DEVICE");
}

TEST_F(HeaderWindow, BothTreesGetTheHeaderWithItsButtonsAndTheManualEntriesGreyedOut)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    auto* autoHeader = qobject_cast<DeviceTreeHeaderView*>(child<QTreeWidget>("treeDevice")->header());
    auto* manualHeader = qobject_cast<DeviceTreeHeaderView*>(child<QTreeWidget>("treeDevice_2")->header());
    ASSERT_NE(autoHeader, nullptr);
    ASSERT_NE(manualHeader, nullptr);
    EXPECT_TRUE(autoHeader->columnAction(2)->isEnabled());
    // These entries are both off and greyed out in the manual tree. Column 2 is the contrast: its
    // entry is enabled in the automatic tree's header.
    for (int column : {2, 7, 8, 13, 14}) {
        EXPECT_FALSE(manualHeader->columnAction(column)->isEnabled()) << column;
        EXPECT_FALSE(manualHeader->columnAction(column)->isChecked()) << column;
    }
    EXPECT_TRUE(autoHeader->columnAction(4)->isChecked());
    EXPECT_FALSE(autoHeader->columnAction(5)->isChecked());
    // The widget of section 0 is a container of fixed size, and the check box is a child inside
    // it. That is why the box is fetched with findChild and not by casting the section widget.
    QWidget* box = autoHeader->sectionWidget(0);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size(), QSize(50, 40));
    EXPECT_NE(box->findChild<HeaderCheckBox*>(), nullptr);
    EXPECT_NE(menuOf<DeviceNameFilterMenu>(1), nullptr);
    EXPECT_NE(menuOf<DeviceTypeFilterMenu>(2), nullptr);
    EXPECT_NE(menuOf<IPFilterMenu>(4), nullptr);
    EXPECT_NE(autoHeader->sectionWidget(11), nullptr);
    EXPECT_EQ(autoHeader->minimumSectionSize(), 70);
    // No arrow is shown although a click does sort, so the sort tests can judge only by the order
    // of the rows.
    EXPECT_FALSE(autoHeader->isSortIndicatorShown());
}

TEST_F(HeaderWindow, TheTypeMenuFollowsTheTypesOfTheRows)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    // With no rows there is no type to offer, and the entry for all devices is alone and ticked.
    EXPECT_EQ(typeEntries(), QStringList({all() + "*"}));
    addFleet();
    EXPECT_EQ(typeEntries(), QStringList({all() + "*", ipc(), nvr()}));
    // kCam2 still has the camera type, so the entry must stay. It goes only with the last row of
    // its type.
    removeRecord(kCam1);
    EXPECT_EQ(typeEntries(), QStringList({all() + "*", ipc(), nvr()})) << "one camera is left";
    removeRecord(kCam2);
    EXPECT_EQ(typeEntries(), QStringList({all() + "*", nvr()})) << "the last camera takes its entry";
}

TEST_F(HeaderWindow, ChoosingATypeShowsItsRowsAndANewEntryOfThatTypeComesChecked)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    addFleet();
    DeviceTypeFilterMenu* menu = menuOf<DeviceTypeFilterMenu>(2);
    ASSERT_NE(menu, nullptr);
    menu->typeAction(nvr())->trigger();
    EXPECT_EQ(shownMacs(), QStringList({kRecorder}));
    EXPECT_EQ(typeEntries(), QStringList({all(), ipc(), nvr() + "*"}));

    removeRecord(kRecorder);
    // The chosen type has lost its entry and no other entry takes over the tick. The choice itself
    // is still in force: the next recorder comes in ticked and is listed, while the two cameras
    // stay hidden.
    EXPECT_EQ(typeEntries(), QStringList({all(), ipc()}));
    ASSERT_TRUE(addRecord(record("02:5A:00:00:00:04", zyn::kDeviceTypeNvr)));
    EXPECT_EQ(typeEntries(), QStringList({all(), ipc(), nvr() + "*"}));
    EXPECT_EQ(shownMacs(), QStringList({"02:5A:00:00:00:04"}));

    menu->allDevicesAction()->trigger();
    // Two cameras and the new recorder make three; the first recorder was removed above.
    EXPECT_EQ(rowCount(), 3);
    EXPECT_EQ(typeEntries(), QStringList({all() + "*", ipc(), nvr()}));
}

TEST_F(HeaderWindow, NameMenuOkTickedFiltersUntickedSwitchesOffAndAllDevicesKeepsIt)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    addFleet();
    auto* names = menuOf<DeviceNameFilterMenu>(1);
    ASSERT_NE(names, nullptr);
    // The box and the text are set first and OK comes last, the same order as in the second half
    // of the test.
    names->conditionBox()->setChecked(true);
    names->nameEdit()->setText(QStringLiteral("cam-"));
    names->okButton()->click();
    EXPECT_EQ(shownMacs(), QStringList({kCam1, kCam2}));

    menuOf<DeviceTypeFilterMenu>(2)->typeAction(nvr())->trigger();
    // The two filters add up: the cameras pass the name but not the type, the recorder passes the
    // type but not the name, so no row is left.
    EXPECT_EQ(rowCount(), 0);
    menuOf<DeviceTypeFilterMenu>(2)->allDevicesAction()->trigger();
    EXPECT_EQ(shownMacs(), QStringList({kCam1, kCam2})) << "All devices leaves the name filter on";

    // The text "cam-" stays in the edit. Getting all three rows back shows that the unticked box
    // alone switches the filter off.
    names->conditionBox()->setChecked(false);
    names->okButton()->click();
    EXPECT_EQ(rowCount(), 3);
}

TEST_F(HeaderWindow, IpMenuRangeIsInclusiveAndAnEmptyEndFiltersNothing)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    const char* addresses[] = {"127.0.0.9", "127.0.0.10", "127.0.0.11"};
    const char* macs[] = {kCam1, kCam2, kRecorder};
    for (int i = 0; i < 3; ++i) {
        auto device = record(macs[i]);
        device->ip1 = addresses[i];
        ASSERT_TRUE(addRecord(device));
    }
    auto* ip = menuOf<IPFilterMenu>(4);
    ASSERT_NE(ip, nullptr);
    ip->conditionBox()->setChecked(true);
    ip->startEdit()->setText(QStringLiteral("127.0.0.10"));
    ip->endEdit()->setText(QStringLiteral("127.0.0.11"));
    ip->okButton()->click();
    EXPECT_EQ(shownMacs(), QStringList({kCam2, kRecorder}));
    for (int i = 0; i < 4; ++i)
        ip->endEdit()->part(i)->clear(); // an empty editor gives "..."
    ip->okButton()->click();
    EXPECT_EQ(rowCount(), 3) << "an end that is no address switches the range off";
}

TEST_F(HeaderWindow, TheHeaderCheckBoxTicksAndUnticksEveryRow)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    open();
    addFleet();
    auto* box = header()->sectionWidget(0)->findChild<HeaderCheckBox*>();
    ASSERT_NE(box, nullptr);
    // Setting the state from code is enough to reach the rows; no mouse event is sent.
    box->setChecked(true);
    for (int i = 0; i < rowCount(); ++i)
        EXPECT_EQ(tree()->topLevelItem(i)->checkState(0), Qt::Checked) << i;
    box->setChecked(false);
    for (int i = 0; i < rowCount(); ++i)
        EXPECT_EQ(tree()->topLevelItem(i)->checkState(0), Qt::Unchecked) << i;
}

TEST_F(HeaderWindow, TheHeaderCheckBoxFollowsTheRowsThroughARebuildAndAPageSwitch)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    addFleet();
    // The pointer is taken once and kept, so the checks after the page switch still read this
    // tree's box and not that of the page shown then.
    auto* autoBox = MainWindow::checkAllBox(tree());
    ASSERT_NE(autoBox, nullptr);
    autoBox->setChecked(true);
    // A click on a row's box: the tick changes, then the window hears of the click.
    const auto clickBox = [&w, this](int row, Qt::CheckState state) {
        tree()->topLevelItem(row)->setCheckState(0, state);
        // Changing the item's state sends no click, so the slot is called by hand, and only after
        // the state is set, since it has to see the new tick.
        w.on_treeDevice_itemClicked(tree()->topLevelItem(row), 0);
    };
    clickBox(1, Qt::Unchecked);
    EXPECT_FALSE(autoBox->isChecked()) << "a row unticked by hand";
    // Ticking row 1 alone brings the header box back. That works only if the other two rows kept
    // their ticks when the box went off.
    clickBox(1, Qt::Checked);
    EXPECT_TRUE(autoBox->isChecked()) << "every row ticked by hand";

    auto extra = record("02:5A:00:00:00:04");
    ASSERT_TRUE(addRecord(extra));
    w.reloadDeviceTree();
    // Three ticked rows and one new unticked row: the box stands for all rows, so it has to go
    // off.
    ASSERT_EQ(rowCount(), 4);
    EXPECT_FALSE(autoBox->isChecked()) << "the rebuild brought an unticked row";

    autoBox->setChecked(true);
    child<QPushButton>("btnManualSearch")->click();
    EXPECT_FALSE(autoBox->isChecked()) << "the page left keeps no ticks";
    child<QPushButton>("btnAutoSearch")->click();
    // The rows may not be back as soon as the button returns, so the count is polled for up to
    // five seconds before the ticks are read.
    ASSERT_TRUE(zyn::apptest::waitFor([this] { return rowCount() == 4; }, 5s));
    for (int i = 0; i < rowCount(); ++i)
        EXPECT_EQ(tree()->topLevelItem(i)->checkState(0), Qt::Unchecked) << i;
    EXPECT_FALSE(autoBox->isChecked());
}

TEST_F(HeaderWindow, ClickingTheAddressColumnSortsRowsByNumber)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    // The click position is worked out from section offsets and the header height, so the window
    // is shown and settled before they are read.
    w.show();
    zyn::apptest::settle();
    const char* addresses[] = {"127.0.0.9", "127.0.0.10", "127.0.0.2"};
    const char* macs[] = {kCam1, kCam2, kRecorder};
    for (int i = 0; i < 3; ++i) {
        auto device = record(macs[i]);
        device->ip1 = addresses[i];
        ASSERT_TRUE(addRecord(device));
    }
    // Ten pixels in from the left edge keeps clear of the border, where Qt takes a press as the
    // start of a resize. The events go to the viewport itself and not to the filter button in this
    // section.
    const QPoint at(header()->sectionViewportPosition(4) + 10, header()->height() / 2);
    // The header counts a click only when a press is followed by a release on the same section. On
    // the release no button is held any more, hence Qt::NoButton.
    sendMouse(header()->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(header()->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QStringList order;
    for (int i = 0; i < rowCount(); ++i)
        order << tree()->topLevelItem(i)->text(MainWindow::ColIp);
    // The first click sorts descending. By number that is 10, 9, 2; compared as text it would be
    // 9, 2, 10.
    EXPECT_EQ(order, QStringList({"127.0.0.10", "127.0.0.9", "127.0.0.2"}));
}

// Rows sorted by a header click, then devices arriving: each takes its place by that sort.
struct ArrivalRow
{
    const char* name;
    // Used three ways: the section to click, the column to read back, and the choice of the record
    // field that addWithText() fills.
    int column;
    int clicks; // 1: descending, 2: ascending
    bool late; // after the first seconds of the search, held back until the refresh tick
    QStringList listed; // the column's texts of the rows there before the click
    QStringList arriving;
    QStringList order; // the column's texts from the top afterwards
};

// GoogleTest finds this by argument lookup and prints the row's name in a failure. It has to stay
// in the namespace of the row type.
void PrintTo(const ArrivalRow& row, std::ostream* os)
{
    *os << row.name;
}

// The arrivals are chosen to land in different places. In the first row cam-e goes between cam-f
// and cam-d, cam-a to the bottom and cam-g to the top. In the address row a text order would put
// 10 and 100 before 2, so only a comparison by number gives the expected list.
const ArrivalRow kArrivalRows[] = {
    {"names descending",
     MainWindow::ColName,
     1,
     false,
     {"cam-b", "cam-d", "cam-f"},
     {"cam-e", "cam-a", "cam-g"},
     {"cam-g", "cam-f", "cam-e", "cam-d", "cam-b", "cam-a"}},
    {"addresses ascending",
     MainWindow::ColIp,
     2,
     false,
     {"127.0.0.9", "127.0.0.10", "127.0.0.2"},
     {"127.0.0.5", "127.0.0.100", "127.0.0.1"},
     {"127.0.0.1", "127.0.0.2", "127.0.0.5", "127.0.0.9", "127.0.0.10", "127.0.0.100"}},
    {"names descending held back",
     MainWindow::ColName,
     1,
     true,
     {"cam-b", "cam-d"},
     {"cam-c", "cam-e"},
     {"cam-e", "cam-d", "cam-c", "cam-b"}},
};

// The parameter comes in through WithParamInterface because HeaderWindow already brings the test
// base class; TestWithParam would add a second one.
class SortedArrivals : public HeaderWindow, public ::testing::WithParamInterface<ArrivalRow>
{
protected:
    // The index becomes the last pair of the MAC address: index 0 gives 01, index 5 gives 06. Each
    // record needs its own index to be a device of its own.
    void addWithText(int index, const QString& text) const
    {
        auto device =
            record("02:5A:00:00:00:" + QString::number(index + 1).rightJustified(2, '0').toStdString());
        (GetParam().column == MainWindow::ColIp ? device->ip1 : device->devName) = text.toStdString();
        ASSERT_TRUE(addRecord(device));
    }

    // Unlike shownMacs() this keeps the order from the top, since the order is what is being
    // checked.
    QStringList columnTexts() const
    {
        QStringList texts;
        for (int i = 0; i < rowCount(); ++i)
            texts << tree()->topLevelItem(i)->text(GetParam().column);
        return texts;
    }
};

TEST_P(SortedArrivals, TakeTheirPlaceByTheSortTheHeaderGave)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    const ArrivalRow& row = GetParam();
    MainWindow& w = open();
    w.show();
    zyn::apptest::settle();
    // Runs on through both loops, so no arriving device takes the address of a listed one.
    int index = 0;
    for (const QString& text : row.listed)
        addWithText(index++, text);
    const QPoint at(header()->sectionViewportPosition(row.column) + 10, header()->height() / 2);
    for (int click = 0; click < row.clicks; ++click) {
        sendMouse(header()->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(header()->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
    // Set after the listed rows and before the arrivals: the former must be there to be sorted,
    // the latter must come in late enough to be held back.
    if (row.late)
        setSecondsAfterStart(60);
    for (const QString& text : row.arriving)
        addWithText(index++, text);
    // Without this tick the late arrivals would still be waiting and missing from the list.
    if (row.late)
        tickOnePeriod();
    EXPECT_EQ(columnTexts(), row.order);
}

INSTANTIATE_TEST_SUITE_P(Rows, SortedArrivals, ::testing::ValuesIn(kArrivalRows), zyn::test::RowName());

// A rebuild puts the rows back in the registry's order, which holds no sort: an arriving row goes
// to the top again.
TEST_F(HeaderWindow, AfterARebuildAnArrivingRowGoesToTheTop)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    w.show();
    zyn::apptest::settle();
    addFleet();
    const QPoint at(header()->sectionViewportPosition(MainWindow::ColName) + 10, header()->height() / 2);
    sendMouse(header()->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(header()->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    w.reloadDeviceTree();
    auto device = record("02:5A:00:00:00:04");
    // The click sorted names descending, where "aaa" would come last. Finding it in row 0 shows
    // that the rebuild dropped the sort.
    device->devName = "aaa";
    ASSERT_TRUE(addRecord(device));
    EXPECT_EQ(tree()->topLevelItem(0)->text(MainWindow::ColName), "aaa");
}

TEST_F(HeaderWindow, ColumnMenuAndResizesAreWrittenThroughTheSavers)
{
    ZYN_RUN_IN_PRIVATE_NETNS();
    MainWindow& w = open();
    EXPECT_EQ(userConfig().getInt("width", -1, "LIST_COLUMN_04"), -1) << "setting up writes no width";
    // Column 5 starts unticked, so one trigger shows it. The change must reach the config, the
    // window's own map and the tree.
    header()->columnAction(5)->trigger();
    EXPECT_TRUE(userConfig().getBool("visible", false, "LIST_COLUMN_05"));
    EXPECT_TRUE(w.columnVisible().value(5));
    EXPECT_FALSE(tree()->isColumnHidden(5));

    // Unticks columns 1 to 17 except 4, so that 4 is the last one shown. Section 0 holds the check
    // boxes and is left out.
    for (int column = 1; column <= 17; ++column)
        if (column != 4 && header()->columnAction(column)->isChecked())
            header()->columnAction(column)->trigger();
    // The trigger would untick it, but the header keeps the last column: still ticked, still shown
    // and still saved as visible.
    header()->columnAction(4)->trigger(); // the last checked column
    EXPECT_TRUE(header()->columnAction(4)->isChecked());
    EXPECT_FALSE(tree()->isColumnHidden(4));
    EXPECT_TRUE(userConfig().getBool("visible", false, "LIST_COLUMN_04"));
    // The default is the opposite of the expected value, so the answer can come only from a
    // written entry.
    EXPECT_FALSE(userConfig().getBool("visible", true, "LIST_COLUMN_09"));

    tree()->setColumnWidth(4, 222);
    EXPECT_EQ(userConfig().getInt("width", -1, "LIST_COLUMN_04"), 222);
    EXPECT_EQ(w.columnWidths().value(4), 222);
    // Qt reports the hiding of a section as a resize to 0. The default -1 coming back shows that
    // this resize was not written.
    EXPECT_EQ(userConfig().getInt("width", -1, "LIST_COLUMN_09"), -1) << "a hidden section's 0 is not kept";
}

} // namespace
