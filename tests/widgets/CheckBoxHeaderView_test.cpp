// The header that carries widgets in its sections: which widgets it keeps, where it places them and
// when, and the two kinds of section widget.

#include "WidgetTestSupport.h"

#include "widgets/CheckBoxHeaderView.h"
#include "widgets/HeaderButton.h"
#include "widgets/VistaTreeWidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int kColumns = 18; // the device list's column count
constexpr int kColumnWidth = 100;
const int kFilterSections[] = {1, 2, 4, 11};

// Each filter button ends 1 pixel inside its own section and is centred vertically; the container
// is centred in section 0. Gives the first widget out of place, or an empty text.
std::string misplaced(CheckBoxHeaderView* header)
{
    for (int s : kFilterSections) {
        QWidget* w = header->sectionWidget(s);
        const int sectionEnd = header->sectionViewportPosition(s) + header->sectionSize(s);
        if (!w || w->geometry().right() != sectionEnd - 2 || w->y() != (header->height() - 33) / 2)
            return "section " + std::to_string(s);
    }
    QWidget* first = header->sectionWidget(0);
    if (!first || first->x() != header->sectionViewportPosition(0) + (header->sectionSize(0) - 50) / 2)
        return "section 0";
    return {};
}

class HeaderFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { zyntest::applyBuiltInSkin(); }

    // A device-list-like tree: 18 columns of 100 pixels in a view narrower than them, so it scrolls.
    template <typename Tree = VistaTreeWidget, typename Header = CheckBoxHeaderView>
    Header* makeTree()
    {
        auto* tree = new Tree;
        m_tree.reset(tree);
        tree->setColumnCount(kColumns);
        auto* header = new Header(Qt::Horizontal, tree, nullptr);
        tree->setHeader(header);
        for (int c = 0; c < kColumns; ++c)
            header->resizeSection(c, kColumnWidth);
        for (int r = 0; r < 5; ++r)
            new QTreeWidgetItem(tree, {QString("row %1").arg(r)});
        tree->resize(640, 300);
        return header;
    }

    // The main window's section widgets: a centred container with a check box in section 0 and
    // right-aligned filter buttons.
    void addMainWindowWidgets(CheckBoxHeaderView* header)
    {
        m_container = new QWidget(header);
        m_container->setFixedSize(50, 40);
        new HeaderCheckBox(m_container);
        header->setSectionWidget(0, m_container, CheckBoxHeaderView::AlignCentre);
        for (int s : kFilterSections) {
            auto* button = new HeaderButton(header);
            m_buttons.push_back(button);
            header->setSectionWidget(s, button, CheckBoxHeaderView::AlignRight);
        }
    }

    std::unique_ptr<QTreeWidget> m_tree;
    QWidget* m_container = nullptr;
    std::vector<HeaderButton*> m_buttons;
};

// ---- which widget a section keeps ----

struct Call
{
    int section;
    int widget; // index into the fixture's widgets, -1 for null
};

struct KeepCase
{
    const char* name;
    std::vector<Call> calls;
    int section; // the section asked afterwards
    int expected; // the widget it holds, -1 for none
    int expectHidden; // -1 not checked, else whether the held widget is hidden
};

void PrintTo(const KeepCase& c, std::ostream* os)
{
    *os << c.name;
}

class SetSectionWidget : public HeaderFixture, public ::testing::WithParamInterface<KeepCase>
{};

