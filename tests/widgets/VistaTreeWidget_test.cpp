// The device-list tree: only the left mouse button selects and ticks.

#include "WidgetTestSupport.h"

#include "widgets/VistaTreeWidget.h"

#include "../support/KeyboardInputInterval.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A double click stands for the full sequence of two presses and releases, which gesture() sends.
enum class Gesture { Click, DoubleClick };

struct TreeButtonCase
{
    const char* name;
    Qt::MouseButton button;
    Gesture gesture;
    // When false, the row selected at the start must stay selected and the tick must stay off.
    bool takesEffect; // the left button selects and ticks as usual
};

void PrintTo(const TreeButtonCase& c, std::ostream* os)
{
    *os << c.name;
}

class MouseButtons : public ::testing::TestWithParam<TreeButtonCase>
{
protected:
    static void SetUpTestSuite() { zyntest::applyBuiltInSkin(); }

    // Every case starts from the same state: four unticked rows with row 0 current. An ignored
    // button can then be told by row 0 still being selected.
    void SetUp() override
    {
        m_tree = std::make_unique<VistaTreeWidget>();
        m_tree->setHeaderLabels({"", "Device name", "IP address"});
        for (int r = 0; r < 4; ++r) {
            auto* item = new QTreeWidgetItem(m_tree.get(), {"", QString("Camera %1").arg(r), "127.0.0.2"});
            item->setCheckState(0, Qt::Unchecked);
        }
        // Fixes where column 1 begins, at x 60, so that cellCentre gives a known point in it.
        m_tree->header()->resizeSection(0, 60);
        m_tree->resize(400, 240);
        m_tree->show();
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
        zyntest::settle();
    }

    // Delivers the event to the viewport, the child widget that receives a view's mouse input; the
    // scroll area passes it on to the tree's own handlers. sendEvent returns when the event has
    // been handled, so a press is finished before its release is sent.
    void send(QEvent::Type type, QPoint pos, Qt::MouseButton button)
    {
        QWidget* viewport = m_tree->viewport();
        // A release reports no button as held, as Qt does once the last one is up.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(pos), QPointF(pos), QPointF(viewport->mapToGlobal(pos)), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }

    void gesture(QPoint pos, const TreeButtonCase& c)
    {
        send(QEvent::MouseButtonPress, pos, c.button);
        send(QEvent::MouseButtonRelease, pos, c.button);
        // Qt replaces the second press by a double-click event, so the sequence is press, release,
        // double click, release. A button has to be ignored in all four.
        if (c.gesture == Gesture::DoubleClick) {
            send(QEvent::MouseButtonDblClick, pos, c.button);
            send(QEvent::MouseButtonRelease, pos, c.button);
        }
        zyntest::settle(2);
    }

    // The centre of the standard check indicator of a row's first cell.
    QPoint checkIndicator(int row)
    {
        // Asks the style for the place of the check box instead of fixing a point, since it
        // differs between styles. The option is filled in by hand the way a view does it for its
        // delegate.
        QTreeWidgetItem* item = m_tree->topLevelItem(row);
        const QModelIndex index = m_tree->indexFromItem(item, 0);
        QStyleOptionViewItem option;
        option.initFrom(m_tree.get());
        // Replaces the rectangle of the whole tree, which initFrom has put there, by that of the
        // cell.
        option.rect = m_tree->visualRect(index);
        // Without this feature the style reserves no room for a check box and the returned
        // rectangle is of no use as a target.
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        option.checkState = item->checkState(0);
        option.index = index;
        option.widget = m_tree.get();
        return m_tree->style()
            ->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, m_tree.get())
            .center();
    }

    QPoint cellCentre(int row, int column)
    {
        // 40 pixels into the column, not its exact middle: for column 1 that is x 60 + 40 = 100,
        // well inside the cell.
        return QPoint(m_tree->header()->sectionViewportPosition(column) + 40,
                      m_tree->visualItemRect(m_tree->topLevelItem(row)).center().y());
    }

