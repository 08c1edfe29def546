// The row delegate: ticking by the check square, and the skin pieces it paints under a selected or
// hovered row.

#include "WidgetTestSupport.h"

#include "widgets/VistaDelegate.h"
#include "widgets/VistaTreeWidget.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace {

// ---- editorEvent ----

enum class Input { Release, Press, DoubleClick, Move, Space };

// One row of the editorEvent table: a single input at one point of one cell, the conditions for
// ticking, and what must come back. The table fills it by position, so the order of the fields
// matters; swapping two neighbouring bools would still compile.
struct EditorCase
{
    const char* name;
    Input input;
    // Has no part in a Space. For a move it is the button held down, since a move has no button of
    // its own.
    Qt::MouseButton button;
    int dx; // x of the event from the cell's left edge
    std::optional<Qt::CheckState> before; // none: the item has no check state
    bool userCheckable;
    bool itemEnabled;
    bool optionEnabled;
    // True when the delegate consumes the event, false when it leaves it to the view. This is
    // separate from ticking: a left press in the square returns true and changes nothing.
    bool result;
    // None means that the item must still have no check state at all, which is not the same as
    // being unticked.
    std::optional<Qt::CheckState> after;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const EditorCase& c, std::ostream* os)
{
    *os << c.name;
}

class EditorEvent : public ::testing::TestWithParam<EditorCase>
{
protected:
    static void SetUpTestSuite() { zyntest::applyBuiltInSkin(); }
};

// Hands one built event straight to the delegate, without a view, then reads the model back, so
// each case checks the return value and the effect on the item. The model is new for each case, so
// no tick carries over.
TEST_P(EditorEvent, TogglesOnlyByALeftReleaseInTheSquare)
{
    const EditorCase& c = GetParam();
    QStandardItemModel model(1, 1);
    auto* item = new QStandardItem("Camera");
    // The flags are built from nothing and replace the item's defaults, so a case that turns one
    // off is not undone by a default.
    Qt::ItemFlags flags = Qt::ItemIsSelectable;
    flags.setFlag(Qt::ItemIsUserCheckable, c.userCheckable);
    flags.setFlag(Qt::ItemIsEnabled, c.itemEnabled);
    item->setFlags(flags);
    // Skipping the call leaves the role unset, so the model returns an invalid QVariant for it.
    // Storing Unchecked here would give the item a check state and defeat the "no_check_state"
    // case.
    if (c.before)
        item->setData(*c.before, Qt::CheckStateRole);
    model.setItem(0, 0, item);

    QStyleOptionViewItem option;
    option.rect = QRect(40, 62, 120, 31);
    // The enabled state of the option is set apart from the item's enabled flag, because the
    // delegate must respect both: the table turns off one at a time and expects no tick either
    // way.
    option.state = c.optionEnabled ? QStyle::State_Enabled : QStyle::State_None;
    // The cell does not start at 0, so a delegate that forgot to add the cell's left edge would
    // fail. With dx 25 the point is x 40 + 25 = 65; with dx 19 it is 59, the first column of the
    // square.
    const QPoint at(option.rect.x() + c.dx, option.rect.center().y());

    std::unique_ptr<QEvent> event;
    // Qt leaves the released button out of the buttons still held, so a release carries none,
    // while a press, a double click or a drag carries the case's button.
    const Qt::MouseButtons held = c.input == Input::Release ? Qt::NoButton : Qt::MouseButtons(c.button);
    switch (c.input) {
    case Input::Release:
        event =
            std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, at, at, c.button, held, Qt::NoModifier);
        break;
    case Input::Press:
        event =
            std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, at, at, c.button, held, Qt::NoModifier);
        break;
    case Input::DoubleClick:
        event = std::make_unique<QMouseEvent>(QEvent::MouseButtonDblClick, at, at, c.button, held,
                                              Qt::NoModifier);
        break;
    case Input::Move:
        // The event's own button is NoButton, as Qt defines it for moves; the left button appears
        // among the held ones.
        event = std::make_unique<QMouseEvent>(QEvent::MouseMove, at, at, Qt::NoButton, held, Qt::NoModifier);
        break;
    case Input::Space:
        event = std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
        break;
    }
    VistaDelegate delegate(nullptr);
    EXPECT_EQ(delegate.editorEvent(event.get(), &model, option, model.index(0, 0)), c.result);
    const QVariant state = model.index(0, 0).data(Qt::CheckStateRole);
    // A missing state has to be tested with isValid: toInt on an invalid QVariant gives 0, which
    // equals Unchecked and would hide the difference.
    if (c.after) {
        EXPECT_EQ(state.toInt(), int(*c.after));
    } else {
        EXPECT_FALSE(state.isValid());
    }
}

