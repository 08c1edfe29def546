// The device trees' header on its own: row order, click to sort, the column menu, the section
// widgets, and the four filter menus. No main window: a tree with the header installed.
#include "AppTestSupport.h"

#include "app/AppText.h"
#include "app/DeviceNameFilterMenu.h"
#include "app/DeviceTreeHeaderView.h"
#include "app/DeviceTypeFilterMenu.h"
#include "app/IPFilterMenu.h"
#include "app/MacFilterMenu.h"
#include "app/VistaTreeWidgetItem.h"

#include "registry/DeviceManager.h"
#include "widgets/HeaderButton.h"
#include "widgets/IpAddrEdit.h"
#include "widgets/MacAddrEdit.h"
#include "widgets/VistaTreeWidget.h"
#include "widgets/ZynCheckBox.h"
#include "widgets/ZynLineEdit.h"

#include "../support/NamedRows.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using zyn::apptest::sendMouse;
using zyn::apptest::settle;

namespace {

constexpr int kColumns = 18;

// Returns void because ASSERT_TRUE needs that. A failure leaves only this helper, and the calling
// test carries on. The record goes into the process-wide registry, which the fixture does not
// empty.
void addRecord(const char* mac, const char* version, int build, int runningTime)
{
    auto record = std::make_shared<zyn::DeviceInfo>(mac);
    record->softwareVer = version;
    record->build = build;
    record->runningTime = runningTime;
    ASSERT_TRUE(zyn::DeviceManager::instance().addDevice(record, false)) << mac;
}

// A shown device tree of 18 columns 80 pixels wide under a DeviceTreeHeaderView.
class HeaderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget is made.
        zyn::apptest::app();
        m_tree = std::make_unique<VistaTreeWidget>();
        m_tree->setColumnCount(kColumns);
        // Ticks the menu entries of columns 1 to 4 and leaves 5 to 17 unticked, the state the
        // column menu test starts from. Column 0 gets no value, as it has no entry.
        QMap<int, bool> visible;
        for (int column = 1; column < kColumns; ++column)
            visible.insert(column, column <= 4);
        m_header = new DeviceTreeHeaderView(Qt::Horizontal, m_tree.get(), m_tree.get(), visible, true);
        // The tree takes ownership of the header here, so m_header stays a plain pointer and is
        // valid only as long as m_tree.
        m_tree->setHeader(m_header);
        // A stretched last section would take up the spare width and no longer measure 80 pixels.
        m_header->setStretchLastSection(false);
        for (int column = 0; column < kColumns; ++column)
            m_header->resizeSection(column, 80);
        // Eighteen sections of 80 pixels need 1440, so 1600 holds them all without scrolling and
        // each one can be reached by the mouse.
        m_tree->resize(1600, 300);
        m_tree->show();
        settle();
    }

    // The item is appended and belongs to the tree. Its class matters, because its less-than
    // operator is what the order tests examine.
    VistaTreeWidgetItem* addRow(int column, const QString& text)
    {
        auto* item = new VistaTreeWidgetItem(m_tree.get());
        item->setText(column, text);
        return item;
    }

    QStringList columnTexts(int column) const
    {
        QStringList texts;
        for (int row = 0; row < m_tree->topLevelItemCount(); ++row)
            texts << m_tree->topLevelItem(row)->text(column);
        return texts;
    }

    // In viewport coordinates: a section starting at 320 and 80 wide gives x 360. The centre keeps
    // clear of the resize handles at the edges.
    QPoint sectionCentre(int section) const
    {
        return {m_header->sectionViewportPosition(section) + m_header->sectionSize(section) / 2,
                m_header->height() / 2};
    }

    // Mouse events of a header arrive at its viewport, so they are sent there. The release reports
    // no button held, because Qt gives the state after the event.
    void click(int section)
    {
        QWidget* viewport = m_header->viewport();
        sendMouse(viewport, QEvent::MouseButtonPress, sectionCentre(section), Qt::LeftButton, Qt::LeftButton);
        sendMouse(viewport, QEvent::MouseButtonRelease, sectionCentre(section), Qt::LeftButton, Qt::NoButton);
    }

    std::unique_ptr<VistaTreeWidget> m_tree;
    DeviceTreeHeaderView* m_header = nullptr;
};