TEST_P(SetSectionWidget, KeepsTheRightWidget)
{
    const KeepCase& c = GetParam();
    CheckBoxHeaderView* header = makeTree();
    ASSERT_EQ(header->count(), kColumns);
    QWidget* widgets[] = {new QWidget(header), new QWidget(header)};
    for (QWidget* w : widgets)
        w->show();
    for (const Call& call : c.calls)
        header->setSectionWidget(call.section, call.widget < 0 ? nullptr : widgets[call.widget],
                                 CheckBoxHeaderView::AlignRight);
    QWidget* held = header->sectionWidget(c.section);
    EXPECT_EQ(held, c.expected < 0 ? nullptr : widgets[c.expected]);
    if (held && c.expectHidden >= 0) {
        EXPECT_EQ(held->isHidden(), c.expectHidden == 1);
    }
    // A refused call leaves the widget it was given alone.
    for (QWidget* w : widgets) {
        if (w != held) {
            EXPECT_FALSE(w->isHidden());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetSectionWidget,
    ::testing::Values(KeepCase{"section3_twice_keeps_the_first", {{3, 0}, {3, 1}}, 3, 0, 1},
                      KeepCase{"section0_twice_keeps_the_second", {{0, 0}, {0, 1}}, 0, 1, 0},
                      KeepCase{"section19_of_18_is_refused", {{19, 0}}, 19, -1, -1},
                      KeepCase{"section_at_the_count_is_kept", {{18, 0}}, 18, 0, 1},
                      KeepCase{"null_widget_is_refused", {{2, -1}}, 2, -1, -1},
                      KeepCase{"negative_section_is_refused", {{-1, 0}}, -1, -1, -1},
                      KeepCase{"other_sections_start_hidden", {{5, 0}}, 5, 0, 1},
                      KeepCase{"section0_keeps_visibility", {{0, 0}}, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Mend: the header does not own its widgets; one deleted by its owner is skipped when placing, and
// its section takes a new widget.
TEST_F(HeaderFixture, DeletedWidgetIsSkippedAndItsSectionFreed)
{
    CheckBoxHeaderView* header = makeTree();
    addMainWindowWidgets(header);
    m_tree->show();
    zyntest::settle();
    QPointer<HeaderButton> gone = m_buttons[1];
    delete m_buttons[1];
    ASSERT_TRUE(gone.isNull());
    header->resizeSection(1, 160); // places sections 1 to 17, section 2's widget among them
    header->updateSectionWidgets();
    EXPECT_EQ(header->sectionWidget(2), nullptr);
    auto* replacement = new HeaderButton(header);
    header->setSectionWidget(2, replacement, CheckBoxHeaderView::AlignRight);
    EXPECT_EQ(header->sectionWidget(2), replacement);
}

// ---- placement ----

class SubclassHeader : public CheckBoxHeaderView
{
public:
    using CheckBoxHeaderView::CheckBoxHeaderView;
};

// Drags the border between sections `section` and the next one by dx pixels with the left button.
void dragSectionBorder(QHeaderView* header, int section, int dx)
{
    QWidget* target = header->viewport();
    const QPoint from(header->sectionViewportPosition(section) + header->sectionSize(section) - 1,
                      header->height() / 2);
    auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(pos), QPointF(pos), QPointF(target->mapToGlobal(pos)), Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, from + QPoint(dx / 2, 0), Qt::LeftButton);
    send(QEvent::MouseMove, from + QPoint(dx, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + QPoint(dx, 0), Qt::NoButton);
}

struct FollowCase
{
    const char* name;
    bool subclass; // the header installed is a subclass of CheckBoxHeaderView
    std::function<void(QTreeWidget*, CheckBoxHeaderView*)> act;
};

void PrintTo(const FollowCase& c, std::ostream* os)
{
    *os << c.name;
}

class Follow : public HeaderFixture, public ::testing::WithParamInterface<FollowCase>
{};

TEST_P(Follow, FilterButtonsEndInsideTheirSections)
{
    const FollowCase& c = GetParam();
    CheckBoxHeaderView* header = c.subclass ? makeTree<VistaTreeWidget, SubclassHeader>() : makeTree();
    addMainWindowWidgets(header);
    m_tree->show();
    zyntest::settle();
    const QPoint before = m_buttons[2]->pos();
    c.act(m_tree.get(), header);
    EXPECT_NE(m_buttons[2]->pos(), before) << "the action moves section 4's button";
    EXPECT_EQ(misplaced(header), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Follow,
    ::testing::Values(
        FollowCase{"resize_section", false,
                   [](QTreeWidget*, CheckBoxHeaderView* h) { h->resizeSection(1, 170); }},
        FollowCase{"drag_section_border", false,
                   [](QTreeWidget*, CheckBoxHeaderView* h) { dragSectionBorder(h, 1, 60); }},
        FollowCase{"horizontal_scroll", false,
                   [](QTreeWidget* t, CheckBoxHeaderView*) { t->horizontalScrollBar()->setValue(230); }},
        FollowCase{"move_section_then_update", false,
                   [](QTreeWidget*, CheckBoxHeaderView* h) {
                       h->moveSection(h->visualIndex(4), h->visualIndex(7));
                       h->updateSectionWidgets();
                   }},
        FollowCase{"subclass_horizontal_scroll", true,
                   [](QTreeWidget* t, CheckBoxHeaderView*) { t->horizontalScrollBar()->setValue(230); }},
        FollowCase{"subclass_geometry_update", true,
                   [](QTreeWidget*, CheckBoxHeaderView* h) {
                       // A taller header: no section changes, the tree lays the header out anew.
                       h->setStyleSheet("QHeaderView::section { height: 60px; }");
                       zyntest::settle();
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// Records, at the header's first paint, which section widget was not yet in its place.
class FirstPaintProbe : public QObject
{
public:
    explicit FirstPaintProbe(CheckBoxHeaderView* header) : m_header(header)
    {
        header->viewport()->installEventFilter(this);
    }
    bool painted = false;
    std::string misplacedAtFirstPaint;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            misplacedAtFirstPaint = misplaced(m_header);
        }
        return false;
    }

private:
    CheckBoxHeaderView* m_header;
};

TEST_F(HeaderFixture, WidgetsArePlacedBeforeTheFirstPaint)
{
    // A plain tree, so nothing but the header itself places the widgets when it is shown.
    CheckBoxHeaderView* header = makeTree<QTreeWidget>();
    addMainWindowWidgets(header);
    FirstPaintProbe probe(header);
    m_tree->show();
    zyntest::settle();
    ASSERT_TRUE(probe.painted);
    EXPECT_EQ(probe.misplacedAtFirstPaint, "");
}

TEST_F(HeaderFixture, ConstructorSetsTheHeaderUp)
{
    QTreeWidget tree;
    CheckBoxHeaderView withTree(Qt::Horizontal, &tree, nullptr);
    EXPECT_EQ(withTree.tree(), &tree);
    EXPECT_EQ(withTree.parent(), nullptr);
    CheckBoxHeaderView plain(Qt::Horizontal);
    EXPECT_EQ(plain.tree(), nullptr);
    for (CheckBoxHeaderView* h : {&withTree, &plain}) {
        EXPECT_TRUE(h->stretchLastSection());
        EXPECT_EQ(h->defaultAlignment(), Qt::AlignCenter);
        EXPECT_EQ(h->textElideMode(), Qt::ElideRight);
        EXPECT_EQ(h->minimumSectionSize(), 52);
        EXPECT_FALSE(h->sectionsMovable());
    }
}

// ---- the section widgets ----

struct SectionWidgetCase
{
    const char* name;
    std::function<QWidget*(QWidget* parent)> make;
};

void PrintTo(const SectionWidgetCase& c, std::ostream* os)
{
    *os << c.name;
}

class SectionWidgets : public ::testing::TestWithParam<SectionWidgetCase>
{
protected:
    static void SetUpTestSuite() { zyntest::applyBuiltInSkin(); }
};

// The header shows a resize cursor near section borders; its widgets must not inherit it.
TEST_P(SectionWidgets, FixedSizeAndArrowCursorOnEnter)
{
    QWidget parent;
    parent.setCursor(Qt::SplitHCursor);
    QWidget* w = GetParam().make(&parent);
    EXPECT_EQ(w->size(), QSize(32, 33));
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    parent.show();
    zyntest::settle(2);
    EXPECT_EQ(w->cursor().shape(), Qt::SplitHCursor);
    zyntest::sendEnter(w);
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(w->testAttribute(Qt::WA_SetCursor));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SectionWidgets,
    ::testing::Values(SectionWidgetCase{"HeaderButton", [](QWidget* p) { return new HeaderButton(p); }},
                      SectionWidgetCase{"HeaderCheckBox", [](QWidget* p) { return new HeaderCheckBox(p); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderCheckBox, IsTwoState)
{
    zyntest::app();
    HeaderCheckBox box;
    EXPECT_FALSE(box.isTristate());
    box.click();
    EXPECT_EQ(box.checkState(), Qt::Checked);
    box.click();
    EXPECT_EQ(box.checkState(), Qt::Unchecked);
}

// The sheet reaches the button by its class name: the normal and the pressed state show their
// 32-pixel frames of the strip (compared where the frame is opaque).
TEST(HeaderButton, DrawsItsFrameOfTheMenuIndicatorStrip)
{
    zyntest::applyBuiltInSkin();
    const QImage strip = QImage(":/skin/menu_indicator.png").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(strip.size(), QSize(96, 33));
    HeaderButton button;
    button.show();
    zyntest::settle(2);
    for (int frame : {0, 2}) {
        button.setDown(frame == 2);
        zyntest::settle(2);
        const QImage shown = zyntest::grabImage(&button);
        ASSERT_EQ(shown.size(), QSize(32, 33));
        int opaque = 0;
        for (int y = 0; y < 33; ++y) {
            for (int x = 0; x < 32; ++x) {
                const QRgb want = strip.pixel(frame * 32 + x, y);
                if (qAlpha(want) != 255)
                    continue;
                ++opaque;
                ASSERT_EQ(shown.pixel(x, y), want) << "frame " << frame << " at " << x << "," << y;
            }
        }
        EXPECT_GT(opaque, 0) << "frame " << frame;
    }
}

} // namespace