    std::unique_ptr<VistaTreeWidget> m_tree;
};

// Makes the gesture twice: on the name of row 2 to test selecting, then on the check box of row 1
// to test ticking. Different rows keep the two effects apart.
TEST_P(MouseButtons, OnlyTheLeftButtonSelectsAndTicks)
{
    const TreeButtonCase& c = GetParam();
    gesture(cellCentre(2, 1), c);
    EXPECT_EQ(m_tree->currentItem() == m_tree->topLevelItem(2), c.takesEffect);
    EXPECT_EQ(m_tree->topLevelItem(2)->isSelected(), c.takesEffect);
    // Single selection, so row 0 loses its selection exactly when the gesture on row 2 works.
    EXPECT_EQ(m_tree->topLevelItem(0)->isSelected(), !c.takesEffect);

    gesture(checkIndicator(1), c);
    EXPECT_EQ(m_tree->topLevelItem(1)->checkState(0), c.takesEffect ? Qt::Checked : Qt::Unchecked);
    // The second gesture could have moved the selection to row 1, so an ignored button is checked
    // again.
    if (!c.takesEffect) {
        EXPECT_TRUE(m_tree->topLevelItem(0)->isSelected());
    }
}

// The other buttons are tried with both gestures because a double click reaches the view as a
// separate event, which a filter on presses alone would let through.
INSTANTIATE_TEST_SUITE_P(
    Table, MouseButtons,
    ::testing::Values(TreeButtonCase{"left_click", Qt::LeftButton, Gesture::Click, true},
                      TreeButtonCase{"right_click", Qt::RightButton, Gesture::Click, false},
                      TreeButtonCase{"middle_click", Qt::MiddleButton, Gesture::Click, false},
                      TreeButtonCase{"right_double_click", Qt::RightButton, Gesture::DoubleClick, false},
                      TreeButtonCase{"middle_double_click", Qt::MiddleButton, Gesture::DoubleClick, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Space on the current row, whatever its current cell; a Space inside a name typed to find its row
// belongs to the name.
struct SpaceCase
{
    // The first rows of the table fill the fields by position and the last ones by name; both need
    // the order kept. A new field belongs at the end with a default, so that the existing rows
    // keep their meaning.
    const char* name;
    int column; // the current cell's column
    Qt::CheckState before; // row 1's tick (the current row; the others are unticked)
    bool enabled; // row 1
    Qt::CheckState after; // the tick of the row the keys end on
    const char* keys = " "; // typed quickly, as one name
    bool spaceAfterAPause = false; // then, once the keyboard input interval has passed, a Space
    // Also selects the row that `after` describes; each other row must keep the tick it started
    // with.
    int endsOn = 1; // the current row after the keys
    // Has to be given when ticks cancel out: two quick Spaces leave the row as it was but report
    // twice.
    int reports = -1; // itemTicked reports; -1: one when the tick changed, else none
    // Each Space of `keys` is sent as this key with these modifiers.
    Qt::Key spaceKey = Qt::Key_Space;
    Qt::KeyboardModifiers spaceModifiers = Qt::NoModifier;
};

void PrintTo(const SpaceCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds no set-up of its own; the test body applies the skin and builds the tree.
class SpaceKey : public ::testing::TestWithParam<SpaceCase>
{};

// Types the case's keys into a list of "Camera 0", "Camera 1", "Camera 2" and "Device 9", starting
// on row 1, then checks the current row, the ticks of all rows and the itemTicked reports.
TEST_P(SpaceKey, TicksTheCurrentRowAndReportsIt)
{
    const SpaceCase& c = GetParam();
    zyntest::applyBuiltInSkin();
    zyn::test::KeyboardInputInterval interval;
    VistaTreeWidget tree;
    tree.setHeaderLabels({"", "Device name", "IP address"});
    for (int r = 0; r < 3; ++r)
        new QTreeWidgetItem(&tree, {"", QString("Camera %1").arg(r), "127.0.0.2"});
    new QTreeWidgetItem(&tree, {"", QStringLiteral("Device 9"), "127.0.0.3"});
    const int rows = tree.topLevelItemCount();
    QTreeWidgetItem* row = tree.topLevelItem(1);
    // Remembers each row's tick from before the keys, as the reference for the rows that must not
    // change.
    std::vector<Qt::CheckState> start;
    for (int r = 0; r < rows; ++r) {
        start.push_back(r == 1 ? c.before : Qt::Unchecked);
        tree.topLevelItem(r)->setCheckState(0, start.back());
    }
    tree.resize(400, 240);
    tree.show();
    tree.setCurrentItem(row, c.column);
    // The case needs a row that is current and disabled, so the row is made current first and
    // disabled after that.
    row->setDisabled(!c.enabled);
    std::vector<std::pair<QTreeWidgetItem*, int>> reports;
    // Connected after the starting ticks are set, so the set-up cannot add to the reports.
    QObject::connect(&tree, &VistaTreeWidget::itemTicked,
                     [&](QTreeWidgetItem* item, int column) { reports.emplace_back(item, column); });
    zyntest::settle();

    // No events are settled between the keys, so they follow each other quickly enough to count as
    // one name.
    for (const QChar key : QString::fromLatin1(c.keys)) {
        if (key == QLatin1Char(' '))
            zyntest::sendKey(&tree, c.spaceKey, QStringLiteral(" "), c.spaceModifiers);
        else
            zyntest::typeText(&tree, key);
    }
    // After the interval the typed name is over, so this Space is a fresh one and ticks the row
    // the name has reached. It is a plain Space, whatever key and modifiers the case sets for
    // those in `keys`.
    if (c.spaceAfterAPause) {
        zyn::test::KeyboardInputInterval::pass();
        zyntest::sendKey(&tree, Qt::Key_Space, " ");
    }
    QTreeWidgetItem* ended = tree.topLevelItem(c.endsOn);
    EXPECT_EQ(tree.currentItem(), ended) << "the keys ended on another row";
    for (int r = 0; r < rows; ++r) {
        // Example: "Device " and then a Space after the pause starts with row 1 ticked and ends on
        // row 3. Row 3 must now be ticked, and row 1 must still be.
        EXPECT_EQ(tree.topLevelItem(r)->checkState(0), r == c.endsOn ? c.after : start[std::size_t(r)])
            << "row " << r;
    }
    // With -1 the number follows from the tick of the row the keys ended on: unticked at the start
    // and ticked after gives one report, no difference gives none.
    const int reported = c.reports >= 0 ? c.reports : (c.after == start[std::size_t(c.endsOn)] ? 0 : 1);
    ASSERT_EQ(reports.size(), std::size_t(reported));
    for (const auto& report : reports) {
        EXPECT_EQ(report.first, ended);
        // The report names the tick column even when the current cell is in column 1 or 2.
        EXPECT_EQ(report.second, 0);
    }
}

// Three groups: a lone Space in each column, Spaces inside or after a typed name, and Spaces with
// a modifier or the Select key. The last group must tick and report just like a plain Space, and
// must stay without effect inside a name.
INSTANTIATE_TEST_SUITE_P(
    Table, SpaceKey,
    ::testing::Values(SpaceCase{"tick_column_ticks", 0, Qt::Unchecked, true, Qt::Checked},
                      SpaceCase{"tick_column_unticks", 0, Qt::Checked, true, Qt::Unchecked},
                      SpaceCase{"name_column_ticks", 1, Qt::Unchecked, true, Qt::Checked},
                      SpaceCase{"name_column_unticks", 1, Qt::Checked, true, Qt::Unchecked},
                      SpaceCase{"last_column_ticks", 2, Qt::Unchecked, true, Qt::Checked},
                      SpaceCase{"disabled_row_stays", 1, Qt::Unchecked, false, Qt::Unchecked},
                      // "Camera" reaches "Camera 2" (the search starts below the current row).
                      SpaceCase{"typed_name_goes_on_past_its_space", 1, Qt::Unchecked, true, Qt::Unchecked,
                                "Camera 0", false, 0},
                      // A Space that ticked starts no name: the next one unticks.
                      SpaceCase{"two_quick_spaces_tick_and_untick", 0, Qt::Unchecked, true, Qt::Unchecked,
                                "  ", false, 1, 2},
                      // The tick cell's delegate would take a Space handed on as a key.
                      SpaceCase{"typed_name_in_the_tick_cell_ticks_nothing", 0, Qt::Unchecked, true,
                                Qt::Unchecked, "x "},
                      SpaceCase{"typed_name_with_its_space_ends_on_its_row", 1, Qt::Unchecked, true,
                                Qt::Unchecked, "Device 9", false, 3},
                      SpaceCase{"space_after_a_pause_ticks_the_named_row", 1, Qt::Unchecked, true,
                                Qt::Checked, "Camera 0", true, 0},
                      SpaceCase{"name_typed_up_to_its_space_then_a_pause", 1, Qt::Checked, true, Qt::Checked,
                                "Device ", true, 3},
                      // The base class hands these to the tick cell's delegate, which ticks unreported.
                      SpaceCase{.name = "shift_space_in_the_tick_column_ticks",
                                .column = 0,
                                .before = Qt::Unchecked,
                                .enabled = true,
                                .after = Qt::Checked,
                                .spaceModifiers = Qt::ShiftModifier},
                      SpaceCase{.name = "ctrl_space_in_the_tick_column_unticks",
                                .column = 0,
                                .before = Qt::Checked,
                                .enabled = true,
                                .after = Qt::Unchecked,
                                .spaceModifiers = Qt::ControlModifier},
                      SpaceCase{.name = "ctrl_space_in_the_name_column_ticks",
                                .column = 1,
                                .before = Qt::Unchecked,
                                .enabled = true,
                                .after = Qt::Checked,
                                .spaceModifiers = Qt::ControlModifier},
                      SpaceCase{.name = "select_key_in_the_tick_column_ticks",
                                .column = 0,
                                .before = Qt::Unchecked,
                                .enabled = true,
                                .after = Qt::Checked,
                                .spaceKey = Qt::Key_Select},
                      SpaceCase{.name = "shift_space_in_a_typed_name_in_the_tick_cell_ticks_nothing",
                                .column = 0,
                                .before = Qt::Unchecked,
                                .enabled = true,
                                .after = Qt::Unchecked,
                                .keys = "x ",
                                .spaceModifiers = Qt::ShiftModifier}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VistaTreeWidget, ConstructorSetsTheListUp)
{
    // A widget cannot be created before the application object exists, and this test has no
    // fixture to see to it.
    zyntest::app();
    VistaTreeWidget tree;
    EXPECT_TRUE(tree.alternatingRowColors());
    EXPECT_EQ(tree.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(tree.selectionBehavior(), QAbstractItemView::SelectRows);
    // Lets the view take one row's height for all, which holds as long as no row is made taller
    // than the others.
    EXPECT_TRUE(tree.uniformRowHeights());
    EXPECT_FALSE(tree.testAttribute(Qt::WA_MacShowFocusRect));
    // No space is kept for branches, so the cells of the first column start at the row's left
    // edge.
    EXPECT_EQ(tree.indentation(), 0);
    EXPECT_FALSE(tree.header()->sectionsMovable());
    // With stretching on, the last column would grow to fill the view and ignore the width set for
    // it.
    EXPECT_FALSE(tree.header()->stretchLastSection());
    EXPECT_EQ(tree.header()->defaultAlignment(), Qt::AlignCenter);
    EXPECT_EQ(tree.header()->textElideMode(), Qt::ElideRight);
}

} // namespace