// ---- row order ----

struct OrderRow
{
    const char* name;
    int column;
    // Cell text for most columns; for columns 9 and 14 it is the MAC of a record instead.
    const char* left;
    const char* right;
    bool less;
};
// GoogleTest finds this by argument type and prints the case name in place of the raw bytes of the
// struct.
void PrintTo(const OrderRow& row, std::ostream* os)
{
    *os << row.name;
}

// Records for the version and up-time columns, by MAC.
constexpr const char* kMacBuild10 = "02:5A:00:00:00:01";
constexpr const char* kMacBuild20 = "02:5A:00:00:00:02";
constexpr const char* kMacNewer = "02:5A:00:00:00:03";
// No record is added under this MAC, so its look-up in the registry comes back empty.
constexpr const char* kMacGone = "02:5A:00:00:00:09";

const OrderRow kOrderRows[] = {
    {"address 10.0.0.9 below 10.0.0.10", 4, "10.0.0.9", "10.0.0.10", true},
    {"address 10.0.0.10 not below 10.0.0.9", 4, "10.0.0.10", "10.0.0.9", false},
    {"address leading zero reads as decimal", 4, "9.0.0.1", "010.0.0.1", true},
    {"mask of three parts counts as 0", 7, "255.255.255", "0.0.0.1", true},
    {"gateway by number", 8, "192.168.1.2", "192.168.1.10", true},
    {"port 9 below port 10", 5, "9", "10", true},
    {"data port signed", 6, "-1", "0", true},
    {"port that is no number counts as 0", 5, "abc", "1", true},
    {"equal versions ordered by build", 9, kMacBuild10, kMacBuild20, true},
    {"equal versions higher build not below", 9, kMacBuild20, kMacBuild10, false},
    {"different versions by text", 9, kMacBuild20, kMacNewer, true},
    {"version of a gone record never smaller", 9, kMacGone, kMacBuild10, false},
    {"version nothing smaller than a gone record", 9, kMacBuild10, kMacGone, false},
    {"up time by running time", 14, kMacBuild20, kMacBuild10, true},
    {"up time of a gone record never smaller", 14, kMacGone, kMacBuild20, false},
    {"name upper case before lower case", 1, "Zed", "alpha", true},
    {"name compared case-sensitively", 1, "alpha", "Zed", false},
};

class RowOrder : public HeaderFixture, public ::testing::WithParamInterface<OrderRow>
{};

TEST_P(RowOrder, ComparesByColumn)
{
    const OrderRow& row = GetParam();
    // The numbers pull apart on purpose. The newer version has the lowest build, so ordering by
    // build alone would fail, and the higher of the two V5.1 builds has the shorter running time.
    addRecord(kMacBuild10, "V5.1", 10, 500);
    addRecord(kMacBuild20, "V5.1", 20, 100);
    addRecord(kMacNewer, "V5.2", 1, 50);
    // Version and up time are compared through the registry record, which the row finds by the MAC
    // in column 11. The cells of columns 9 and 14 themselves stay empty.
    const bool byRecord = row.column == 9 || row.column == 14;
    VistaTreeWidgetItem* left = addRow(byRecord ? 11 : row.column, row.left);
    VistaTreeWidgetItem* right = addRow(byRecord ? 11 : row.column, row.right);
    // The less-than operator takes no column, so the tree's sort column has to be set first.
    // Sorting may move the two items but keeps their pointers valid.
    m_tree->sortItems(row.column, Qt::AscendingOrder);
    EXPECT_EQ(*left < *right, row.less);
}

INSTANTIATE_TEST_SUITE_P(Rows, RowOrder, ::testing::ValuesIn(kOrderRows), zyn::test::RowName());

// ---- click to sort ----