// Short names that keep one case of the table below to a line or two.
constexpr auto L = Qt::LeftButton;
constexpr auto R = Qt::RightButton;
constexpr auto On = Qt::Checked;
constexpr auto Off = Qt::Unchecked;

// The square covers dx 19 to 35: the case at 19 toggles and the case at 36 does not. Inside it,
// presses, moves, double clicks and right releases are consumed without a change, so they do not
// reach the view. The cases after the Space each take away one condition, and then even a left
// release in the square returns false.
INSTANTIATE_TEST_SUITE_P(
    Table, EditorEvent,
    ::testing::Values(
        EditorCase{"left_release_in_square_unchecks", Input::Release, L, 25, On, true, true, true, true, Off},
        EditorCase{"left_release_in_square_checks", Input::Release, L, 25, Off, true, true, true, true, On},
        EditorCase{"partly_checked_becomes_checked", Input::Release, L, 25, Qt::PartiallyChecked, true, true,
                   true, true, On},
        EditorCase{"square_starts_at_19", Input::Release, L, 19, On, true, true, true, true, Off},
        EditorCase{"square_ends_before_36", Input::Release, L, 36, On, true, true, true, false, On},
        EditorCase{"left_release_left_of_square", Input::Release, L, 5, On, true, true, true, false, On},
        EditorCase{"press_inside_is_consumed", Input::Press, L, 25, On, true, true, true, true, On},
        EditorCase{"double_click_inside_is_consumed", Input::DoubleClick, L, 25, On, true, true, true, true,
                   On},
        EditorCase{"move_inside_is_consumed", Input::Move, L, 25, On, true, true, true, true, On},
        EditorCase{"right_release_inside_is_consumed", Input::Release, R, 25, On, true, true, true, true, On},
        EditorCase{"space_is_left_to_the_view", Input::Space, L, 25, On, true, true, true, false, On},
        EditorCase{"not_user_checkable", Input::Release, L, 25, On, false, true, true, false, On},
        EditorCase{"item_disabled", Input::Release, L, 25, On, true, false, true, false, On},
        EditorCase{"option_disabled", Input::Release, L, 25, On, true, true, false, false, On},
        EditorCase{"no_check_state", Input::Release, L, 25, std::nullopt, true, true, true, false,
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- paint ----

// The fill and the edge colour of a middle piece (its top row), read from the skin image itself.
struct PieceColours
{
    // Taken from the centre pixel of the image; the edge comes from the top pixel of the same
    // column.
    QRgb fill;
    QRgb edge;
};

PieceColours coloursOf(const QString& piece)
{
    // A QRgb includes the alpha byte, so the comparisons with the painted row compare alpha as
    // well as colour.
    const QImage img = QImage(piece).convertToFormat(QImage::Format_ARGB32);
    return {img.pixel(img.width() / 2, img.height() / 2), img.pixel(img.width() / 2, 0)};
}

// A device list painted by the delegate. The view's own item backgrounds are made transparent, as a
// view using this delegate must, so the pieces show.
class Paint : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { zyntest::applyBuiltInSkin(); }

    // Shows a tree of three rows with the given column widths, selects the middle row and keeps a
    // picture of the viewport. The tests then read pixels from that picture, so a later change to
    // the tree does not show in it.
    void makeTree(const QList<int>& widths)
    {
        m_tree = std::make_unique<VistaTreeWidget>();
        m_tree->setStyleSheet("QTreeView::item, QTreeView::item:selected, QTreeView::item:alternate,"
                              " QTreeView::item:alternate:selected { background: transparent; }");
        // setItemDelegate takes no ownership; the tree deletes the delegate because it is also its
        // parent.
        m_tree->setItemDelegate(new VistaDelegate(m_tree.get(), m_tree.get()));
        m_tree->setColumnCount(int(widths.size()));
        // Has to come before the resizing: a header does not make a section narrower than its
        // minimum, and one test needs a last column of 12 pixels.
        m_tree->header()->setMinimumSectionSize(1);
        int total = 0;
        for (int c = 0; c < widths.size(); ++c) {
            m_tree->header()->resizeSection(c, widths[c]);
            total += widths[c];
        }
        // One past the last pixel of the last column, so m_rowEnd - 1 is the last x that belongs
        // to the row.
        m_rowEnd = total;
        for (int r = 0; r < 3; ++r)
            new QTreeWidgetItem(m_tree.get());
        // The 60 extra pixels keep the full row in sight, without sideways scrolling, also next to
        // a vertical scroll bar or a frame.
        m_tree->resize(total + 60, 200);
        m_tree->show();
        m_tree->setCurrentItem(m_tree->topLevelItem(1));
        QApplication::setActiveWindow(m_tree.get());
        zyntest::settle();
        // Read after the events have settled, when the layout is final. The rectangle is in
        // viewport coordinates and the picture is of the viewport, so the two match without an
        // offset.
        m_row = m_tree->visualItemRect(m_tree->topLevelItem(1));
        m_image = zyntest::grabImage(m_tree->viewport());
    }

    QRgb at(int x, int y) const { return m_image.pixel(x, y); }
    int centreY() const { return m_row.center().y(); }

    // Every pixel of the row's centre line in [from, to] has the colour.
    void expectLine(int from, int to, QRgb colour, const char* what) const
    {
        // An ASSERT leaves just this helper, so a wrong stretch reports its first bad pixel and
        // the test goes on to its next stretch.
        for (int x = from; x <= to; ++x)
            ASSERT_EQ(at(x, centreY()), colour) << what << " at x " << x;
    }

    std::unique_ptr<VistaTreeWidget> m_tree;
    QRect m_row;
    int m_rowEnd = 0;
    QImage m_image;
    // Read when the fixture object is built, which GoogleTest does after SetUpTestSuite, so the
    // skin has been applied by then.
    const PieceColours m_selected = coloursOf(":/skin/tree_selected_m.png");
};

TEST_F(Paint, SelectedRowOfFiveColumnsIsOneBarSevenPixelsInFromBothEnds)
{
    // The widths add up to 400, so the bar runs from x 7 to 392: edges at 7 and 392, fill from 8
    // to 391, and background at 0 to 6 and 393 to 399. The line crosses four column borders, where
    // a gap or a second cap would show.
    makeTree({80, 70, 90, 60, 100});
    const QRgb background = at(3, centreY());
    // Without these two checks a background of the same colour as the bar would let the stretches
    // below pass with nothing painted.
    EXPECT_NE(background, m_selected.fill);
    EXPECT_NE(background, m_selected.edge);
    expectLine(0, 6, background, "free start");
    expectLine(7, 7, m_selected.edge, "left cap edge");
    expectLine(8, m_rowEnd - 9, m_selected.fill, "caps and middle pieces");
    expectLine(m_rowEnd - 8, m_rowEnd - 8, m_selected.edge, "right cap edge");
    expectLine(m_rowEnd - 7, m_rowEnd - 1, background, "free end");
    // The unselected rows get no pieces.
    const int other = m_tree->visualItemRect(m_tree->topLevelItem(0)).center().y();
    for (int x = 0; x < m_rowEnd; ++x)
        ASSERT_NE(at(x, other), m_selected.fill) << x;
}

TEST_F(Paint, NarrowLastCellShowsOnlyTheStretchedRightPiece)
{
    // The row ends at 312. The last cell of 12 pixels has no free end: the fill goes on to x 310
    // and the edge sits on 311, the cell's last pixel.
    makeTree({80, 70, 90, 60, 12});
    expectLine(8, m_rowEnd - 2, m_selected.fill, "bar up to the right edge");
    expectLine(m_rowEnd - 1, m_rowEnd - 1, m_selected.edge, "right cap edge at the cell's end");
}

// Mend: a row that is one section shows its three pieces without gaps between them or below them.
TEST_F(Paint, SingleSectionRowHasNoGaps)
{
    // One cell has to hold both caps and the middle. With 300 pixels the edges are at 7 and 292,
    // and the fill is checked from 10 to 289; the two pixels next to each edge are left unchecked.
    makeTree({300});
    const QRgb background = at(3, centreY());
    expectLine(0, 6, background, "free start");
    expectLine(7, 7, m_selected.edge, "left cap edge");
    expectLine(10, m_rowEnd - 11, m_selected.fill, "caps and middle");
    expectLine(m_rowEnd - 8, m_rowEnd - 8, m_selected.edge, "right cap edge");
    expectLine(m_rowEnd - 7, m_rowEnd - 1, background, "free end");
    // Vertically the pieces fill the row less one pixel at the top and at the bottom.
    for (int x : {20, m_rowEnd / 2, m_rowEnd - 20}) {
        // At the sampled x 20, 150 and 280 the bar has an edge line one pixel inside the row's top
        // and bottom, with unbroken fill between. The outermost lines of the row are not compared.
        EXPECT_EQ(at(x, m_row.top() + 1), m_selected.edge) << x;
        for (int y = m_row.top() + 2; y <= m_row.bottom() - 2; ++y)
            ASSERT_EQ(at(x, y), m_selected.fill) << x << "," << y;
        EXPECT_EQ(at(x, m_row.bottom() - 1), m_selected.edge) << x;
    }
}

// Which look a row gets in each state, painted directly into an image.
struct LookCase
{
    const char* name;
    // Decides which cell is painted: the single one, or the second of several.
    int columns;
    bool selected;
    bool hover;
    bool active;
    // Also the middle part of the skin image's name, so it has to match a file there.
    const char* look; // "selected", "hover" or nullptr for none
};

void PrintTo(const LookCase& c, std::ostream* os)
{
    *os << c.name;
}

class Looks : public ::testing::TestWithParam<LookCase>
{
protected:
    static void SetUpTestSuite() { zyntest::applyBuiltInSkin(); }
};

// The colour a middle piece leaves on a white background.
QRgb middleOnWhite(const QString& look)
{
    // The piece is blended over white by a QPainter, as in the test, so the expected colour is
    // right for a translucent piece too. One source pixel is copied unscaled to avoid smoothing.
    QImage img(1, 1, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    const QImage piece(QStringLiteral(":/skin/tree_%1_m.png").arg(look));
    p.drawImage(QPoint(0, 0), piece, QRect(piece.width() / 2, piece.height() / 2, 1, 1));
    p.end();
    return img.pixel(0, 0);
}

TEST_P(Looks, PiecesFollowTheItemState)
{
    // Paints one cell into an image and compares its middle pixel. The item has no text, icon or
    // tick that could cover that pixel.
    const LookCase& c = GetParam();
    VistaTreeWidget tree;
    tree.setStyleSheet("QTreeView::item { background: transparent; }");
    tree.setColumnCount(c.columns);
    auto* item = new QTreeWidgetItem(&tree);
    // In a row of three sections column 1 is neither the first nor the last cell.
    const QModelIndex index = tree.model()->index(0, c.columns > 1 ? 1 : 0);
    VistaDelegate delegate(&tree);

    QStyleOptionViewItem option;
    // Has to come first: initFrom also fills in the rectangle and the state from the widget, and
    // the lines below replace both with the case's values.
    option.initFrom(&tree);
    option.widget = &tree;
    option.rect = QRect(0, 0, 200, 31);
    option.state = QStyle::State_Enabled;
    option.state.setFlag(QStyle::State_Selected, c.selected);
    option.state.setFlag(QStyle::State_MouseOver, c.hover);
    option.state.setFlag(QStyle::State_Active, c.active);
    QImage img(200, 31, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&img);
        delegate.paint(&p, option, index);
    }
    const QRgb expected = c.look ? middleOnWhite(c.look) : qRgb(255, 255, 255);
    EXPECT_EQ(img.pixel(100, 15), expected);
    (void)item;
}

// Selection wins over hover except in one case: a single-section row that is selected, inactive
// and hovered gets the hover look. The same state in a row of three sections stays "selected".
INSTANTIATE_TEST_SUITE_P(
    Table, Looks,
    ::testing::Values(LookCase{"one_section_selected_active", 1, true, false, true, "selected"},
                      LookCase{"one_section_selected_active_hovered", 1, true, true, true, "selected"},
                      LookCase{"one_section_selected_inactive", 1, true, false, false, "selected"},
                      LookCase{"one_section_selected_inactive_hovered", 1, true, true, false, "hover"},
                      LookCase{"one_section_hovered", 1, false, true, true, "hover"},
                      LookCase{"one_section_plain", 1, false, false, true, nullptr},
                      LookCase{"row_selected_inactive_hovered", 3, true, true, false, "selected"},
                      LookCase{"row_hovered", 3, false, true, false, "hover"},
                      LookCase{"row_plain", 3, false, false, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Paints one unselected cell on white without a view (so no pieces): what the standard delegate
// and the skin image leave.
QImage paintCell(QAbstractItemDelegate& delegate, const QModelIndex& index, const QRect& rect)
{
    QStyleOptionViewItem option;
    option.rect = rect;
    option.state = QStyle::State_Enabled;
    option.palette = QApplication::palette();
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    // Larger than the cell the callers pass, and compared as a whole, so paint that strays outside
    // the cell is noticed as well.
    QImage img(200, 40, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    delegate.paint(&p, option, index);
    return img;
}

TEST(VistaDelegateCell, CheckColumnIsShiftedFourteenPixels)
{
    zyntest::applyBuiltInSkin();
    QStandardItemModel model(1, 2);
    for (int column : {0, 1}) {
        auto* item = new QStandardItem("Camera");
        item->setCheckable(true);
        item->setCheckState(Qt::Checked);
        model.setItem(0, column, item);
    }
    VistaDelegate vista(nullptr);
    QStyledItemDelegate standard;
    const QRect cell(10, 4, 150, 31);
    // The standard delegate gets the same cell with its left edge moved from x 10 to 24 and its
    // right edge unchanged, so the shift also takes 14 pixels from the width. Column 1 must match
    // without a shift.
    EXPECT_EQ(paintCell(vista, model.index(0, 0), cell),
              paintCell(standard, model.index(0, 0), cell.adjusted(14, 0, 0, 0)));
    EXPECT_EQ(paintCell(vista, model.index(0, 1), cell), paintCell(standard, model.index(0, 1), cell));
}

TEST(VistaDelegateCell, SkinImageOfUserRoleIsCentredInATwentyTwoPixelBox)
{
    zyntest::applyBuiltInSkin();
    QStandardItemModel model(2, 1);
    model.setData(model.index(0, 0), ":/skin/info.png", Qt::UserRole);
    model.setData(model.index(1, 0), "skin/info.png", Qt::UserRole); // not a skin path: nothing drawn
    VistaDelegate vista(nullptr);
    const QRect cell(10, 4, 150, 31);
    const QImage drawn = paintCell(vista, model.index(0, 0), cell);
    QImage expected(200, 40, QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
        QPainter p(&expected);
        // For this cell the box starts at x 10 + 64 = 74 and y 4 + 4 = 8, as the spare 9 pixels of
        // height are halved by integer division. Source and target are both 22 by 22, so nothing
        // is scaled.
        p.drawImage(QRect(10 + (150 - 22) / 2, 4 + (31 - 22) / 2, 22, 22), QImage(":/skin/info.png"),
                    QRect(0, 0, 22, 22));
    }
    EXPECT_EQ(drawn, expected);
    QImage blank(200, 40, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(paintCell(vista, model.index(1, 0), cell), blank);
}

} // namespace