TEST_F(HeaderFixture, FirstClickSortsDescendingTheNextAscendingAndSection0NotAtAll)
{
    // Added in an order that is neither ascending nor descending, so a sort in either direction
    // can be seen.
    for (const char* ip : {"10.0.0.9", "10.0.0.10", "10.0.0.2"})
        addRow(4, ip);
    click(0);
    EXPECT_EQ(columnTexts(4), QStringList({"10.0.0.9", "10.0.0.10", "10.0.0.2"}))
        << "section 0 sorts nothing";
    click(4);
    EXPECT_EQ(columnTexts(4), QStringList({"10.0.0.10", "10.0.0.9", "10.0.0.2"}));
    EXPECT_FALSE(m_header->sectionsClickable()) << "the base class must never sort by itself";
    click(4);
    EXPECT_EQ(columnTexts(4), QStringList({"10.0.0.2", "10.0.0.9", "10.0.0.10"}));
    EXPECT_FALSE(m_tree->isSortingEnabled());

    // Ascending order would put this address first. Finding it last shows that a click sorts once
    // and leaves no lasting sort behind.
    addRow(4, "10.0.0.1");
    EXPECT_EQ(columnTexts(4).last(), QStringLiteral("10.0.0.1")) << "a later row is not re-sorted";
}

TEST_F(HeaderFixture, APressOnAResizeHandleResizesAndSortsNothing)
{
    for (const char* ip : {"10.0.0.9", "10.0.0.10", "10.0.0.2"})
        addRow(4, ip);
    const QStringList unsorted = columnTexts(4);
    const int y = m_header->height() / 2;
    QWidget* viewport = m_header->viewport();
    // One edge can be gripped from both sides: x - 1 lies in section 4 and x + 1 in section 5.
    // Either press must count as a resize and not as a click on that section's label.
    for (const int side : {-1, 1}) {
        // Just left, then just right of the edge between sections 4 and 5.
        const QPoint at(m_header->sectionViewportPosition(5) + side, y);
        sendMouse(viewport, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        // A move has no button of its own, so the button is given as none and the held left button
        // appears only in the state.
        sendMouse(viewport, QEvent::MouseMove, at + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
        sendMouse(viewport, QEvent::MouseButtonRelease, at + QPoint(30, 0), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(columnTexts(4), unsorted) << "a press at x " << at.x() << " sorted";
    }
    // Only growth is required, because the exact width after two drags of 30 pixels is not the
    // point.
    EXPECT_GT(m_header->sectionSize(4), 80) << "the drags resized section 4";
    // The result is descending, the order of a first click, so the drags have not used up the
    // column's order flag either.
    click(4);
    EXPECT_EQ(columnTexts(4), QStringList({"10.0.0.10", "10.0.0.9", "10.0.0.2"})) << "its label still sorts";
}

TEST_F(HeaderFixture, EachColumnKeepsItsOwnOrderFlag)
{
    // Both rows get the same address, so the click on column 4 finds a tie and only uses up that
    // column's first, descending turn.
    for (const char* port : {"80", "8080"})
        addRow(5, port)->setText(4, QStringLiteral("10.0.0.1"));
    click(4); // column 4: next is ascending now
    click(5);
    // By number 8080 is above 80. With one flag shared by all columns, this second click would
    // sort ascending and put 80 first.
    EXPECT_EQ(columnTexts(5), QStringList({"8080", "80"})) << "column 5's first click is descending";
}

// ---- column menu ----

TEST_F(HeaderFixture, ColumnMenuHidesAndShowsAndKeepsTheLastColumn)
{
    std::vector<std::pair<int, bool>> changes;
    QObject::connect(m_header, &DeviceTreeHeaderView::sig_columnVisibleChanged,
                     [&](int column, bool visible) { changes.emplace_back(column, visible); });
    EXPECT_TRUE(m_header->columnAction(4)->isChecked());
    EXPECT_FALSE(m_header->columnAction(5)->isChecked());

    // Ticks a fifth entry, so that unticking 1 to 4 next leaves column 5 as the last one.
    m_header->columnAction(5)->trigger();
    EXPECT_FALSE(m_header->isSectionHidden(5));
    for (int column : {1, 2, 3, 4})
        m_header->columnAction(column)->trigger();
    EXPECT_TRUE(m_header->isSectionHidden(4));
    m_header->columnAction(5)->trigger(); // the last checked entry
    EXPECT_TRUE(m_header->columnAction(5)->isChecked());
    EXPECT_FALSE(m_header->isSectionHidden(5));
    // One change for showing column 5, four for hiding 1 to 4 and one for the refused hide. Index
    // 4 is therefore the change of column 4.
    ASSERT_EQ(changes.size(), 6u);
    EXPECT_EQ(changes.front(), std::make_pair(5, true));
    EXPECT_EQ(changes[4], std::make_pair(4, false));
    EXPECT_EQ(changes.back(), std::make_pair(5, true)) << "the window still hears of the last column";
}

TEST_F(HeaderFixture, DisableColumnEntryOnlyOnTheManualTree)
{
    m_header->disableColumnEntry(2);
    EXPECT_TRUE(m_header->columnAction(2)->isEnabled()) << "the automatic tree keeps every entry";

    // A header built with false as its last argument stands for the manual tree. It is declared
    // after the tree and so destroyed before it.
    VistaTreeWidget manual;
    manual.setColumnCount(kColumns);
    // Column 2 is marked visible here, so the later untick must come from disableColumnEntry.
    // Column 7 shows that other entries keep their value.
    QMap<int, bool> visible{{2, true}, {7, true}};
    DeviceTreeHeaderView header(Qt::Horizontal, &manual, nullptr, visible, false);
    header.disableColumnEntry(2);
    QAction* entry = header.columnAction(2);
    EXPECT_FALSE(entry->isChecked());
    EXPECT_FALSE(entry->isEnabled());
    EXPECT_TRUE(entry->font().italic());
    EXPECT_TRUE(header.columnAction(7)->isChecked());
    EXPECT_EQ(header.columnAction(1)->text(), zyn::translated("IDCS_DEVICE_NAME"));
    EXPECT_EQ(header.columnAction(17)->text(), zyn::translated("IDCS_EXPLAIN"));
    // Column 0 has no menu entry, so callers looping over columns must expect a null pointer.
    EXPECT_EQ(header.columnAction(0), nullptr);
}

// ---- section widgets ----

class SectionWidgets : public HeaderFixture
{
protected:
    void SetUp() override
    {
        // The base set-up must run first, since it makes the header that the widgets below are
        // children of.
        HeaderFixture::SetUp();
        m_box = new QWidget(m_header);
        m_box->setFixedSize(50, 40);
        // Qt keeps a child added to a visible parent hidden until it is shown. The buttons below
        // get no such call and start hidden, which the hover tests depend on.
        m_box->show(); // made after the header was shown
        m_header->setSectionWidget(0, m_box, CheckBoxHeaderView::AlignCentre);
        for (int section : {1, 2, 4, 11}) {
            auto* button = new HeaderButton(m_header);
            m_header->setSectionWidget(section, button, CheckBoxHeaderView::AlignRight);
        }
        m_header->updateSectionWidgets();
        settle();
    }

    void hover(int section)
    {
        sendMouse(m_header->viewport(), QEvent::MouseMove, sectionCentre(section), Qt::NoButton,
                  Qt::NoButton);
    }
    // isVisible() is true only if all the parents are visible too, so the tree must already be on
    // screen.
    bool shown(int section) const { return m_header->sectionWidget(section)->isVisible(); }

    QWidget* m_box = nullptr;
};

TEST_F(SectionWidgets, HoverShowsOneButtonAndKeepsTheCheckBox)
{
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(4));
    hover(4);
    EXPECT_TRUE(shown(4));
    EXPECT_TRUE(shown(0)) << "the check-all box stays while other sections are hovered";
    hover(1);
    EXPECT_TRUE(shown(1));
    EXPECT_FALSE(shown(4));
    QEvent leave(QEvent::Leave);
    // Delivered at once and to the header itself, not its viewport, so the event can live on the
    // stack.
    QApplication::sendEvent(m_header, &leave);
    EXPECT_FALSE(shown(1));
    EXPECT_TRUE(shown(0));
}

TEST_F(SectionWidgets, AnOpenMenuKeepsItsButton)
{
    // Stands in for a filter menu opening on section 11, without a real menu.
    m_header->slot_show(11);
    EXPECT_TRUE(shown(11));
    EXPECT_TRUE(m_header->isMenuOpen());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(m_header, &leave);
    EXPECT_TRUE(shown(11)) << "leaving the header while the menu is open";
    // Puts the pointer far from the tree, so the button's state after the menu closes does not
    // depend on where the pointer happened to be.
    QCursor::setPos(5000, 5000);
    m_header->slot_hide(11);
    EXPECT_FALSE(shown(11));
    EXPECT_FALSE(m_header->isMenuOpen());
}

TEST_F(SectionWidgets, MovingASectionPlacesTheWidgetsAgain)
{
    QWidget* button = m_header->sectionWidget(4);
    // moveSection takes visual positions, hence the conversion of logical section 4.
    m_header->moveSection(m_header->visualIndex(4), 1);
    const int right = m_header->sectionViewportPosition(4) + m_header->sectionSize(4) - 1;
    // QRect::right() is the last pixel inside, so 1 is added to get the edge. For a section at 80
    // that is 80 wide, the expected edge is 159, which leaves one pixel free for the section's
    // border.
    EXPECT_EQ(button->geometry().right() + 1, right);
}

// ---- filter menus ----

struct Signals
{
    // The name menu adds one text per signal; the range menus add two, start before end.
    QStringList changed;
    QList<int> cleared;
    QList<int> hidden;
    QList<int> shownColumns;
};

void track(zyn::ConditionFilterMenu* menu, Signals& seen)
{
    QObject::connect(menu, &zyn::ConditionFilterMenu::filterCleared,
                     [&seen](int kind) { seen.cleared << kind; });
    // The overload with an int carries the column number; qOverload picks it by that argument.
    QObject::connect(menu, qOverload<int>(&zyn::FilterMenu::hide), [&seen](int c) { seen.hidden << c; });
    QObject::connect(menu, qOverload<int>(&zyn::FilterMenu::show),
                     [&seen](int c) { seen.shownColumns << c; });
}

TEST(FilterMenus, NameMenuStartsOffAndSendsTheTypedNameOrClears)
{
    zyn::apptest::app();
    DeviceNameFilterMenu menu(1);
    Signals seen;
    track(&menu, seen);
    QObject::connect(&menu, &DeviceNameFilterMenu::filterChanged,
                     [&seen](const QString& n) { seen.changed << n; });
    EXPECT_EQ(menu.size(), QSize(300, 155));
    EXPECT_FALSE(menu.conditionBox()->isChecked());
    EXPECT_FALSE(menu.nameEdit()->isEnabled());
    EXPECT_EQ(menu.nameEdit()->geometry(), QRect(110, 45, 180, 30));
    EXPECT_EQ(menu.okButton()->geometry(), QRect(130, 120, 70, 30));

    menu.popup(QPoint(100, 100));
    settle();
    EXPECT_EQ(seen.shownColumns, QList<int>{1});
    menu.conditionBox()->setChecked(true);
    EXPECT_TRUE(menu.nameEdit()->isEnabled());
    menu.nameEdit()->setText(QStringLiteral("Cam"));
    menu.okButton()->click();
    EXPECT_EQ(seen.changed, QStringList{"Cam"});
    // Confirming sends either the new condition or the cleared signal, not both.
    EXPECT_TRUE(seen.cleared.isEmpty());
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(seen.hidden, QList<int>{1});

    menu.conditionBox()->setChecked(false);
    EXPECT_FALSE(menu.nameEdit()->isEnabled());
    EXPECT_EQ(menu.nameEdit()->text(), QStringLiteral("Cam")) << "what was typed stays";
    // The box decides and not the text: "Cam" is still in the field, yet the filter is reported as
    // cleared.
    menu.slot_enter();
    EXPECT_EQ(seen.cleared, QList<int>{1});
    EXPECT_EQ(seen.changed.size(), 1);
}

TEST(FilterMenus, RangeMenusSendBothTextsOrTheirKind)
{
    zyn::apptest::app();
    IPFilterMenu ip(4);
    MacFilterMenu mac(11);
    Signals ipSeen;
    Signals macSeen;
    track(&ip, ipSeen);
    track(&mac, macSeen);
    QObject::connect(&ip, &IPFilterMenu::filterChanged,
                     [&](const QString& s, const QString& e) { ipSeen.changed << s << e; });
    QObject::connect(&mac, &MacFilterMenu::filterChanged,
                     [&](const QString& s, const QString& e) { macSeen.changed << s << e; });
    EXPECT_EQ(ip.size(), QSize(300, 155));
    EXPECT_EQ(mac.size(), QSize(320, 155));
    // The MAC menu is 20 pixels wider and its fields start 20 further right, so both keep a margin
    // of 10: 90 + 200 in 300, and 110 + 200 in 320.
    EXPECT_EQ(ip.endEdit()->geometry(), QRect(90, 80, 200, 30));
    EXPECT_EQ(mac.endEdit()->geometry(), QRect(110, 80, 200, 30));
    EXPECT_FALSE(ip.startEdit()->isEnabled());
    EXPECT_FALSE(mac.endEdit()->isEnabled());

    ip.slot_enter();
    mac.slot_enter();
    // The number sent is the menu's kind and not its column: the menu of column 4 sends 3, and
    // that of column 11 sends 4. Receivers must not mix the two up.
    EXPECT_EQ(ipSeen.cleared, QList<int>{3});
    EXPECT_EQ(macSeen.cleared, QList<int>{4});

    ip.conditionBox()->setChecked(true);
    mac.conditionBox()->setChecked(true);
    EXPECT_TRUE(ip.startEdit()->isEnabled());
    ip.startEdit()->setText(QStringLiteral("192.168.1.10"));
    ip.endEdit()->setText(QStringLiteral("192.168.1.20"));
    mac.startEdit()->setText(QStringLiteral("02:5a:00:00:00:01"));
    ip.slot_enter();
    mac.slot_enter();
    EXPECT_EQ(ipSeen.changed, QStringList({"192.168.1.10", "192.168.1.20"}));
    // The end field was left untouched, but its text is still sent, so a receiver must be ready
    // for a range with only one end filled in. The start arrives in lower case, just as it was
    // set.
    ASSERT_EQ(macSeen.changed.size(), 2);
    EXPECT_EQ(macSeen.changed.front(), QStringLiteral("02:5a:00:00:00:01"));
}

TEST(FilterMenus, PressInsideKeepsTheMenuAndCancelClosesIt)
{
    zyn::apptest::app();
    IPFilterMenu menu(4);
    menu.popup(QPoint(100, 100));
    settle();
    ASSERT_TRUE(menu.isVisible());
    // The point lies inside the 300 by 155 menu. Press and release are both sent, since either of
    // them could close a popup.
    sendMouse(&menu, QEvent::MouseButtonPress, QPoint(200, 20), Qt::LeftButton, Qt::LeftButton);
    sendMouse(&menu, QEvent::MouseButtonRelease, QPoint(200, 20), Qt::LeftButton, Qt::NoButton);
    settle();
    EXPECT_TRUE(menu.isVisible());
    menu.cancelButton()->click();
    settle();
    EXPECT_FALSE(menu.isVisible());
}

TEST(FilterMenus, TypeMenuStartsWithAllDevicesChecked)
{
    zyn::apptest::app();
    DeviceTypeFilterMenu menu(2);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.allDevicesAction()->text(), zyn::translated("IDCS_ALL_DEVICE"));
    EXPECT_TRUE(menu.allDevicesAction()->isChecked());
    QAction* ipc = menu.addType(QStringLiteral("IPC"), false);
    // The second call asks for a ticked entry, yet the existing one comes back and stays unticked:
    // for a known text the flag is ignored.
    EXPECT_EQ(menu.addType(QStringLiteral("IPC"), true), ipc) << "one entry per text";
    EXPECT_FALSE(ipc->isChecked());
    menu.checkOnly(QStringLiteral("IPC"));
    EXPECT_TRUE(ipc->isChecked());
    EXPECT_FALSE(menu.allDevicesAction()->isChecked());
    // A null text stands for all devices, so this is the way back from a single type.
    menu.checkOnly(QString());
    EXPECT_TRUE(menu.allDevicesAction()->isChecked());
    // The all-devices entry cannot be removed by its text. Only IPC goes, and the count returns to
    // 1.
    menu.removeType(menu.allDevicesAction()->text());
    menu.removeType(QStringLiteral("IPC"));
    EXPECT_EQ(menu.actions().size(), 1);
}

} // namespace
